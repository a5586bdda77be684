#include "export/SaveRun.h"

#include "export/ImapUpload.h"
#include "export/NonMailComposer.h"
#include "export/OutputNames.h"
#include "export/PdfPipeline.h"
#include "export/SaveFilter.h"
#include "platform/FullDisk.h"
#include "platform/ItemGrid.h"
#include "platform/NewFile.h"
#include "platform/NewFileFolder.h"
#include "platform/RunBeside.h"
#include "platform/StoreFolder.h"
#include "platform/TreeCtrl.h"
#include "platform/WindowMessages.h"
#include "store/ComposeAhead.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropSenderName = 0x0C1A;
constexpr uint16_t kPropDisplayTo = 0x0E04;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
// Room kept below the system's path limit for the longest file name a run
// makes in a folder ("4294967295(99999).eml" and the temporary names).
constexpr int kFileNameRoom = 64;
// The same room in characters for the engine, which takes an output path of
// fewer than kConvertPathChars characters.
constexpr int kEngineNameRoom = 32;
// PST items sent to the engine before the oldest is answered: enough for the
// engine never to wait for the next one.
constexpr size_t kPstItemsAhead = 8;
const QString kCancelledInConversionText = QStringLiteral("Saving was cancelled while the item was being converted");
const QString kNotWrittenText = QStringLiteral("The item was not written");
// The NID every store gives its root folder.
constexpr int64_t kRootFolderNid = 0x122;

struct TypeName
{
    int type;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {kSaveTypePst, "PST file"}, {kSaveTypeMsg, "MSG file"},   {kSaveTypeDbx, "DBX file"},
    {kSaveTypeEml, "EML file"}, {kSaveTypeMbox, "MBOX file"}, {kSaveTypeImap, "IMAP account"},
    {kSaveTypeTxt, "TXT file"}, {kSaveTypeRtf, "RTF file"},   {kSaveTypeDoc, "DOC file"},
    {kSaveTypeHtml, "HTML file"}, {kSaveTypeMhtml, "MHTML file"}, {kSaveTypePdf, "PDF file"},
};

const QString kSavingStopped = QStringLiteral("Saving stopped");
// What a stop says of an MBOX file kept whole up to the item that stopped
// it: beside another reason, or as the reason when its own writes failed.
const QString kMboxHoldsClaim = QStringLiteral("; the MBOX file holds the ");
const QString kMboxUnwritableClaim = QStringLiteral("Unable to write the MBOX file; it holds the ");
const QString kMboxHeldCount = QStringLiteral("%1 message(s) saved before");

// Receives the run's records while the program has no main window (the test
// driver, tests): the run is then its own receiver.
class CRunReportReceiver : public QObject
{
public:
    explicit CRunReportReceiver(CSaveRun& run) : m_run(run) {}
    bool event(QEvent* event) override
    {
        if (event->type() != CWindowMessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == WM_COPYDATA) {
            m_run.OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(message->m_lParam));
            message->m_handled = true;
        }
        return true;
    }

private:
    CSaveRun& m_run;
};

bool IsRealFolder(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString SaveTypeName(int saveType)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == saveType)
            return QLatin1String(entry.name);
    return QStringLiteral("This output");
}

QString FormatSaveReport(const CSaveRunResult& result)
{
    QString text;
    if (!result.m_bStarted)
        return result.m_strError;
    if (result.m_bCancelled)
        text += QStringLiteral("Saving was cancelled.\n");
    if (!result.m_strError.isEmpty())
        text += result.m_strError + QLatin1Char('\n');
    for (const QString& warning : result.m_warnings)
        text += warning + QLatin1Char('\n');
    for (const QString& note : result.m_notes)
        text += note + QLatin1Char('\n');
    QString where = result.m_strMboxPath;
    if (where.isEmpty() && !result.m_strStoreFolderPath.isEmpty())
        where = QStringLiteral("the local mail store folder %1 (%2)")
                    .arg(result.m_strDestination, QDir::toNativeSeparators(result.m_strStoreFolderPath));
    if (where.isEmpty())
        where = result.m_pstFiles.join(QStringLiteral(", "));
    if (where.isEmpty())
        where = QDir::toNativeSeparators(result.m_strDestination);
    text += QStringLiteral("%1 item(s) saved to %2").arg(result.m_nSaved).arg(where);
    if (!result.m_notSaved.empty()) {
        uint32_t notSaved = 0;
        for (const CNotSavedItem& item : result.m_notSaved)
            notSaved += item.count;
        text += QStringLiteral("\n\n%1 item(s) not saved:").arg(notSaved);
        for (const CNotSavedItem& item : result.m_notSaved)
            text += QStringLiteral("\n%1 | %2 | %3").arg(item.folder, item.item, item.reason);
    }
    return text;
}

CSaveRun::CSaveRun(COstStore& store) : m_store(store) {}

CSaveRun::~CSaveRun()
{
    if (m_pReceiver && GetMainWindow() == m_pReceiver.get())
        SetMainWindow(nullptr);
}

void CSaveRun::OnCopyData(const COPYDATASTRUCT* data)
{
    if (!m_bRunning || !data || (data->cbData > 0 && !data->lpData))
        return;
    const QByteArray record = QByteArray::fromRawData(static_cast<const char*>(data->lpData),
                                                      static_cast<qsizetype>(data->cbData));
    if (data->dwData == ENGINE_REPORT_SIZE) {
        int64_t size = 0;
        if (ParseSizeReport(record, size))
            m_store.m_nPstSize = size;
        return;
    }
    EngineStringsReport report;
    if (data->dwData != ENGINE_REPORT_STRINGS || !ParseStringsReport(record, report))
        return;
    if (report.second == kPstCreatedText) {
        m_pstParts.push_back({report.first, 0, false, {}});
        return;
    }
    if (report.second == kPstUnfinishedText) {
        MarkPstUnfinished(QString());
        return;
    }
    if (report.second == kOutputNamedText) {
        m_outputsNamedOn << report.first;
        return;
    }
    // While the engine finishes its files, what it reports is about the
    // file, not an item: it is the reason the file could not be finished.
    if (m_store.m_engineLink.IsClosing() && m_nSaveType == kSaveTypePst) {
        if (!m_pstParts.empty() && m_pstParts.back().reason.isEmpty())
            m_pstParts.back().reason = report.second;
        return;
    }
    // The store's own stop says how many items it leaves; the run lists them.
    if (report.first == kSavingStopped || report.second.startsWith(kSavingStopped + QLatin1Char(':'))) {
        m_bStop = true;
        if (m_result.m_strError.isEmpty())
            m_result.m_strError = report.second;
        return;
    }
    if (m_pFinishingItem) {
        const size_t place = m_pFinishingItem->notesAt + (m_nLateNotes - m_pFinishingItem->lateNotesAt);
        m_result.m_notSaved.insert(m_result.m_notSaved.begin() + static_cast<std::ptrdiff_t>(
                                       std::min(place, m_result.m_notSaved.size())),
                                   {m_pFinishingItem->folder, report.first, report.second});
        ++m_nLateNotes;
        // The item in hand, if any, came later: its notes start one further.
        ++m_nNotesAtItem;
    } else {
        m_result.m_notSaved.push_back({m_strCurrentFolder, report.first, report.second});
    }
    if (LeavesNoRoom(report.second))
        StopForNoRoom(report.second);
}

// A full disk takes no later item either, nor does a PST or MBOX file that
// grew as large as its file system or the file size limit lets it: every
// item after would fail for the same reason.
bool CSaveRun::LeavesNoRoom(const QString& reason) const
{
    const bool oneFile = m_nSaveType == kSaveTypePst || m_nSaveType == kSaveTypeMbox;
    return IsDiskFullText(reason) || (oneFile && reason == kDestinationFileTooLargeText);
}

// As an MBOX file that cannot be written: the run stops with the one reason,
// and the items it did not reach are counted by folder.
void CSaveRun::StopForNoRoom(const QString& reason)
{
    if (m_bNoRoom)
        return;
    m_bNoRoom = true;
    m_bStop = true;
    if (m_result.m_strError.isEmpty() && !m_result.m_bCancelled) {
        m_result.m_strError = kSavingStopped + QStringLiteral(": ") + reason;
        // The MBOX file keeps the whole messages written before this one.
        if (m_nSaveType == kSaveTypeMbox)
            m_result.m_strError += kMboxHoldsClaim + kMboxHeldCount.arg(m_result.m_nSaved);
    }
}

bool CSaveRun::CheckItemDescriptor(const QString& from, const QString& to, const QString& subject,
                                   const COleDateTime& delivery, const QString& messageClass)
{
    return ::CheckItemDescriptor(m_pSaveFilters, from, to, subject, delivery, messageClass);
}

bool CSaveRun::IsAvailable(int saveType) const
{
    if (!m_pComposer)
        return false;
    switch (saveType) {
    case kSaveTypeEml: case kSaveTypeMbox: case kSaveTypeDbx: case kSaveTypeImap:
    case kSaveTypePst: case kSaveTypeMsg: case kSaveTypeTxt: case kSaveTypeRtf: case kSaveTypeDoc:
    case kSaveTypeHtml: case kSaveTypeMhtml: case kSaveTypePdf:
        return true;
    default:
        return false;
    }
}

uint8_t CSaveRun::PollCancel(void* data)
{
    auto* run = static_cast<CSaveRun*>(data);
    if (run->m_store.m_bSaveStopped)
        run->m_bStop = true;
    // Asked after a stop too: it keeps the window served while the run ends
    // (an engine given its while to answer for the item in hand).
    const bool cancelled = run->m_cancel && run->m_cancel();
    if (!run->m_bStop && cancelled) {
        run->m_bStop = true;
        run->m_result.m_bCancelled = true;
    }
    return run->m_bStop ? 1 : 0;
}

void CSaveRun::NoteNotSaved(const QString& subject, const QString& reason)
{
    m_result.m_notSaved.push_back({m_strCurrentFolder, subject, reason});
}

void CSaveRun::NoteLeftOver(const QString& folder, uint32_t count)
{
    if (count == 0 || m_result.m_bCancelled)
        return;
    m_result.m_notSaved.push_back(
        {folder, QString(), QStringLiteral("%1 item(s) not saved: saving stopped before them").arg(count), count});
}

// By folder, in the order written: the user finds each file under its
// name. A long list is cut short; the folders are all named.
void CSaveRun::NoteOutputsNamedOn()
{
    constexpr qsizetype kNamesListed = 10;
    std::vector<std::pair<QString, QStringList>> folders;
    for (const QString& path : std::as_const(m_outputsNamedOn)) {
        const QFileInfo info(path);
        auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const auto& known) { return known.first == info.path(); });
        if (folder == folders.end())
            folder = folders.insert(folders.end(), {info.path(), {}});
        folder->second << info.fileName();
    }
    for (const auto& [folder, names] : folders) {
        QString listed = names.mid(0, kNamesListed).join(QStringLiteral(", "));
        if (names.size() > kNamesListed)
            listed += QStringLiteral(" and %1 more").arg(names.size() - kNamesListed);
        m_result.m_notes << QStringLiteral("%1, as another program took the name chosen meanwhile: %2 in %3")
                                .arg(kOutputNamedText, listed, QDir::toNativeSeparators(folder));
    }
}

void CSaveRun::MarkPstUnfinished(const QString& reason)
{
    if (m_pstParts.empty())
        return;
    m_pstParts.back().unfinished = true;
    if (m_pstParts.back().reason.isEmpty())
        m_pstParts.back().reason = reason;
}

// The engine writes a PST's header only when it finishes the file: one it
// never finished is no PST any reader opens. Its items count as not saved,
// and it is renamed so that nobody takes it for the finished file.
void CSaveRun::NotePstUnfinished(const QString& path, uint32_t saved, const QString& reason)
{
    QString warning = QStringLiteral("The PST file %1 could not be finished").arg(path);
    if (!reason.isEmpty())
        warning += QStringLiteral(" (%1)").arg(reason);
    QString kept;
    if (SetAsideUnfinished(path, saved, QStringLiteral("PST"), QString(), kept))
        warning += kept.isEmpty() ? QStringLiteral("; it could not be renamed and cannot be opened.")
                                  : QStringLiteral("; what was written to it is kept as %1, which mail programs "
                                                   "cannot open.").arg(kept);
    else
        warning += QLatin1Char('.');
    m_result.m_warnings << warning;
}

// An MBOX file whose last writes the system could not make (it may report
// them only at the close, or the sync failed) may lack any of its messages,
// not only the last: none of them counts as saved, and the file leaves the
// name a whole one would have.
void CSaveRun::NoteMboxUnfinished(const QString& cause)
{
    const QString path = m_result.m_strMboxPath;
    QString text = QStringLiteral("Unable to write the MBOX file %1").arg(path);
    if (!cause.isEmpty())
        text += QStringLiteral(" (%1)").arg(cause);
    QString kept;
    SetAsideUnfinished(path, m_result.m_nSaved, QStringLiteral("MBOX"), cause, kept);
    text += kept.isEmpty() ? QStringLiteral("; it could not be renamed and may be incomplete.")
                           : QStringLiteral("; what was written to it is kept as %1 and may be incomplete.").arg(kept);
    m_result.m_strMboxPath.clear();
    // What a stop said before of the messages the file holds no longer
    // stands: a stop for the file's own writes gives way to this text, a stop
    // for another reason keeps its reason, and this is said beside it.
    if (m_result.m_strError.startsWith(kMboxUnwritableClaim))
        m_result.m_strError.clear();
    const int claim = m_result.m_strError.indexOf(kMboxHoldsClaim);
    if (claim >= 0)
        m_result.m_strError.truncate(claim);
    if (m_result.m_strError.isEmpty())
        m_result.m_strError = text;
    else
        m_result.m_warnings << text;
}

bool CSaveRun::SetAsideUnfinished(const QString& path, uint32_t saved, const QString& kind, const QString& cause,
                                  QString& kept)
{
    m_result.m_nSaved -= std::min(saved, m_result.m_nSaved);
    const QFileInfo info(path);
    if (saved > 0) {
        QString reason = QStringLiteral("%1 item(s) not saved: written to the %2 file that could not be finished")
                             .arg(saved)
                             .arg(kind);
        if (!cause.isEmpty())
            reason += QStringLiteral(" (%1)").arg(cause);
        m_result.m_notSaved.push_back({info.fileName(), QString(), reason, saved});
    }
    kept.clear();
    if (!info.exists() && !info.isSymLink())
        return false;
    RenameToNewNumberedFile(path, info.absolutePath() + QLatin1Char('/'), info.completeBaseName(),
                            QLatin1Char('.') + info.suffix() + QStringLiteral(".unfinished"), &kept);
    return true;
}

// The saved tree starts below the store's IPM subtree: that folder and the
// folders above it (the root folder, an OST's mailbox root) give no name to
// the path, so the IPM subtree's own items and folders land in the
// destination's top, as a mail program shows them. Every other folder keeps
// its name; a sibling of the IPM subtree (a PST's "Freebusy Data", an OST's
// "Finder") lands in the top beside them.
void CSaveRun::FindPathlessFolders()
{
    m_pathless.clear();
    CTreeCtrl* tree = m_store.m_pTree;
    if (!tree)
        return;
    for (HTREEITEM up = m_store.FindIpmSubtreeItem(); up && up != m_store.m_hRootItem; up = tree->GetParentItem(up))
        m_pathless.insert(up);
}

bool CSaveRun::HasOwnName(HTREEITEM item) const
{
    if (item == m_store.m_hRootItem || m_pathless.count(item))
        return false;
    // The root folder, when the tree shows it, sits right below the store's
    // item; only there is the folder table looked up.
    return m_store.m_pTree->GetParentItem(item) != m_store.m_hRootItem
           || m_store.GetFolderNid(item) != kRootFolderNid;
}

// The engine keeps one PST folder per path, so two folders of the run that
// would share one (an IPM folder and a sibling of the IPM subtree of the
// same name, or two siblings of one name) get "(1)", "(2)"... as their
// output folders do. The IPM subtree's folders are collected first and keep
// their names.
QString CSaveRun::UniqueEnginePath(const QString& parentPath, const QString& name)
{
    const QString base = QString(name).replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QString prefix = parentPath.isEmpty() ? QString() : parentPath + QLatin1Char('\\');
    QString path = prefix + base;
    for (int number = 1; m_usedEnginePaths.count(path); ++number)
        path = prefix + NumberedName(base, QString(), number);
    m_usedEnginePaths.insert(path);
    return path;
}

// The folders to save, each before those below it, the IPM subtree's branch
// before its siblings at every level above it.
void CSaveRun::CollectFolders(HTREEITEM start)
{
    CTreeCtrl* tree = m_store.m_pTree;
    if (!tree || !start)
        return;
    FindPathlessFolders();
    m_usedEnginePaths.clear();
    // A folder below the top starts with the names of the folders above it.
    QStringList names;
    for (HTREEITEM item = tree->GetParentItem(start); item && item != m_store.m_hRootItem;
         item = tree->GetParentItem(item))
        if (HasOwnName(item))
            names.prepend(tree->GetItemText(item));
    QString enginePath;
    for (const QString& name : names)
        enginePath = UniqueEnginePath(enginePath, name);
    // Depth first by an explicit stack.
    struct Pending
    {
        HTREEITEM item;
        QStringList names;
        QString enginePath;  // the parent's
    };
    std::vector<Pending> stack;
    const auto pushChildren = [&](HTREEITEM parent, const QStringList& parentNames, const QString& parentPath) {
        std::vector<HTREEITEM> children;
        for (HTREEITEM child = tree->GetChildItem(parent); child; child = tree->GetNextSiblingItem(child))
            children.push_back(child);
        // The IPM subtree's branch first: pushed last, popped first.
        std::stable_partition(children.begin(), children.end(), [&](HTREEITEM child) { return m_pathless.count(child) != 0; });
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, parentNames, parentPath});
    };
    if (start == m_store.m_hRootItem)
        pushChildren(start, {}, QString());
    else
        stack.push_back({start, names, enginePath});
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        CFolderJob job;
        job.item = next.item;
        QStringList own = next.names;
        job.enginePath = next.enginePath;
        if (HasOwnName(next.item)) {
            own << tree->GetItemText(next.item);
            job.enginePath = UniqueEnginePath(next.enginePath, own.last());
        }
        job.name = own.isEmpty() ? tree->GetItemText(next.item) : own.join(QLatin1Char('/'));
        m_folders.push_back(job);
        pushChildren(next.item, own, job.enginePath);
    }
}

// Each folder's name cleaned and made a folder under its parent's output
// folder; a folder without a name of its own in the saved tree uses its
// parent's. Two folders of one run never share an output folder: a name this
// run has used already (or one taken by anything that is not a plain folder)
// gets "(1)", "(2)"... A folder that is there from before is used again.
bool CSaveRun::MakeOutputFolder(HTREEITEM item, QString& subFolder)
{
    CTreeCtrl* tree = m_store.m_pTree;
    const auto known = m_outputFolders.find(item);
    if (known != m_outputFolders.end()) {
        subFolder = known->second;
        return !subFolder.isNull();
    }
    const HTREEITEM parent = tree->GetParentItem(item);
    if (!parent || item == m_store.m_hRootItem) {
        subFolder = QLatin1String("");
        m_outputFolders[item] = subFolder;
        return true;
    }
    QString parentOut;
    if (!MakeOutputFolder(parent, parentOut)) {
        subFolder = QString();
        m_outputFolders[item] = subFolder;
        return false;
    }
    if (!HasOwnName(item)) {
        subFolder = parentOut;
        m_outputFolders[item] = subFolder;
        return true;
    }
    const QString base = CleanOutputName(tree->GetItemText(item));
    subFolder = QString();
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(base, QString(), number);
        const QString sub = parentOut + name + QLatin1Char('/');
        if (m_usedFolders.count(sub))
            continue;
        const QByteArray full = QFile::encodeName(m_strDestination + sub);
        if (full.size() + kFileNameRoom >= PATH_MAX || !FitsEnginePath(m_strDestination + sub))
            break;  // too deep for the system or the engine: reported, not saved
        // Made and looked at by the name itself, without the trailing "/":
        // with it, both go through a link planted under the name.
        const QByteArray own = full.chopped(1);
        if (::mkdir(own.constData(), 0700) == 0) {
            subFolder = sub;
            break;
        }
        if (errno != EEXIST)
            break;
        // A folder of before is used again; a name any other thing holds
        // (a file, a link, even one to a folder) goes on to the next number.
        if (IsRealFolder(own)) {
            subFolder = sub;
            break;
        }
    }
    if (!subFolder.isNull())
        m_usedFolders.insert(subFolder);
    m_outputFolders[item] = subFolder;
    return !subFolder.isNull();
}

bool CSaveRun::FitsEnginePath(const QString& folder) const
{
    const bool engineFiles = IsEngineSaveType(m_nSaveType) && m_nSaveType != kSaveTypePst;
    return !engineFiles || folder.size() + kEngineNameRoom < static_cast<qsizetype>(kConvertPathChars);
}

uint32_t CSaveRun::CountMessages(HTREEITEM item)
{
    // What the run will take: block debris of the raw scan, which the run
    // passes over as the listing does, is no item of the total nor of what
    // a stop leaves.
    uint32_t count = 0;
    m_store.m_messageNodeSink = [&](int64_t bidData, uint32_t, int64_t bidSub, uint8_t lost) {
        if (!lost || !m_store.IsBlockDebrisEntry(static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)))
            ++count;
    };
    m_store.LoadFolderMessages(item, nullptr, 0, 0, nullptr);
    m_store.m_messageNodeSink = nullptr;
    return count;
}

bool CSaveRun::OpenMbox(QString& error)
{
    QString stem;
    CTreeCtrl* tree = m_store.m_pTree;
    if (m_hStartItem && m_hStartItem != m_store.m_hRootItem && tree)
        stem = tree->GetItemText(m_hStartItem);
    else
        stem = QFileInfo(m_store.m_strSourcePath).completeBaseName();
    stem = CleanOutputName(stem);
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = FreeNumberedName(m_strDestination, stem, QStringLiteral(".mbox"));
        if (name.isEmpty())
            break;
        if (m_store.m_mboxFile.Create(m_strDestination + name)) {
            m_result.m_strMboxPath = m_strDestination + name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = QStringLiteral("Unable to create the MBOX file in %1").arg(m_strDestination);
    return false;
}

// The records of the run reach it from here on: the engine's own start
// already reports (the PST it created, or why it could not).
void CSaveRun::BeginReports()
{
    m_bRunning = true;
    if (!GetMainWindow()) {
        m_pReceiver = std::make_unique<CRunReportReceiver>(*this);
        SetMainWindow(m_pReceiver.get());
    }
}

void CSaveRun::EndReports()
{
    m_bRunning = false;
    if (m_pReceiver) {
        if (GetMainWindow() == m_pReceiver.get())
            SetMainWindow(nullptr);
        m_pReceiver.reset();
    }
}

// One engine for the whole run, started before any folder or file is made,
// so a run that cannot convert writes nothing. A PST run names its file;
// the other formats start the engine with the destination and no PST.
bool CSaveRun::StartEngine(QString& error, QString* cause)
{
    CEngineLink& link = m_store.m_engineLink;
    const bool pst = m_nSaveType == kSaveTypePst;
    const size_t notesBefore = m_result.m_notSaved.size();
    const size_t partsBefore = m_pstParts.size();
    link.SetLastError(QString());
    if (link.Start(m_store.m_saveOptions.m_strOutputFolder, pst ? m_store.MakePstName() : QString(), QString(),
                   QString(), nullptr, 0))
        return true;
    error = link.GetLastError();
    QString said = m_pstParts.size() > partsBefore ? TakeUnstartedPst(notesBefore) : QString();
    // An engine that answered has said why in its own report.
    if (m_result.m_notSaved.size() > notesBefore) {
        const CNotSavedItem& note = m_result.m_notSaved.back();
        if (said.isEmpty())
            said = note.reason;
        if (error.isEmpty())
            error = note.item.isEmpty() ? note.reason : note.item + QStringLiteral(": ") + note.reason;
        m_result.m_notSaved.resize(notesBefore);
    }
    if (error.isEmpty())
        error = said;
    if (error.isEmpty())
        error = kEngineNoContactText;
    if (cause)
        *cause = said.isEmpty() ? error : said;
    link.Close();
    return false;
}

QString CSaveRun::TakeUnstartedPst(size_t notesBefore)
{
    QString reason;
    std::vector<CNotSavedItem>& notes = m_result.m_notSaved;
    for (size_t i = notesBefore; i < notes.size(); ++i) {
        if (notes[i].item == m_pstParts.back().path) {
            reason = notes[i].reason;
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    MarkPstUnfinished(reason);
    return reason;
}

bool CSaveRun::SelectEngineFolder(const QString& enginePath, HTREEITEM item, uint32_t expected, const QString& name)
{
    // The items of the folder before are in by now.
    FinishPstItems(true);
    CEngineLink& link = m_store.m_engineLink;
    link.SetLastError(QString());
    const int kind = FolderKindFromClass(item ? m_store.GetFolderClass(item) : QString());
    if (link.SelectFolder(enginePath, kind))
        return true;
    // The engine ended since the last folder; a new one is told this folder.
    if (!link.IsRunning() && !m_bStop && ReplaceEngine())
        return true;
    QString reason = link.GetLastError();
    if (reason.isEmpty())
        reason = QStringLiteral("The conversion engine did not take the folder");
    if (!link.IsRunning()) {
        // No later item can be converted either: the run ends here.
        m_bStop = true;
        if (m_result.m_strError.isEmpty() && !m_result.m_bCancelled)
            m_result.m_strError = QStringLiteral("Saving stopped: ") + reason;
    }
    if (expected != 0)
        m_result.m_notSaved.push_back(
            {name, QString(), QStringLiteral("%1 item(s) not saved: %2").arg(expected).arg(reason), expected});
    return false;
}

// The run's engine ended under it: it died on an item, or something ended
// it. An item of MSG, the text formats, PDF or IMAP is whole once the engine
// has answered for it, so a new engine takes the next items and only the item
// it died on is lost. A PST file ends with its engine: the run stops there,
// and the items after are counted by folder instead of failing one by one.
bool CSaveRun::ReplaceEngine()
{
    CEngineLink& link = m_store.m_engineLink;
    QString reason = link.GetLastError();
    if (m_nSaveType != kSaveTypePst) {
        QString error;
        if (StartEngine(error)) {
            link.SetLastError(QString());
            HTREEITEM folder = m_store.m_hCurFolderItem;
            if (link.SelectFolder(m_store.m_strCurFolderPath,
                                  FolderKindFromClass(folder ? m_store.GetFolderClass(folder) : QString()))) {
                ++m_nEngineRestarts;
                return true;
            }
            error = link.GetLastError();
        }
        reason = error;
    }
    m_bStop = true;
    m_bEngineEnded = true;
    if (m_result.m_strError.isEmpty() && !m_result.m_bCancelled)
        m_result.m_strError = QStringLiteral("Saving stopped: ") + (reason.isEmpty() ? kEngineNoContactText : reason);
    return false;
}

CSaveRunResult CSaveRun::Run()
{
    m_result = CSaveRunResult();
    m_folders.clear();
    m_outputFolders.clear();
    m_usedFolders.clear();
    m_bStop = false;
    m_bEngineEnded = false;
    m_bNoRoom = false;
    m_nNotReached = 0;
    m_nEngineRestarts = 0;
    m_pstParts.clear();
    m_outputsNamedOn.clear();
    m_nLateNotes = 0;
    if (!IsAvailable(m_nSaveType)) {
        m_result.m_strError = SaveTypeName(m_nSaveType) + QStringLiteral(" output is not available yet.");
        return m_result;
    }
    // The store-folder and IMAP targets write into the folder or mailbox
    // opened for the run (m_strSaveFolder is then the store folder's name),
    // never into a file folder.
    const bool storeFolder = m_nSaveType == kSaveTypeDbx;
    const bool imap = m_nSaveType == kSaveTypeImap;
    if (storeFolder) {
        if (!m_store.m_pStoreFolder) {
            m_result.m_strError = QStringLiteral("No folder of the mail store is open for saving.");
            return m_result;
        }
        m_strDestination.clear();
        m_result.m_strDestination = m_strSaveFolder;
        m_result.m_strStoreFolderPath = m_store.m_pStoreFolder->Path();
        // Said once, by the first run into the folder.
        if (!m_store.m_pStoreFolder->m_strStoreWarning.isEmpty())
            m_result.m_warnings << std::exchange(m_store.m_pStoreFolder->m_strStoreWarning, QString());
    } else if (imap) {
        if (!m_store.m_pImap) {
            m_result.m_strError = QStringLiteral("No IMAP account is logged in for saving.");
            return m_result;
        }
        m_strDestination.clear();
        m_result.m_strDestination = m_store.m_strImapMailbox;
    } else {
        const QString destination = QDir::cleanPath(m_strSaveFolder);
        const QFileInfo destInfo(destination);
        if (m_strSaveFolder.isEmpty() || !destInfo.isDir()
            || ::access(QFile::encodeName(destination).constData(), W_OK | X_OK) != 0) {
            m_result.m_strError = QStringLiteral("The destination folder cannot be written: %1").arg(m_strSaveFolder);
            return m_result;
        }
        m_strDestination = destination.endsWith(QLatin1Char('/')) ? destination : destination + QLatin1Char('/');
        m_result.m_strDestination = m_strDestination;
        if (!FitsEnginePath(m_strDestination)) {
            m_result.m_strError = QStringLiteral("The destination folder's path is too long for %1 output: %2")
                                      .arg(SaveTypeName(m_nSaveType), m_strSaveFolder);
            return m_result;
        }
    }

    const bool mbox = m_nSaveType == kSaveTypeMbox;
    const bool pst = m_nSaveType == kSaveTypePst;
    // An IMAP item is the engine's EML of it (SaveItem), then uploaded.
    const bool engine = IsEngineSaveType(m_nSaveType) || imap;
    // The store's choices for the run, handed over before anything else:
    // the engine's start reads them (the PST's name and folder).
    m_store.ResetSaveRunState();
    m_store.m_saveOptions = CSaveOptions();
    m_store.m_saveOptions.m_strOutputFolder = m_strDestination;
    m_store.m_saveOptions.m_bThroughEngine = IsEngineSaveType(m_nSaveType) ? 1 : 0;
    m_store.m_saveOptions.m_nTarget = imap ? kImapTargetCode : 0;
    m_store.m_saveOptions.m_bStoreTarget = pst || storeFolder ? 1 : 0;
    if (pst) {
        m_store.m_saveOptions.m_nSplitCode = m_nSplitCode;
        m_store.m_saveOptions.m_strNamePrefix = m_strNamePrefix;
    }
    // The targets without a format of their own hand the engine EML (IMAP).
    m_store.m_nConvertCode = ConvertCodeFromSaveType(m_nSaveType) >= 0 ? ConvertCodeFromSaveType(m_nSaveType)
                                                                        : kFormatEml;
    m_store.m_nSaveType = m_nSaveType;
    m_store.m_nSavedCount = 0;
    m_store.m_nEngineSavedCount = 0;
    m_store.m_nPstSize = 0;

    // Said again at the end: a cut-short store file saves only what it holds.
    const QString shortFile = m_store.ShortFileText();
    if (!shortFile.isEmpty())
        m_result.m_warnings << shortFile;

    BeginReports();
    QString error;
    QString cause;
    if (engine && !StartEngine(error, &cause)) {
        // A PST file the engine made but could not write, or a destination
        // with no room for one, stops the run as on its first item: the end
        // box says why, counts the items by folder and sets the file aside.
        // Without an engine, or without a way into the folder, nothing was
        // written: one message says so.
        if (!pst || (m_pstParts.empty() && !LeavesNoRoom(cause))) {
            EndReports();
            m_result.m_strError = error;
            return m_result;
        }
        m_bStop = true;
        if (m_result.m_strError.isEmpty())
            m_result.m_strError = kSavingStopped + QStringLiteral(": ") + cause;
    }

    // The store's listing state, kept to be given back after the run.
    CItemGrid* const grid = m_store.m_pItemGrid;
    const ScanCancelCallback cancel = m_store.m_pfnCancel;
    void* const cancelData = m_store.m_pCancelData;
    CMessageWriter* const writer = m_store.m_pMessageWriter;
    const uint8_t skipRaw = m_store.m_bSkipRawItems;
    m_store.m_pItemGrid = nullptr;
    m_store.m_bSkipRawItems = m_bExcludeDeleted ? 1 : 0;

    uint32_t total = 0;
    // MBOX and PST runs write one file, the store folder and the IMAP
    // mailbox take every item in one place; the others write a folder tree.
    const bool tree = !mbox && !pst && !storeFolder && !imap;
    if (m_rows.empty()) {
        CollectFolders(m_hStartItem);
        for (CFolderJob& job : m_folders) {
            if (tree)
                job.tooLong = !MakeOutputFolder(job.item, job.subFolder);
            job.expected = CountMessages(job.item);
            if (job.tooLong) {
                if (job.expected != 0)
                    m_result.m_notSaved.push_back({job.name, QString(),
                        QStringLiteral("%1 item(s) not saved: the output folder could not be made "
                                       "(its path is too long or not writable)").arg(job.expected), job.expected});
                continue;
            }
            total += job.expected;
        }
    } else {
        total = static_cast<uint32_t>(m_rows.size());
    }

    // Items are composed ahead on worker threads while this one delivers them.
    std::unique_ptr<CComposeAhead> ahead;
    // What the run's end waits for (its workers and engine finishing, its
    // files removed or synced) takes as long as its items were big or the
    // disk is slow: the window is served meanwhile. The items are done by
    // then, and a cancel changes nothing of them.
    const auto pump = [this] {
        if (m_cancel)
            m_cancel();
    };
    auto restore = [&] {
        // The PST items on their way are counted before the workers' folders
        // (theirs among them) go.
        FinishPstItems(true);
        m_store.m_pComposeAhead = nullptr;
        if (ahead)
            RunBeside([&] { ahead.reset(); }, pump);
        m_store.ReleaseOutputFolder();
        // The PDF items still printing are placed (or reported) before the
        // run's counts are final.
        if (m_pPdfPipeline) {
            FinishPdfItems(true);
            m_pPdfPipeline.reset();
        }
        // The engine finishes its files (a PST is completed here) while the
        // run still takes its reports.
        if (engine && !m_store.m_engineLink.Close(pump) && pst)
            MarkPstUnfinished(QString());
        // The last item's files for the engine must not outlive the run; the
        // engine is closed by now.
        if (engine)
            m_store.RemoveEngineItemFiles();
        for (const CPstPart& part : m_pstParts) {
            if (part.unfinished)
                NotePstUnfinished(part.path, part.saved, part.reason);
            else
                m_result.m_pstFiles << part.path;
        }
        NoteOutputsNamedOn();
        if (m_nEngineRestarts == 1)
            m_result.m_notes << QStringLiteral("The conversion engine stopped and was started again.");
        else if (m_nEngineRestarts > 1)
            m_result.m_notes << QStringLiteral("The conversion engine stopped and was started again, %1 times.")
                                    .arg(m_nEngineRestarts);
        EndReports();
        m_store.m_strOutputSubFolder.clear();
        m_store.m_hCurFolderItem = nullptr;
        m_store.m_pMessageWriter = writer;
        m_store.SetCancelCallback(cancel, cancelData);
        m_store.m_pItemGrid = grid;
        m_store.m_bSkipRawItems = skipRaw;
    };
    if (mbox && !OpenMbox(error)) {
        m_result.m_strError = error;
        restore();
        return m_result;
    }
    m_result.m_bStarted = true;
    m_store.m_pMessageWriter = this;
    m_store.SetCancelCallback(&CSaveRun::PollCancel, this);
    m_store.m_nSaveTotal = total;
    if (!m_bStop)
        ahead = CComposeAhead::Start(m_store, m_pComposer);
    // Where the composed file itself is delivered, its workers rewrite a
    // typed item too (each with an RTF reader of its own).
    if (ahead && !m_store.SavesThroughEngine())
        ahead->SetTypedItemRewrite([](COstStore& store, const QString& emlPath) {
            return ComposeNonMailItem(store, emlPath);
        });
    m_store.m_pComposeAhead = ahead.get();

    if (m_rows.empty()) {
        for (const CFolderJob& job : m_folders) {
            if (job.tooLong)
                continue;
            if (m_bStop) {
                NoteLeftOver(job.name, job.expected);
                continue;
            }
            m_strCurrentFolder = job.name;
            m_store.m_strOutputSubFolder = tree ? job.subFolder : QString();
            m_store.m_strCurFolderPath = job.enginePath;
            m_store.m_hCurFolderItem = job.item;
            if (engine && !SelectEngineFolder(job.enginePath, job.item, job.expected, job.name))
                continue;
            m_nSeen = 0;
            m_store.LoadFolderMessages(job.item, nullptr, 0, 0, nullptr);
            // The folder's items on their way to the engine are its own to
            // count (the next folder waits for them anyway).
            FinishPstItems(true);
            const uint32_t seen = m_nSeen - std::min(m_nSeen, std::exchange(m_nNotReached, 0u));
            // A message the store could not even hand over is still one the
            // user expects: it is reported, never silently missing.
            if (seen < job.expected) {
                if (m_bStop)
                    NoteLeftOver(job.name, job.expected - seen);
                else
                    m_result.m_notSaved.push_back({m_strCurrentFolder, QString(),
                        QStringLiteral("%1 item(s) could not be read").arg(job.expected - seen), job.expected - seen});
            }
        }
    } else {
        m_strCurrentFolder = m_store.m_pTree && m_hStartItem ? m_store.m_pTree->GetItemText(m_hStartItem) : QString();
        m_store.m_strOutputSubFolder.clear();
        // Rows come from one listing or from a search's results: the engine
        // files them all at the top of its output.
        m_store.m_strCurFolderPath.clear();
        m_store.m_hCurFolderItem = m_hStartItem;
        if (m_bStop) {
            NoteLeftOver(m_strCurrentFolder, total);
        } else if (!engine || SelectEngineFolder(QString(), m_hStartItem, total, m_strCurrentFolder)) {
            if (ahead) {
                std::vector<CPlannedItem> items;
                items.reserve(m_rows.size());
                for (const CSaveRow& row : m_rows)
                    items.push_back({row.ref, row.lost});
                ahead->Plan(std::move(items));
            }
            uint32_t left = 0;
            for (size_t index = 0; index < m_rows.size(); ++index) {
                const CSaveRow& row = m_rows[index];
                if (PollCancel(this)) {
                    left += static_cast<uint32_t>(m_rows.size() - index);
                    break;
                }
                m_nSeen = 0;
                try {
                    m_store.ProcessMessageNode(static_cast<int64_t>(row.ref.bidData), row.ref.nid,
                                               static_cast<int64_t>(row.ref.bidSub), row.lost);
                } catch (...) {
                }
                if (m_nSeen == 0) {
                    if (m_bStop)
                        ++left;
                    else
                        NoteNotSaved(QString(), QStringLiteral("The item could not be read"));
                }
            }
            FinishPstItems(true);
            NoteLeftOver(m_strCurrentFolder, left + std::exchange(m_nNotReached, 0u));
        }
    }

    bool closed = true;
    if (mbox)
        RunBeside([&] { closed = m_store.m_mboxFile.Close(); }, pump);
    if (!closed)
        NoteMboxUnfinished(m_store.m_mboxFile.FailureCause());
    restore();
    // Items are written whole under temporary names and then renamed, unsynced;
    // one sync here makes the run's files durable before the box says so.
    bool synced = true;
    if (!mbox && m_result.m_nSaved > 0 && !m_strDestination.isEmpty())
        RunBeside([&] { synced = SyncFolderFileSystem(m_strDestination); }, pump);
    if (!synced && m_result.m_strError.isEmpty())
        m_result.m_strError = QStringLiteral("The saved files could not be written to the disk in %1").arg(m_strDestination);
    return m_result;
}

QString CSaveRun::ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                                 const CSubnodeList& subnodes)
{
    BeginItem(props.GetString(kPropSubject, true));
    const QString path = ComposeReportingFailure(*m_pComposer, store, row, props, subnodes);
    EndComposing(store, path, store.m_bSavingLost && store.IsBlockDebris(props));
    return path;
}

void CSaveRun::TakeComposedItem(COstStore& store, const CComposedItem& item)
{
    BeginItem(item.subject);
    EndComposing(store, item.path, item.blockDebris);
}

void CSaveRun::BeginItem(const QString& subject)
{
    m_nNotesAtItem = m_result.m_notSaved.size();
    m_strCurrentSubject = subject;
}

void CSaveRun::EndComposing(COstStore& store, const QString& path, bool blockDebris)
{
    // Seen as the folder's count has it, which leaves debris out.
    if (!blockDebris)
        ++m_nSeen;
    // An empty path without a reason is an item the filter left out; block
    // debris of the raw scan is no item at all (the listing shows no row).
    if (path.isEmpty() && !store.m_strComposeError.isEmpty() && !blockDebris) {
        if (store.m_itemInfo.m_strSubject.isEmpty())
            store.m_itemInfo.m_strSubject = m_strCurrentSubject;
        // The item takes its number as a composed one does: the report
        // names it by its place in the run, and no later item's file or
        // report takes that number.
        ++store.m_nSavedCount;
        store.ReportItemFailure(store.m_strComposeError);
    }
}

void CSaveRun::Delivered(bool ok, COstStore& store)
{
    if (ok) {
        ++m_result.m_nSaved;
    } else {
        // A branch that failed without a word still leaves no item unaccounted for.
        if (m_result.m_notSaved.size() == m_nNotesAtItem)
            store.ReportItemFailure(m_result.m_bCancelled ? kCancelledInConversionText : kNotWrittenText);
        // Once the MBOX file cannot be written no later message can be.
        if (m_nSaveType == kSaveTypeMbox && !store.m_mboxFile.IsWritable())
            store.StopSaveRun(kMboxUnwritableClaim + kMboxHeldCount.arg(m_result.m_nSaved));
    }
    TellProgress();
}

void CSaveRun::TellProgress()
{
    if (m_progress)
        m_progress(m_result.m_nSaved + static_cast<uint32_t>(m_pstInFlight.size()));
}

// The engine's IMAP route hands its converted file back through
// UploadItem: only the outermost call counts the item.
bool CSaveRun::SaveItem(COstStore& store, const QString& emlPath)
{
    if (m_nDeliveryDepth == 0) {
        // An item that goes to the engine the usual way waits for those on
        // their way; one sent ahead only for room.
        FinishPstItems(!store.SendsThisItemAhead());
        // A cancel seen meanwhile (whose engine may have been ended for
        // it) stops the run before this item's conversion; the run has the
        // item in hand, and lists it.
        if (m_result.m_bCancelled) {
            Delivered(false, store);
            return false;
        }
        // An engine that ended since the last item, noticed only now, would
        // lose this one too: the items on their way to it are lost with it,
        // and a new engine takes this item, or the run stops before it.
        if (!m_bStop && !store.m_engineLink.CheckRunning()) {
            FinishPstItems(true);
            if (!m_bStop)
                ReplaceEngine();
        }
        // One at a time, a run whose engine ended would have stopped before
        // this item.
        if (m_bEngineEnded) {
            ++m_nNotReached;
            return false;
        }
    }
    ++m_nDeliveryDepth;
    // A split starts the next PST while this item is delivered: the item
    // went into the file open before.
    const size_t part = m_pstParts.size();
    const size_t notes = m_result.m_notSaved.size();
    m_bItemInFlight = false;
    const bool ok = store.SaveItem(emlPath);
    // A split whose next file the engine made but could not start.
    if (m_pstParts.size() > part && store.m_bSaveStopped)
        TakeUnstartedPst(notes);
    CComposedItem* const ahead = store.m_pItemAhead;
    if (ahead && ahead->sentAhead) {
        CPstItem item;
        item.number = store.m_nSavedCount;
        item.subject = store.m_itemInfo.m_strSubject;
        item.folder = m_strCurrentFolder;
        item.notesAt = m_result.m_notSaved.size();
        item.lateNotesAt = m_nLateNotes;
        // The folder is the run's now, given back once the engine answers.
        item.handOverFolder = std::exchange(ahead->handOverFolder, QString());
        item.part = part;
        m_pstInFlight.push_back(std::move(item));
        m_bItemInFlight = true;
        TellProgress();
    } else if (ok && part > 0 && m_nSaveType == kSaveTypePst) {
        ++m_pstParts[part - 1].saved;
    }
    // A PDF item still printing is counted once it is finished.
    if (--m_nDeliveryDepth == 0 && !m_bItemInFlight)
        Delivered(ok, store);
    // The engine ended on this item or before it: the next item needs another.
    if (m_nDeliveryDepth == 0 && !m_bStop && !store.m_engineLink.IsRunning())
        ReplaceEngine();
    return ok;
}

void CSaveRun::FinishPstItems(bool all)
{
    while (!m_pstInFlight.empty()) {
        const bool wait = all || m_pstInFlight.size() >= kPstItemsAhead;
        CEngineOutcome outcome;
        if (!m_store.m_engineLink.TakeOutcome(outcome, wait)) {
            if (!wait)
                return;
            // The link has nothing of it: the engine it went to is gone.
            outcome.linkLost = true;
        }
        FinishOldestPstItem(outcome);
    }
}

void CSaveRun::FinishOldestPstItem(const CEngineOutcome& outcome)
{
    const CPstItem item = std::move(m_pstInFlight.front());
    m_pstInFlight.pop_front();
    m_store.ReleaseHandOverFolder(item.handOverFolder);
    // Sent after the item the engine ended on, or after the one the disk had
    // no room for: one at a time, the run would have stopped before it.
    const bool failed = outcome.linkLost || outcome.answer == 0;
    if (((outcome.linkLost && m_bEngineEnded) || (failed && m_bNoRoom)) && !m_result.m_bCancelled) {
        ++m_nNotReached;
        TellProgress();
        return;
    }
    const bool ok = !outcome.linkLost && outcome.answer != 0;
    ReportForItemInFlight(item, [&] {
        const size_t notes = m_nLateNotes;
        for (const CEngineFrame& report : outcome.reports)
            m_store.m_engineLink.DeliverReport(report);
        // As when the run waits for each answer: an engine that answered has
        // said why; a lost link, or a cancel that did not wait for the engine,
        // is said here.
        if (!ok && m_nLateNotes == notes)
            m_store.ReportItemFailure(m_result.m_bCancelled ? kCancelledInConversionText
                                      : outcome.linkLost    ? kEngineNoContactText
                                                            : kNotWrittenText);
    });
    if (outcome.linkLost && !m_result.m_bCancelled && !m_store.m_engineLink.IsRunning())
        ReplaceEngine();
    if (ok) {
        ++m_result.m_nSaved;
        if (item.part > 0 && item.part <= m_pstParts.size())
            ++m_pstParts[item.part - 1].saved;
    }
    TellProgress();
}

// Whichever item is in hand by now, the reports name the item finished and
// go where its own would have gone (OnCopyData).
void CSaveRun::ReportForItemInFlight(const CItemInFlight& item, const std::function<void()>& report)
{
    const uint32_t number = m_store.m_nSavedCount;
    const QString subject = m_store.m_itemInfo.m_strSubject;
    m_store.m_nSavedCount = item.number;
    m_store.m_itemInfo.m_strSubject = item.subject;
    m_pFinishingItem = &item;
    report();
    m_pFinishingItem = nullptr;
    m_store.m_nSavedCount = number;
    m_store.m_itemInfo.m_strSubject = subject;
}

bool CSaveRun::UploadItem(COstStore& store, const QString& emlPath)
{
    ++m_nDeliveryDepth;
    if (!(store.m_pItemAhead && store.m_pItemAhead->typedRewritten))
        ComposeNonMailItem(store, emlPath);
    const bool ok = store.m_saveOptions.m_nTarget == kImapTargetCode ? UploadItemToImap(store, emlPath)
                                                                     : store.UploadItem(emlPath);
    if (--m_nDeliveryDepth == 0)
        Delivered(ok, store);
    return ok;
}
