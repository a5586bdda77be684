// Real sample stores saved whole into one PST by the save run (the installed
// renderer writes the dump, the composer the EML, the run the item info file
// and each folder's selection, the engine adds the item), then read back: by
// our store engine
// against the source's .expected.tsv (per folder below the saved top: count
// and kinds), by pffexport and readpst (no error, the same items), the
// attachments' SHA-256s against pffexport's export of the source, and the
// file's checksums and allocation maps. Then each message against the
// source's: its properties, recipients and attachment bytes, once as our
// store engine reads both files and once as pffexport's item values do.
#include "EngineTestSupport.h"
#include "FixtureStores.h"
#include "PstReadBack.h"
#include "SaveStoreDriver.h"

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "StoreTestSupport.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int kPeerTimeoutMs = 600'000;

// Kinds as the reference reader names them, from the message class.
QString KindOfClass(const QString& messageClass)
{
    static const std::pair<const char*, const char*> kinds[] = {
        {"IPM.Appointment", "Appointment"}, {"IPM.Contact", "Contact"}, {"IPM.DistList", "DistributionList"},
        {"IPM.Task", "Task"}, {"IPM.Activity", "Activity"}, {"IPM.StickyNote", "Note"},
        {"IPM.Schedule.Meeting", "Meeting"},
    };
    for (const auto& [prefix, kind] : kinds)
        if (messageClass.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return QLatin1String(kind);
    return QStringLiteral("Message");
}

// The whole store saved as the window's File > Save saves it to a PST: the
// save run composes each item, writes its info file and hands it to the
// engine, telling the engine each folder first.
bool SaveStoreToPst(const QString& storePath, const QString& outFolder, QString& pstPath, QStringList& failures)
{
    COstStore store(NewWorkFolder());
    if (!store.Open(storePath)) {
        failures << store.GetLastErrorText();
        return false;
    }
    // As the main window does: the renderer writes the property dump the
    // engine reads beside the item.
    CItemRendering renderer;
    store.m_pRenderer = &renderer;
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&tree, false, QString());

    CSaveRun run(store);
    run.m_hStartItem = store.m_hRootItem;
    run.m_nSaveType = kSaveTypePst;
    run.m_strSaveFolder = outFolder;
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
    run.m_pComposer = composer.get();
    const CSaveRunResult result = run.Run();
    if (!result.m_strError.isEmpty())
        failures << result.m_strError;
    for (const CNotSavedItem& item : result.m_notSaved)
        failures << item.folder + QLatin1Char(' ') + item.item + QStringLiteral(": ") + item.reason;
    if (result.m_pstFiles.size() != 1)
        failures << QStringLiteral("PST files: ") + result.m_pstFiles.join(QStringLiteral(", "));
    pstPath = result.m_pstFiles.value(0);
    return !pstPath.isEmpty();
}

// Folder path -> "count kind=n ..." for folders with items.
QMap<QString, QString> Summary(const std::map<QString, std::map<QString, int>>& folders)
{
    QMap<QString, QString> summary;
    for (const auto& [path, kinds] : folders) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        int total = 0;
        QStringList text;
        for (const auto& [kind, count] : kinds) {
            total += count;
            text << kind + QLatin1Char('=') + QString::number(count);
        }
        summary[QLatin1Char('/') + parts.join(QLatin1Char('/'))] = QString::number(total) + QLatin1Char(' ')
                                                                   + text.join(QLatin1Char(' '));
    }
    return summary;
}

// Folders with items in the reference list, by where the save run files
// them; ipmPath gets the reference reader's path of the IPM subtree.
std::map<QString, std::map<QString, int>> ExpectedFolders(const QString& expectedTsv, QString& ipmPath)
{
    QFile file(expectedTsv);
    std::map<QString, std::map<QString, int>> folders;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<QStringList> rows;
    QStringList paths;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 4 || fields[0] != QLatin1String("folder"))
            continue;
        paths << fields[1];
        rows.push_back(fields);
    }
    ipmPath = IpmSubtreePath(paths);
    for (const QStringList& fields : rows) {
        if (fields[2].toInt() == 0)
            continue;
        for (const QString& kind : fields[3].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            folders[ComparableFolderPath(SavedFolderPath(fields[1], ipmPath))][kind.section(QLatin1Char('='), 0, 0)] +=
                kind.section(QLatin1Char('='), 1).toInt();
    }
    return folders;
}

QString MessageClass(const ReadBackMessage& message)
{
    // A store of 8-bit texts keeps them so in the saved file too.
    const QByteArray wide = message.tagged.value(QStringLiteral("001a/001f"));
    return message.tagged.contains(QStringLiteral("001a/001e"))
               ? QString::fromLatin1(message.tagged.value(QStringLiteral("001a/001e")))
               : QString::fromUtf16(reinterpret_cast<const char16_t*>(wide.constData()), wide.size() / 2);
}

std::map<QString, std::map<QString, int>> ReadBackFolders(const std::vector<ReadBackMessage>& messages)
{
    std::map<QString, std::map<QString, int>> folders;
    for (const ReadBackMessage& message : messages)
        ++folders[ComparableFolderPath(message.folderPath)][KindOfClass(MessageClass(message))];
    return folders;
}

// Where a folder of the reference list is short of items in the saved
// store: its path and what is missing.
QStringList Missing(const QMap<QString, QString>& expected, const std::map<QString, std::map<QString, int>>& saved)
{
    const QMap<QString, QString> ours = Summary(saved);
    QMap<QString, std::map<QString, int>> kindsOf;
    for (auto it = ours.begin(); it != ours.end(); ++it)
        for (const QString& kind : it.value().section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            kindsOf[it.key()][kind.section(QLatin1Char('='), 0, 0)] = kind.section(QLatin1Char('='), 1).toInt();
    QStringList missing;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        for (const QString& kind : it.value().section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString name = kind.section(QLatin1Char('='), 0, 0);
            if (kindsOf[it.key()][name] < kind.section(QLatin1Char('='), 1).toInt())
                missing << it.key() + QLatin1Char(' ') + kind;
        }
    return missing;
}

// Every entry of part is in whole, as often as in part.
bool Within(QStringList part, QStringList whole)
{
    for (const QString& entry : part)
        if (!whole.removeOne(entry))
            return false;
    return true;
}

std::string Text(const QMap<QString, QString>& summary)
{
    QString text;
    for (auto it = summary.begin(); it != summary.end(); ++it)
        text += it.key() + QStringLiteral("\t") + it.value() + QLatin1Char('\n');
    return text.toStdString();
}

// What a saved message is compared on. Of the source's properties, these
// are not carried: the source store's own references and sizes (its entry
// ids, parent and store ids, message size, recipient and attachment
// objects), which mean nothing in another file.
constexpr uint16_t kNotCarried[] = {0x0FFF, 0x0E09, 0x0FFB, 0x0E08, 0x0E12, 0x0E13};

// The writer sets these itself where the source has none (the source's own
// value always wins): the class (IPM.Note by default), subject, sender and
// display lists, bodies, message id and transport headers from the EML it
// is given; delivery and submit time; flags, importance and icon from the
// item info file; has-attachments and the store support mask every message
// of a Unicode PST carries.
constexpr uint16_t kWriterSets[] = {0x001A, 0x0037, 0x1000, 0x1013, 0x0C1A, 0x0C1F, 0x0C1E, 0x0042, 0x0065,
                                    0x0064, 0x0E02, 0x0E03, 0x0E04, 0x1035, 0x007D, 0x0E06, 0x0039, 0x0E07,
                                    0x0017, 0x1080, 0x0E1B, 0x340D};

int IdOfKey(const QString& key)
{
    bool ok = false;
    const int id = key.size() > 4 && key[4] == QLatin1Char('/') ? key.left(4).toInt(&ok, 16) : -1;
    return ok ? id : -1;
}

bool Listed(int id, const uint16_t* begin, const uint16_t* end)
{
    return std::find(begin, end, id) != end;
}

// Whether a source property must come back. Left out as well: empty values
// (our store engine reads them as absent, so the item's dump has none), types
// a PST property cannot hold as dumped (an object refers into the source
// store), and named properties our store engine's map does not name (LIDs
// below 0x8000, string names, ids no map entry gives): the dump marks them
// unnamed and the engine drops them, their raw ids meaning nothing elsewhere.
bool Carried(const QString& key, const QByteArray& value)
{
    if (value.isEmpty() || key.startsWith(QStringLiteral("unnamed ")) || key.startsWith(QStringLiteral("name ")))
        return false;
    const uint16_t type = key.section(QLatin1Char('/'), -1).toUShort(nullptr, 16);
    if ((type & 0x0FFF) == 0x000D || type == 0x0000)
        return false;
    const int id = IdOfKey(key);
    if (id >= 0)
        return !Listed(id, std::begin(kNotCarried), std::end(kNotCarried));
    // "{GUID}/lid/type" from our engine, "lid 8005/type" from pffexport.
    const QString lid = key.startsWith(QStringLiteral("lid ")) ? key.mid(4, 4) : key.section(QLatin1Char('/'), 1, 1);
    return lid.toUInt(nullptr, 16) >= 0x8000;
}

QString Shown(const QByteArray& value)
{
    return value.size() > 24 ? QString::fromLatin1(value.left(24).toHex()) + QStringLiteral("...(%1 bytes)").arg(value.size())
                             : QString::fromLatin1(value.toHex());
}

QString AttachmentText(const ReadBackMessage& message)
{
    QStringList text;
    for (auto it = message.attachments.begin(); it != message.attachments.end(); ++it)
        text << it.key() + QLatin1Char(' ')
                    + (it.value().isEmpty() ? QString() : QString::number(it.value().size()) + QLatin1Char(' ')
                                                              + Sha256Hex(it.value()).left(12));
    return text.join(QStringLiteral(", ")) + QStringLiteral(" (%1 embedded)").arg(message.embeddedMessages);
}

// Differences of one saved message from its source: properties, recipients,
// attachments.
QStringList Differences(const ReadBackMessage& source, const ReadBackMessage& saved, bool withRecipients)
{
    QStringList found;
    for (auto it = source.tagged.begin(); it != source.tagged.end(); ++it) {
        if (!Carried(it.key(), it.value()))
            continue;
        if (!saved.tagged.contains(it.key()))
            found << it.key() + QStringLiteral(" missing (source ") + Shown(it.value()) + QLatin1Char(')');
        else if (saved.tagged.value(it.key()) != it.value())
            found << it.key() + QStringLiteral(" source ") + Shown(it.value()) + QStringLiteral(" saved ")
                         + Shown(saved.tagged.value(it.key()));
    }
    for (auto it = saved.tagged.begin(); it != saved.tagged.end(); ++it)
        if (!(source.tagged.contains(it.key()) && Carried(it.key(), source.tagged.value(it.key())))
            && !Listed(IdOfKey(it.key()), std::begin(kWriterSets), std::end(kWriterSets)))
            found << it.key() + QStringLiteral(" added ") + Shown(it.value());
    // Recipients travel in the composed EML: each one with a plain internet
    // address comes back with its type, and none is added. Names may come
    // back quoted otherwise; one known by an address-book address comes back
    // with the internet address the source also holds for it, and one known
    // only by a bare name has no address the EML can carry.
    if (withRecipients) {
        static const QRegularExpression plainAddress(QStringLiteral("^[^\\s\"<>@,;]+@[^\\s\"<>@,;]+$"));
        QSet<QString> sourcePlain, savedAll;
        for (const QString& recipient : source.recipients) {
            const QString key = recipient.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|')
                              + recipient.section(QLatin1Char('|'), 2).toLower();
            if (plainAddress.match(recipient.section(QLatin1Char('|'), 2)).hasMatch())
                sourcePlain.insert(key);
        }
        // A name without an address that the source lists under that name
        // stands for that row: the composed header may give the same row
        // again by its internet address alone, the display list by its name.
        QSet<QString> sourceNames;
        for (const QString& recipient : source.recipients)
            sourceNames.insert(recipient.section(QLatin1Char('|'), 0, 1).toLower());
        qsizetype added = 0;
        for (const QString& recipient : saved.recipients) {
            savedAll.insert(recipient.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|')
                            + recipient.section(QLatin1Char('|'), 2).toLower());
            if (!recipient.section(QLatin1Char('|'), 2).isEmpty()
                || !sourceNames.contains(recipient.section(QLatin1Char('|'), 0, 1).toLower()))
                ++added;
        }
        if (!savedAll.contains(sourcePlain) || added > source.recipients.size())
            found << QStringLiteral("recipients:\n  ") + source.recipients.join(QStringLiteral("\n  "))
                         + QStringLiteral("\nsaved:\n  ") + saved.recipients.join(QStringLiteral("\n  "));
    }
    if (source.attachments != saved.attachments || source.embeddedMessages != saved.embeddedMessages)
        found << QStringLiteral("attachments: ") + AttachmentText(source) + QStringLiteral(" saved ")
                     + AttachmentText(saved);
    return found;
}

// Each source message against the saved one at its place in the same folder
// (the engine keeps the order it is given), else the first of the same
// subject there; what differs, per message. pffexport's view also compares
// recipients and may name a folder otherwise (see below).
QStringList CompareMessages(const std::vector<ReadBackMessage>& source, const std::vector<ReadBackMessage>& saved,
                            bool byPffexport)
{
    std::map<QString, std::vector<const ReadBackMessage*>> savedIn;
    for (const ReadBackMessage& message : saved)
        savedIn[message.folderPath].push_back(&message);
    std::map<QString, size_t> at;
    std::set<const ReadBackMessage*> used;
    QStringList report;
    for (const ReadBackMessage& message : source) {
        static const std::vector<const ReadBackMessage*> none;
        const auto folder = savedIn.find(message.folderPath);
        const std::vector<const ReadBackMessage*>& candidates = folder != savedIn.end() ? folder->second : none;
        const size_t index = at[message.folderPath]++;
        const ReadBackMessage* match = nullptr;
        if (index < candidates.size() && candidates[index]->subject == message.subject && !used.count(candidates[index]))
            match = candidates[index];
        for (size_t i = 0; !match && i < candidates.size(); ++i)
            if (candidates[i]->subject == message.subject && !used.count(candidates[i]))
                match = candidates[i];
        // A reader that takes a store's 8-bit folder names in another code
        // page than ours names the folder otherwise: any folder then.
        if (!match && byPffexport && folder == savedIn.end())
            for (const ReadBackMessage& other : saved)
                if (!match && other.subject == message.subject && !used.count(&other))
                    match = &other;
        const QString where = message.folderPath + QLatin1Char('|') + message.subject;
        if (!match) {
            report << where + QStringLiteral(": not saved");
            continue;
        }
        used.insert(match);
        const QStringList differences = Differences(message, *match, byPffexport);
        if (!differences.isEmpty())
            report << where + QStringLiteral(":\n    ") + differences.join(QStringLiteral("\n    "));
    }
    return report;
}

// The recipients' addresses of every message, each once a message, sorted:
// our engine's "name<address" entries against pffexport's "type|name|address".
// Meeting requests and responses are left out: pffexport writes no
// recipients of theirs, of the source store either.
QStringList RecipientAddresses(const std::vector<ReadBackMessage>& messages, bool ours)
{
    QStringList all;
    for (const ReadBackMessage& message : messages) {
        if (KindOfClass(MessageClass(message)) == QLatin1String("Meeting"))
            continue;
        QSet<QString> addresses;
        for (const QString& recipient : message.recipients) {
            QString address = ours ? recipient.section(QLatin1Char('<'), -1) : recipient.section(QLatin1Char('|'), 2);
            if (address.endsWith(QLatin1Char('>')))
                address.chop(1);
            addresses.insert(address.toLower());
        }
        all += QStringList(addresses.begin(), addresses.end());
    }
    all.sort();
    return all;
}

// Items pffexport printed an error for as it read the source are not taken
// on its word alone: where readpst reads an item of the same subject with the
// attachments the saved copy has, those are the source's; pffexport's short
// reading of it is then the peer's fault, not a loss. Each such item is
// listed, whichever reader wins; sourceShas follows the attachments taken.
QStringList CorroborateWithReadpst(std::vector<ReadBackMessage>& sourcePff, const std::vector<ReadBackMessage>& savedPff,
                                   const std::vector<ReadBackMessage>& sourceReadpst, QStringList& sourceShas)
{
    QStringList notes;
    std::set<const ReadBackMessage*> used;
    for (ReadBackMessage& message : sourcePff) {
        if (message.readError.isEmpty())
            continue;
        const ReadBackMessage* saved = nullptr;
        for (const ReadBackMessage& other : savedPff)
            if (!saved && other.subject == message.subject && other.attachments != message.attachments)
                saved = &other;
        const ReadBackMessage* second = nullptr;
        for (const ReadBackMessage& other : sourceReadpst)
            if (!second && saved && !used.count(&other) && other.subject.simplified() == message.subject.simplified()
                && other.attachments == saved->attachments)
                second = &other;
        QString note = message.folderPath + QLatin1Char('|') + message.subject + QStringLiteral(": pffexport: ")
                     + message.readError.section(QLatin1Char('\n'), 0, 0);
        if (second) {
            used.insert(second);
            for (auto it = message.attachments.begin(); it != message.attachments.end(); ++it)
                sourceShas.removeOne(it.key());
            for (auto it = second->attachments.begin(); it != second->attachments.end(); ++it)
                sourceShas << it.key();
            message.attachments = second->attachments;
            note += QStringLiteral("; readpst reads the %1 attachment(s) saved").arg(second->attachments.size());
        } else {
            note += QStringLiteral("; readpst does not read the saved attachments: pffexport's reading stands");
        }
        notes << note;
    }
    sourceShas.sort();
    return notes;
}

// The save run keeps a store's IPM subtree as the PST's own top and every
// other folder below it by name: a source folder's path as the run files it.
std::vector<ReadBackMessage> AsSaved(std::vector<ReadBackMessage> messages, const QString& ipmPath)
{
    for (ReadBackMessage& message : messages)
        message.folderPath = SavedFolderPath(message.folderPath, ipmPath);
    return messages;
}

std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// pffexport of a store: the item folders of its normal tree (those with
// their own item text, not the messages kept inside attachments) and the
// SHA-256 of each item's attachment files, sorted.
struct PffExport
{
    int items = 0;
    QStringList attachmentShas;
    QString error;
};

PffExport ExportWithPff(const QString& store, const QString& workDir)
{
    PffExport result;
    const QString base = QDir(workDir).filePath(QStringLiteral("pff"));
    int exitCode = -1;
    const QString output =
        RunPeer(QStringLiteral("pffexport"), {"-q", "-m", "items", "-t", base, store}, exitCode, kPeerTimeoutMs);
    if (exitCode != 0) {
        result.error = output;
        return result;
    }
    static const QRegularExpression itemDir(
        QStringLiteral("^(Message|Contact|Appointment|Task|Note|Activity|DistributionList|Meeting)\\d{5}$"));
    QDirIterator it(base + QStringLiteral(".export"), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        if (!itemDir.match(QFileInfo(dir).fileName()).hasMatch() || dir.contains(QStringLiteral("/Attachments/")))
            continue;
        ++result.items;
        QDirIterator files(dir + QStringLiteral("/Attachments"), QDir::Files);
        while (files.hasNext())
            result.attachmentShas << Sha256Hex([&] {
                QFile file(files.next());
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }());
    }
    result.attachmentShas.sort();
    return result;
}

int ReadpstItemCount(const QString& store, const QString& workDir, QString& error)
{
    const QString outDir = QDir(workDir).filePath(QStringLiteral("readpst"));
    QDir().mkpath(outDir);
    int exitCode = -1;
    error = RunPeer(QStringLiteral("readpst"), {"-q", "-D", "-e", "-j", "0", "-o", outDir, store}, exitCode,
                    kPeerTimeoutMs);
    if (exitCode != 0)
        return -1;
    int count = 0;
    QDirIterator it(outDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        count += file.endsWith(QStringLiteral(".eml")) || file.endsWith(QStringLiteral(".vcf"))
                 || file.endsWith(QStringLiteral(".ics"));
    }
    return count;
}

// Our store engine lists a few message nodes the reference reader leaves
// out (hidden or unclassed items); the saved store holds exactly what our
// store engine lists in the source, and at least every item the reference
// reader lists.
void ExpectSavedWhole(const QString& storePath)
{
    SCOPED_TRACE(storePath.toStdString());
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString pst;
    QStringList failures;
    ASSERT_TRUE(SaveStoreToPst(storePath, out.path(), pst, failures)) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(CheckStoreLayout(pst), QString());

    std::vector<ReadBackMessage> ours, sourceOurs;
    ASSERT_TRUE(ReadWithOurEngine(pst, ours));
    QMap<QString, QString> sourceFolders;
    ASSERT_TRUE(ReadWithOurEngine(storePath, sourceOurs, &sourceFolders, QString()));
    const QString ipmOurs = IpmSubtreePath(sourceFolders.keys());
    const std::map<QString, std::map<QString, int>> saved = ReadBackFolders(ours);
    EXPECT_EQ(Text(Summary(saved)), Text(Summary(ReadBackFolders(AsSaved(sourceOurs, ipmOurs)))));
    QString ipmReference;
    const std::map<QString, std::map<QString, int>> reference =
        ExpectedFolders(storePath + QStringLiteral(".expected.tsv"), ipmReference);
    EXPECT_EQ(Missing(Summary(reference), saved).join('\n').toStdString(), "");
    int referenceTotal = 0;
    for (const auto& [path, kinds] : reference)
        for (const auto& [kind, count] : kinds)
            referenceTotal += count;

    // pffexport's reading of the source, held against readpst's where it
    // printed an error for an item.
    QTemporaryDir sourceDump, savedDump, readpstWork;
    std::vector<ReadBackMessage> sourcePff, savedPff, sourceReadpst;
    QString error;
    ASSERT_TRUE(ReadWithPffexport(storePath, sourceDump.path(), sourcePff, error, QString())) << error.toStdString();
    ASSERT_TRUE(ReadWithPffexport(pst, savedDump.path(), savedPff, error)) << error.toStdString();
    ReadWithReadpst(storePath, readpstWork.path(), sourceReadpst, error);

    QTemporaryDir sourceWork, savedWork;
    PffExport source = ExportWithPff(storePath, sourceWork.path());
    const PffExport written = ExportWithPff(pst, savedWork.path());
    ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
    const QStringList corroborated = CorroborateWithReadpst(sourcePff, savedPff, sourceReadpst, source.attachmentShas);
    if (!corroborated.isEmpty())
        std::cout << "Items pffexport reported errors for:\n  " << Lines(corroborated) << "\n";
    EXPECT_FALSE(QDir(savedWork.filePath(QStringLiteral("pff.orphans"))).exists());
    EXPECT_GE(written.items, referenceTotal);
    EXPECT_TRUE(Within(source.attachmentShas, written.attachmentShas))
        << written.attachmentShas.join('\n').toStdString() << "\n--- source:\n"
        << source.attachmentShas.join('\n').toStdString();
    if (static_cast<int>(ours.size()) == referenceTotal) {
        EXPECT_EQ(written.attachmentShas, source.attachmentShas);
    }
    // readpst writes no distribution list: of the saved file it reads at
    // least what it reads of the source (the reference count when it cannot
    // read the source).
    QString readpstError;
    const int readpstSource = ReadpstItemCount(storePath, sourceWork.path(), readpstError);
    EXPECT_GE(ReadpstItemCount(pst, savedWork.path(), readpstError), readpstSource >= 0 ? readpstSource : referenceTotal)
        << readpstError.toStdString();

    // Every message as the source holds it, through our store engine and
    // through pffexport's item values of both files.
    EXPECT_EQ(Lines(CompareMessages(AsSaved(sourceOurs, ipmOurs), ours, false)), "");
    EXPECT_EQ(Lines(CompareMessages(AsSaved(sourcePff, ipmReference), savedPff, true)), "");
    // Our store engine finds in the saved recipient tables what pffexport does.
    EXPECT_EQ(Lines(RecipientAddresses(ours, true)), Lines(RecipientAddresses(savedPff, false)));
}

TEST(PstSampleRoundTrip, SavedWholeAndReadBackByEveryReader)
{
    static const char* const kSamples[] = {
        "pst-extractor-npm/enron.pst",
        "pst-extractor-npm/mtnman1965@outlook.com.ost",
        "ruby-msg/msgInMsg.pst",
        "ruby-msg/200 recipients.pst",
        "pst-extractor-markb/contacts.pst",
        "pst2john/cyclic_cheech.pst",
        "process-pst/four_nesting_levels.pst",
    };
    for (const char* sample : kSamples)
        ExpectSavedWhole(QStringLiteral(OST_FIXTURES_DIR "/") + QLatin1String(sample));
}

// Selected by `ctest -R export_samples`: every store in OST_EXTRA_SAMPLES
// saved whole into a PST and read back as above.
TEST(PstSampleRoundTrip, export_samples)
{
    const std::vector<FixtureStore> stores = FindExtraSampleStores();
    if (stores.empty())
        GTEST_SKIP() << "OST_EXTRA_SAMPLES names no store";
    for (const FixtureStore& store : stores)
        if (store.hasExpected && !store.unreadable)
            ExpectSavedWhole(store.path);
}

} // namespace
