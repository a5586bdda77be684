// Delivering the composed items of a save run: through the conversion engine
// (SaveItem) or without it (UploadItem). No output file replaces another: a
// taken name gets "(1)", "(2)"... before its extension.
#include "store/OstStore.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/NewFile.h"
#include "platform/RunBeside.h"
#include "platform/WorkFolders.h"
#include "store/ComposeAhead.h"
#include "store/EngineRecords.h"
#include "store/MessageWriter.h"
#include "store/PstSplit.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The work folder where the engine finds an item's EML, with its "/"; empty
// when it cannot be used.
QString EngineWorkFolder(const QString& workFolder)
{
    const QString work = GetTempWorkFolder(workFolder);
    return work.isEmpty() || work.endsWith(QLatin1Char('/')) ? work : work + QLatin1Char('/');
}

// A work file of the engine's, written over in place (0600); when it cannot
// take every byte nothing is left there, so the engine never reads what an
// earlier item left. errno tells why it failed.
bool WriteWorkFileOver(const QString& path, const QByteArray& bytes)
{
    CBinaryFile file;
    errno = 0;
    // The cut of a longer old file counts as a write: without it the old tail stays.
    if (file.CreateOrWriteOver(path) && file.Write(bytes.constData(), static_cast<uint64_t>(bytes.size()))
        && file.CloseAt(static_cast<uint64_t>(bytes.size())))
        return true;
    const int error = errno;
    file.Close();
    QFile::remove(path);
    errno = error;
    return false;
}

struct OutputName
{
    int code;
    const char* extension;
};

constexpr OutputName kOutputNames[] = {
    {kFormatText, ".txt"}, {kFormatRtf, ".rtf"},   {kFormatMsg, ".msg"}, {kFormatDoc, ".doc"},
    {kFormatHtml, ".HTML"}, {kFormatMht, ".mht"}, {kFormatEml, ".eml"}, {kFormatPdf, ".pdf"},
};

const char* OutputExtension(int code)
{
    for (const OutputName& name : kOutputNames)
        if (name.code == code)
            return name.extension;
    return nullptr;
}

const QString kImapTempPrefix = QStringLiteral("QSN0089433");
const QString kItemNotWrittenText = QStringLiteral("The item could not be written");
const QString kNotAddedToMboxText = QStringLiteral("The message could not be added to the MBOX file");

// An item's file work below this size takes a few milliseconds: it is done
// on the run's thread, which a thread of its own would cost more.
constexpr off_t kBesideBytes = 4 * 1024 * 1024;

} // namespace

QString ComposeReportingFailure(CMessageWriter& composer, COstStore& store, const CItemRowRef& row,
                                const CPropertyList& props, const CSubnodeList& subnodes)
{
    // Set already: the item's input for the engine could not be written.
    if (!store.m_strComposeError.isEmpty())
        return {};
    try {
        return composer.ComposeItemEml(store, row, props, subnodes);
    } catch (...) {
        if (store.m_strComposeError.isEmpty())
            store.m_strComposeError = kItemNotComposedText;
        return {};
    }
}

bool CMessageWriter::SaveItem(COstStore& store, const QString& emlPath)
{
    return store.SaveItem(emlPath);
}

bool CMessageWriter::UploadItem(COstStore& store, const QString& emlPath)
{
    return store.UploadItem(emlPath);
}

bool CMessageWriter::PrintPdf(COstStore& store, const QString&, const QString&)
{
    store.ReportItemFailure(QStringLiteral("PDF output is not available"));
    return false;
}

QString COstStore::MakeOutputFileName() const
{
    // An IMAP item goes to the engine as EML, unless it is printed.
    const int code = m_saveOptions.m_nTarget == kImapTargetCode && m_nConvertCode != kFormatPdf ? kFormatEml : m_nConvertCode;
    const char* extension = OutputExtension(code);
    if (!extension)
        return {};
    return QString::number(m_nSavedCount) + QLatin1String(extension);
}

// The engine reads the item's descriptor from the program temp folder (a
// worker's engine from its own folder) as UTF-16LE text without a byte-order
// mark or terminator. The last item's file is written over, and a file not
// written whole is no file: the engine must never take the previous item's
// descriptor for this one.
bool COstStore::WriteItemInfoFile()
{
    const QString& path = ItemInfoPath();
    if (path.isEmpty())
        return false;
    // Written over in place, item after item (a new file per item is dear
    // where the file system looks long for a free inode); one that cannot
    // be written whole is removed.
    return WriteItemInfoFileAt(path, m_itemInfo);
}

bool COstStore::WriteItemInfoFileAt(const QString& path, CItemInfo& info)
{
    const QString text = info.FormatInfoText();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    // It names the item's sender and subject: the user's alone.
    return WriteWorkFileOver(path, bytes);
}

void COstStore::RemoveEngineItemFiles()
{
    const QString& path = ItemInfoPath();
    if (!path.isEmpty())
        QFile::remove(path);
    const QString& dump = PropertyDumpPath();
    if (!dump.isEmpty())
        QFile::remove(dump);
    const QString work = EngineWorkFolder(m_strWorkFolder);
    if (!work.isEmpty())
        QFile::remove(work + kEngineEmlName);
}

// In the folder the store's engine reads: the program temp folder, looked up
// (and checked) once a run, or the engine's own.
const QString& COstStore::ItemInfoPath()
{
    if (m_strItemInfoPath.isEmpty()) {
        const QString& own = m_engineLink.m_strInfoFolder;
        const QString folder = own.isEmpty() || own.endsWith(QLatin1Char('/')) ? own : own + QLatin1Char('/');
        const QString found = folder.isEmpty() ? GetProgramTempFolder() : folder;
        if (!found.isEmpty())
            m_strItemInfoPath = found + kItemInfoName;
    }
    return m_strItemInfoPath;
}

QString COstStore::EngineEmlTarget() const
{
    const QString work = EngineWorkFolder(m_strWorkFolder);
    return work.isEmpty() ? QString() : work + kEngineEmlName;
}

bool COstStore::HandItemToEngine(const QString& emlPath, QString& work, QString& reason)
{
    // Composed under the engine's name already (in an item's own folder):
    // the engine reads it where it is, and nothing is linked.
    const qsizetype slash = emlPath.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0 && QStringView(emlPath).sliced(slash + 1) == kEngineEmlName) {
        work = emlPath.left(slash + 1);
    } else {
        work = EngineWorkFolder(m_strWorkFolder);
        if (work.isEmpty()) {
            reason = QStringLiteral("The work folder cannot be used");
            return false;
        }
        QFile::remove(work + kEngineEmlName);
        // The engine's input is the composed file itself under the engine's
        // name where it can be (the same work folder): no copy, no sync per item.
        const QByteArray engineEml = QFile::encodeName(work + kEngineEmlName);
        if (::link(QFile::encodeName(emlPath).constData(), engineEml.constData()) != 0
            && !QFile::copy(emlPath, work + kEngineEmlName)) {
            reason = WriteFailureText(errno, CWritePlace::WorkFolder,
                                      QStringLiteral("Unable to hand the item to the conversion engine"));
            return false;
        }
    }
    if (!WriteItemInfoFile()) {
        reason = WriteFailureText(errno, CWritePlace::WorkFolder,
                                  QStringLiteral("Unable to write the item information for the conversion engine"));
        return false;
    }
    return true;
}

int32_t COstStore::EngineConvertCode() const
{
    return m_nConvertCode == kFormatMsg ? kConvertMsg : m_nConvertCode;
}

bool COstStore::ConvertsEachItemToOneFile() const
{
    return m_saveOptions.m_bThroughEngine && !m_saveOptions.m_bStoreTarget
        && m_saveOptions.m_nTarget != kImapTargetCode && m_nConvertCode != kFormatPdf
        && OutputExtension(m_nConvertCode);
}

bool COstStore::ConvertAhead(const QString& emlPath, const QString& outputPath)
{
    QString work;
    QString reason;
    if (!HandItemToEngine(emlPath, work, reason))
        return false;
    const int reports = m_engineLink.QuietReports();
    return m_engineLink.ConvertFile(work, outputPath, EngineConvertCode()) && m_engineLink.QuietReports() == reports;
}

// Only the name is picked here, as the conversion below picks it: a name
// taken, also meanwhile, moves on to the next number. The run's engine must
// still be there: once it has ended, no later item is converted one at a
// time either.
bool COstStore::PlaceConvertedAhead()
{
    if (!m_pItemAhead || m_pItemAhead->convertedPath.isEmpty())
        return false;
    const QString converted = std::exchange(m_pItemAhead->convertedPath, QString());
    if (m_engineLink.IsRunning()) {
        const QFileInfo parts(MakeOutputFileName());
        const QString folder = m_saveOptions.m_strOutputFolder + m_strOutputSubFolder;
        const QString extension = QLatin1Char('.') + parts.suffix();
        // The name free now is the item's; one taken after this look goes
        // on from it, as the engine's own file does.
        const QString free = FreeNumberedName(folder, parts.completeBaseName(), extension);
        QString written;
        int64_t size = -1;
        // A rename, or where the output is on another file system a copy,
        // which takes as long as the item is big. The size is the one
        // FileWorkBeside looked up, which the file must have in its place.
        if (!free.isEmpty() && FileWorkBeside(converted, [&] {
                return MoveToNewNumberedFile(converted, folder, free.chopped(extension.size()), extension, &written,
                                             size);
            }, nullptr, QString(), &size)) {
            TellOutputNamed(folder + free, written);
            return true;
        }
    }
    QFile::remove(converted);
    return false;
}

bool COstStore::SendsItemsAhead() const
{
    return m_saveOptions.m_bThroughEngine && m_saveOptions.m_bStoreTarget && m_saveOptions.m_nSplitCode == 0
        && m_saveOptions.m_nTarget != kImapTargetCode;
}

bool COstStore::SendsThisItemAhead() const
{
    return m_pItemAhead && !m_pItemAhead->handOverFolder.isEmpty() && SendsItemsAhead();
}

// The item's own folder goes to the engine as it is; the item is done when
// its answer comes (TakeOutcome), and its folder is given back then.
bool COstStore::SendItemAhead()
{
    if (!SendsThisItemAhead())
        return false;
    CComposedItem& item = *m_pItemAhead;
    m_engineLink.SetLastError(QString());
    if (m_engineLink.ConvertFileAhead(item.handOverFolder, QString(), kConvertPstFromItemFolder)) {
        item.sentAhead = true;
        return true;
    }
    ReleaseHandOverFolder(std::exchange(item.handOverFolder, QString()));
    ReportItemFailure(m_engineLink.GetLastError());
    return false;
}

// The folders are the compose-ahead's, which outlives every item it made
// and removes them all at its end.
void COstStore::ReleaseHandOverFolder(const QString& folder)
{
    if (!folder.isEmpty() && m_pComposeAhead)
        m_pComposeAhead->ReleaseHandOver(folder);
}

bool COstStore::SaveItem(const QString& emlPath)
{
    if (PlaceConvertedAhead())
        return true;
    if (m_pItemAhead && m_pItemAhead->dumpBytes) {
        const QString& dump = PropertyDumpPath();
        const bool written = dump.isEmpty() || WriteWorkFileOver(dump, *m_pItemAhead->dumpBytes);
        const int error = errno;
        m_pItemAhead->dumpBytes.reset();
        // The engine must not take the item without its properties.
        if (!written) {
            ReportItemFailure(WriteFailureText(error, CWritePlace::WorkFolder, kPropDumpNotWrittenText));
            return false;
        }
    }
    if (SendsThisItemAhead())
        return SendItemAhead();
    QString work;
    QString reason;
    if (!HandItemToEngine(emlPath, work, reason)) {
        ReportItemFailure(reason);
        return false;
    }
    auto convert = [&](const QString& output, int code) {
        // Only this send's own failure may be reported for this item.
        m_engineLink.SetLastError(QString());
        if (m_engineLink.ConvertFile(work, output, code))
            return true;
        // A cancel stops the wait, and the engine only if it does not carry
        // the record out soon: its outcome is this item's, and no output
        // appears after the run has counted the item as not saved. What an
        // engine ended on the item wrote of it goes.
        if (m_engineLink.HasOwedAnswers()) {
            if (m_engineLink.AwaitOwedAnswers(m_engineLink.m_nCancelWaitMs))
                return true;
            const QString written = m_engineLink.OutputWrittenAs(output);
            if (!m_engineLink.IsRunning() && QFileInfo(written).isFile())
                QFile::remove(written);
            return false;
        }
        // An engine that answered has sent its own report; a link that
        // failed has only its error to give.
        if (!m_engineLink.GetLastError().isEmpty())
            ReportItemFailure(m_engineLink.GetLastError());
        return false;
    };
    if (m_saveOptions.m_bStoreTarget) {
        const bool converted = convert(QString(), kConvertPst);
        if (m_saveOptions.m_nSplitCode != 0)
            CheckPstSplit();
        return converted;
    }
    const QString name = MakeOutputFileName();
    const QString folder = m_saveOptions.m_strOutputFolder + m_strOutputSubFolder;
    if (name.isEmpty())
        return convert(folder, m_nConvertCode);
    const QFileInfo parts(name);
    const QString stem = parts.completeBaseName();
    if (m_nConvertCode == kFormatPdf) {
        // The engine makes the MHT next to where the PDF goes; the MHT is ours.
        const QString mht = FreeNumberedName(folder, stem, QStringLiteral(".MHT"));
        const QString pdf = FreeNumberedName(folder, stem, QStringLiteral(".pdf"));
        if (mht.isEmpty() || pdf.isEmpty()) {
            ReportItemFailure(QStringLiteral("No free output name"));
            return false;
        }
        if (!convert(folder + mht, kConvertMht))
            return false;
        const QString page = m_engineLink.OutputWrittenAs(folder + mht);
        if (!QFileInfo::exists(page)) {
            ReportItemFailure(QStringLiteral("The conversion engine made no page to print"));
            return false;
        }
        // Cancelled while the page was made: nothing is printed, and the page goes.
        if (PollCancel()) {
            QFile::remove(page);
            return false;
        }
        bool printed = false;
        if (m_pMessageWriter)
            printed = m_pMessageWriter->PrintPdf(*this, page, folder + pdf);
        else
            ReportItemFailure(QStringLiteral("PDF output is not available"));
        QFile::remove(page);
        return printed;
    }
    if (m_saveOptions.m_nTarget == kImapTargetCode) {
        const QString temp = work + kImapTempPrefix + name;
        QFile::remove(temp);
        if (!convert(temp, kConvertEml))
            return false;
        const QString converted = m_engineLink.OutputWrittenAs(temp);
        const bool uploaded =
            m_pMessageWriter ? m_pMessageWriter->UploadItem(*this, converted) : UploadItem(converted);
        QFile::remove(converted);
        return uploaded;
    }
    // The first free name now; the engine takes the next free one when this
    // one is taken before it names its file.
    const QString free = FreeNumberedName(folder, stem, QLatin1Char('.') + parts.suffix());
    if (free.isEmpty()) {
        ReportItemFailure(QStringLiteral("No free output name"));
        return false;
    }
    if (!convert(folder + free, EngineConvertCode()))
        return false;
    TellOutputNamed(folder + free, m_engineLink.OutputWrittenAs(folder + free));
    return true;
}

// An output whose name another program took after the run chose it went to
// the next free one: the run tells the user where.
void COstStore::TellOutputNamed(const QString& chosen, const QString& written) const
{
    if (written != chosen)
        SendRunReport(written, kOutputNamedText);
}

bool COstStore::UploadItem(const QString& emlPath)
{
    // The IMAP client belongs to the export side, which sends such items
    // itself; reaching here means there is none.
    if (m_saveOptions.m_nTarget == kImapTargetCode) {
        ReportItemFailure(QStringLiteral("IMAP upload is not available"));
        return false;
    }
    if (m_saveOptions.m_bStoreTarget) {
        if (m_pStoreFolder)
            return WriteToStoreFolder(emlPath);
        ReportItemFailure(QStringLiteral("No store folder is open"));
        return false;
    }
    if (m_nSaveType == kSaveTypeMbox)
        return AppendToMbox(emlPath);
    const QString folder = m_saveOptions.m_strOutputFolder + m_strOutputSubFolder;
    QString reason;
    // Composed into memory, the item is written straight into its file;
    // else the composed file is the item's own work file, deleted once it
    // is saved.
    const bool held = m_pItemAhead && m_pItemAhead->emlHeld && m_pItemAhead->emlBytes;
    const QString extension = QStringLiteral(".eml");
    // The first free name now, as the other types pick it; one taken after
    // this look goes on from it, and the run tells where the item went.
    const QString stem = QString::number(m_nSavedCount);
    const QString free =
        held ? m_outputFolder.FreeName(folder, stem, extension) : FreeNumberedName(folder, stem, extension);
    if (free.isEmpty()) {
        ReportItemFailure(QStringLiteral("No free output name"));
        return false;
    }
    const QString freeStem = free.chopped(extension.size());
    QString written;
    // A link, or where the destination is on another file system a copy,
    // which takes as long as the item is big.
    if (held ? m_outputFolder.WriteNumbered(folder, *m_pItemAhead->emlBytes, freeStem, extension, &written, &reason)
             : FileWorkBeside(emlPath, [&] {
                   return LinkOrCopyToNewNumberedFile(emlPath, folder, freeStem, extension, &written, &reason);
               }, &reason, kItemNotWrittenText)) {
        TellOutputNamed(folder + free, written);
        return true;
    }
    ReportItemFailure(reason.isEmpty() ? kItemNotWrittenText : reason);
    return false;
}

bool COstStore::AppendToMbox(const QString& emlPath)
{
    QString reason;
    const bool asBytes = m_pItemAhead && m_pItemAhead->emlBytes;
    if (asBytes ? m_mboxFile.Append(*m_pItemAhead->emlBytes, &reason)
                : FileWorkBeside(emlPath, [&] { return m_mboxFile.Append(emlPath, &reason); }, &reason,
                                 kNotAddedToMboxText))
        return true;
    ReportItemFailure(reason.isEmpty() ? kNotAddedToMboxText : reason);
    return false;
}

bool COstStore::FileWorkBeside(const QString& path, const std::function<bool()>& work, QString* reason,
                               const QString& what, int64_t* size)
{
    try {
        struct stat st;
        const bool known = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        if (size)
            *size = known ? st.st_size : -1;
        if (!known || st.st_size < kBesideBytes)
            return work();
        bool done = false;
        // A cancel asked meanwhile is seen by the run after this item, which
        // is written whole.
        RunBeside([&] { done = work(); }, [this] { PollCancel(); });
        return done;
    } catch (const std::bad_alloc&) {
        if (reason)
            *reason = WriteFailureCauseText(ENOMEM, CWritePlace::Destination, what);
    } catch (...) {
        if (reason)
            *reason = what;
    }
    return false;
}
