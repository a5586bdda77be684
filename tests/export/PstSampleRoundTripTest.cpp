// Real sample stores saved whole into one PST through the store's own save
// path (the installed renderer writes the dump, the export writer composes
// the EML, the engine adds the item), then read back: by our store engine
// against the source's .expected.tsv (per folder below the saved top: count
// and kinds), by pffexport and readpst (no error, the same items), the
// attachments' SHA-256s against pffexport's export of the source, and the
// file's checksums and allocation maps.
//
// The item info file is written here from the item descriptor until the
// store's SaveItem writes it itself; folders are walked here until the save
// run takes PST targets.
#include "EngineTestSupport.h"
#include "FixtureStores.h"
#include "PstReadBack.h"

#include "export/ExportMessageWriter.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "StoreTestSupport.h"
#include "properties/ItemRendering.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

const QString kInfoName = QStringLiteral("11comtextjj.t");
constexpr int kPeerTimeoutMs = 600'000;

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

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

// The store's writer for this test: composition as a save run composes;
// the item info file written from the item descriptor, then the store's own
// SaveItem hands the item to the engine as the PST's next item.
class CPstChainWriter : public CExportMessageWriter
{
public:
    QString m_strFolderPath;    // of the folder being saved
    QStringList m_failures;
    // Items the engine took, per folder path and kind.
    std::map<QString, std::map<QString, int>> m_handed;

    bool SaveItem(COstStore& store, const QString& emlPath) override
    {
        const CItemInfo& info = store.m_itemInfo;
        const QString text = info.m_strType + QStringLiteral("\r\n")
                           + (info.m_strRtfBodyFile.isEmpty() ? QStringLiteral("NO") : info.m_strRtfBodyFile)
                           + QStringLiteral("\r\n") + QString::number(info.m_deliveryTime) + QStringLiteral("\r\n")
                           + info.m_strMessageClass + QStringLiteral("<SUBJECT>") + info.m_strSubject
                           + QStringLiteral("\r\n") + QString::number(info.m_nMessageFlags) + QStringLiteral("\r\n")
                           + QString::number(info.m_nIconIndex) + QStringLiteral("\r\n")
                           + QString::number(info.m_nImportance) + QStringLiteral("\r\n") + info.m_strItemText;
        if (!WriteFile(GetProgramTempFolder() + kInfoName, Utf16(text))) {
            m_failures << info.m_strSubject + QStringLiteral(": info file not written");
            return false;
        }
        if (!store.SaveItem(emlPath)) {
            m_failures << info.m_strSubject + QStringLiteral(": not saved");
            return false;
        }
        ++m_handed[m_strFolderPath][KindOfClass(info.m_strMessageClass)];
        return true;
    }
};

QString TreePath(const CTreeCtrl& tree, HTREEITEM item, HTREEITEM root)
{
    QStringList parts;
    for (HTREEITEM at = item; at && at != root; at = tree.GetParentItem(at))
        parts.prepend(tree.GetItemText(at));
    return parts.join(QLatin1Char('\\'));
}

// Saves every folder of the store, each under its path of display names.
bool SaveStoreToPst(const QString& storePath, const QString& outFolder, QString& pstPath, QStringList& failures,
                    std::map<QString, std::map<QString, int>>& handed)
{
    COstStore store(NewWorkFolder());
    if (!store.Open(storePath)) {
        failures << store.GetLastErrorText();
        return false;
    }
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&tree, false, QString());
    store.LoadNamedPropMap();
    CItemRendering renderer;
    CPstChainWriter writer;
    store.m_pRenderer = &renderer;
    store.m_pMessageWriter = &writer;
    store.m_saveOptions.m_bThroughEngine = 1;
    store.m_saveOptions.m_bStoreTarget = 1;

    CReportRecorder window;
    const QString name = QFileInfo(storePath).completeBaseName() + QStringLiteral(".PST");
    if (!store.m_engineLink.Start(outFolder + QLatin1Char('/'), name, QString(), QString(), nullptr, 0)) {
        failures << store.m_engineLink.GetLastError();
        return false;
    }
    EngineStringsReport created;
    for (const CRecordedReport& report : window.m_reports)
        if (report.kind == ENGINE_REPORT_STRINGS && ParseStringsReport(report.bytes, created) && pstPath.isEmpty())
            pstPath = created.first;
    for (size_t i = 0; i < store.m_folders.m_treeItems.GetCount(); ++i) {
        const HTREEITEM item = store.m_folders.m_treeItems.GetAt(i);
        int image = 0, selected = 0;
        if (!item || !tree.GetItemImage(item, image, selected))
            continue;
        const int kind = FolderKindFromClass(store.GetFolderClass(item));
        const QString path = TreePath(tree, item, store.m_hRootItem);
        writer.m_strFolderPath = QLatin1Char('/') + QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!store.m_engineLink.SelectFolder(path, kind)) {
            failures << store.m_engineLink.GetLastError();
            continue;
        }
        store.LoadFolderMessages(item, nullptr, image, 0, nullptr);
    }
    store.m_engineLink.Close();
    failures << writer.m_failures;
    handed = writer.m_handed;
    for (const CRecordedReport& report : window.m_reports) {
        EngineStringsReport failed;
        if (report.kind == ENGINE_REPORT_STRINGS && ParseStringsReport(report.bytes, failed)
            && failed.second != QStringLiteral("PST file created"))
            failures << failed.first + QStringLiteral(": ") + failed.second;
    }
    return !pstPath.isEmpty();
}

// Folder path -> "count kind=n ..." for folders with items, paths made
// relative to the deepest folder that holds all of them (the saved top).
QMap<QString, QString> RelativeSummary(const std::map<QString, std::map<QString, int>>& folders)
{
    QStringList common;
    bool first = true;
    for (const auto& [path, kinds] : folders) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (first) {
            common = parts;
            first = false;
        }
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n])
            ++n;
        common = common.mid(0, n);
    }
    QMap<QString, QString> summary;
    for (const auto& [path, kinds] : folders) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).mid(common.size());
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

std::map<QString, std::map<QString, int>> ExpectedFolders(const QString& expectedTsv)
{
    QFile file(expectedTsv);
    std::map<QString, std::map<QString, int>> folders;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 4 || fields[0] != QLatin1String("folder") || fields[2].toInt() == 0)
            continue;
        for (const QString& kind : fields[3].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            folders[ComparableFolderPath(fields[1])][kind.section(QLatin1Char('='), 0, 0)] +=
                kind.section(QLatin1Char('='), 1).toInt();
    }
    return folders;
}

std::map<QString, std::map<QString, int>> ReadBackFolders(const std::vector<ReadBackMessage>& messages)
{
    std::map<QString, std::map<QString, int>> folders;
    for (const ReadBackMessage& message : messages) {
        const QByteArray cls = message.properties.value(0x001A);
        const QString messageClass =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(cls.constData()), cls.size() / 2);
        ++folders[ComparableFolderPath(message.folderPath)][KindOfClass(messageClass)];
    }
    return folders;
}

// Where a folder of the reference list is short of items in the saved
// store: its relative path and what is missing.
QStringList Missing(const QMap<QString, QString>& expected, const std::map<QString, std::map<QString, int>>& saved)
{
    const QMap<QString, QString> ours = RelativeSummary(saved);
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

QString RunPeer(const QString& program, const QStringList& arguments, int& exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    exitCode = -1;
    if (!process.waitForStarted() || !process.waitForFinished(kPeerTimeoutMs))
        return program + QStringLiteral(" did not run");
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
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
    const QString output = RunPeer(QStringLiteral("pffexport"), {"-q", "-m", "items", "-t", base, store}, exitCode);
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
    error = RunPeer(QStringLiteral("readpst"), {"-q", "-D", "-e", "-j", "0", "-o", outDir, store}, exitCode);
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
// out (hidden or unclassed items); the saved store holds exactly what was
// handed over, and at least every item the reference reader lists.
void ExpectSavedWhole(const QString& storePath)
{
    SCOPED_TRACE(storePath.toStdString());
    ExportTestApp();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString pst;
    QStringList failures;
    std::map<QString, std::map<QString, int>> handed;
    ASSERT_TRUE(SaveStoreToPst(storePath, out.path(), pst, failures, handed)) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(CheckStoreLayout(pst), QString());

    std::vector<ReadBackMessage> ours;
    ASSERT_TRUE(ReadWithOurEngine(pst, ours));
    const std::map<QString, std::map<QString, int>> saved = ReadBackFolders(ours);
    EXPECT_EQ(Text(RelativeSummary(saved)), Text(RelativeSummary(handed)));
    const std::map<QString, std::map<QString, int>> reference = ExpectedFolders(storePath + QStringLiteral(".expected.tsv"));
    EXPECT_EQ(Missing(RelativeSummary(reference), saved).join('\n').toStdString(), "");
    int referenceTotal = 0;
    for (const auto& [path, kinds] : reference)
        for (const auto& [kind, count] : kinds)
            referenceTotal += count;

    QTemporaryDir sourceWork, savedWork;
    const PffExport source = ExportWithPff(storePath, sourceWork.path());
    const PffExport written = ExportWithPff(pst, savedWork.path());
    ASSERT_TRUE(written.error.isEmpty()) << written.error.toStdString();
    EXPECT_FALSE(QDir(savedWork.filePath(QStringLiteral("pff.orphans"))).exists());
    EXPECT_GE(written.items, referenceTotal);
    EXPECT_TRUE(Within(source.attachmentShas, written.attachmentShas))
        << written.attachmentShas.join('\n').toStdString() << "\n--- source:\n"
        << source.attachmentShas.join('\n').toStdString();
    if (static_cast<int>(ours.size()) == referenceTotal)
        EXPECT_EQ(written.attachmentShas, source.attachmentShas);
    QString readpstError;
    EXPECT_GE(ReadpstItemCount(pst, savedWork.path(), readpstError), referenceTotal) << readpstError.toStdString();
}

TEST(PstSampleRoundTrip, SavedWholeAndReadBackByEveryReader)
{
    static const char* const kSamples[] = {
        "pst-extractor-npm/enron.pst",
        "pst-extractor-npm/mtnman1965@outlook.com.ost",
        "ruby-msg/msgInMsg.pst",
        "ruby-msg/200 recipients.pst",
        "pst-extractor-markb/contacts.pst",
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
