// The synthetic mail stores, in the Unicode and the 4K layout, as other
// readers see them: pffinfo opens them, pffexport (all items, recovered ones
// included) and readpst export the same folders with the same numbers of
// messages as our engine lists. The stores are small, but their tables and
// heaps span several blocks, as those of the large benchmark stores do.
#include "ListingTestSupport.h"
#include "MailStoreWriter.h"
#include "SyntheticMailStore.h"
#include "TestMailItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr uint32_t kFolders = 9;
constexpr uint32_t kMessages = 1500;
constexpr int kPeerTimeoutMs = 300'000;
const QString kTop = QStringLiteral("/Top of Personal Folders");

using FolderCounts = QMap<QString, int>; // "/a/b" -> messages

struct PeerRun
{
    int exitCode = -1;
    QString output;
};

// Runs a reader with the arguments as they are (no shell).
PeerRun RunPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    PeerRun run;
    if (!process.waitForStarted() || !process.waitForFinished(kPeerTimeoutMs))
        return run;
    run.output = QString::fromUtf8(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Our engine: the scanned folder tree and every folder's listing.
FolderCounts EngineFolders(const QString& path)
{
    FolderCounts folders;
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(path))
        return folders;
    CListingHarness h(std::move(store));
    COstStore& scanned = h.Store();
    scanned.m_hRootItem = h.tree.InsertItem(QStringLiteral("store"), 9, 9);
    scanned.Scan(&h.tree, false, QString());
    for (size_t i = 0; i < scanned.m_folders.m_nids.GetCount(); ++i) {
        const HTREEITEM item = scanned.m_folders.m_treeItems.GetAt(i);
        QString folderPath;
        for (HTREEITEM at = item; at && at != scanned.m_hRootItem; at = h.tree.GetParentItem(at))
            folderPath.prepend(QLatin1Char('/') + h.tree.GetItemText(at));
        h.List(item);
        folders[folderPath] = static_cast<int>(h.grid.GetRowCount());
    }
    return folders;
}

// pffexport writes a folder as a directory and each item as a directory
// named after its kind and number ("Message00001").
FolderCounts PffexportFolders(const QString& exportDir)
{
    static const QRegularExpression item(QStringLiteral("^[A-Za-z]+\\d{5}$"));
    FolderCounts folders;
    QDirIterator it(exportDir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList folderDirs;
    while (it.hasNext()) {
        const QString dir = it.next();
        const QString relative = QDir(exportDir).relativeFilePath(dir);
        if (relative.split(QLatin1Char('/')).filter(item).isEmpty())
            folderDirs.append(relative);
    }
    for (const QString& relative : folderDirs) {
        const QStringList entries = QDir(exportDir + QLatin1Char('/') + relative).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders[QLatin1Char('/') + relative] = static_cast<int>(entries.filter(item).size());
    }
    return folders;
}

// readpst -S writes each message of a folder as a file named by its number,
// below a directory named after the store, and only folders with items.
FolderCounts ReadpstFolders(const QString& outDir)
{
    static const QRegularExpression message(QStringLiteral("^\\d+$"));
    FolderCounts folders;
    const QStringList tops = QDir(outDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tops.size() != 1)
        return folders;
    const QString topDir = outDir + QLatin1Char('/') + tops.front();
    QDirIterator it(topDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (message.match(file.fileName()).hasMatch())
            ++folders[QLatin1Char('/') + QDir(topDir).relativeFilePath(file.path())];
    }
    return folders;
}

// The folders with messages, their paths taken from below the IPM subtree.
FolderCounts FoldersWithMessagesBelowTop(const FolderCounts& folders)
{
    FolderCounts below;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        if (it.value() > 0 && it.key().startsWith(kTop + QLatin1Char('/')))
            below[it.key().mid(kTop.size())] = it.value();
    return below;
}

std::string Describe(const FolderCounts& folders)
{
    QString text;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        text += QStringLiteral("%1=%2; ").arg(it.key()).arg(it.value());
    return text.toStdString();
}

class PeerReadableStore : public testing::TestWithParam<StoreLayout>
{
};

TEST_P(PeerReadableStore, PeersFindOurFoldersAndCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CStoreBuilderOptions options;
    options.layout = GetParam();
    options.maxHeapBlock = 2048; // the tables' heaps span several blocks
    const QString path = dir.filePath(GetParam() == StoreLayout::Unicode4K ? QStringLiteral("store.ost")
                                                                           : QStringLiteral("store.pst"));
    ASSERT_TRUE(BuildMailStore(options, kFolders, kMessages).WriteToFile(path));

    const FolderCounts ours = EngineFolders(path);
    int ourMessages = 0;
    for (int count : ours)
        ourMessages += count;
    ASSERT_EQ(ourMessages, static_cast<int>(kMessages)) << Describe(ours);
    EXPECT_EQ(ours.size(), static_cast<int>(kFolders) + 3) << Describe(ours); // with top, search root, deleted items

    const PeerRun info = RunPeer(QStringLiteral("pffinfo"), {path});
    EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Message store"))) << info.output.toStdString();

    const QString exportBase = dir.filePath(QStringLiteral("pff"));
    const PeerRun exported = RunPeer(QStringLiteral("pffexport"), {"-q", "-m", "all", "-t", exportBase, path});
    EXPECT_EQ(exported.exitCode, 0) << exported.output.toStdString();
    EXPECT_EQ(Describe(PffexportFolders(exportBase + QStringLiteral(".export"))), Describe(ours));
    // Nothing is lost or orphaned in a store written whole.
    EXPECT_FALSE(QDir(exportBase + QStringLiteral(".orphans")).exists());
    EXPECT_FALSE(QDir(exportBase + QStringLiteral(".recovered")).exists());

    const QString readpstDir = dir.filePath(QStringLiteral("readpst"));
    ASSERT_TRUE(QDir().mkpath(readpstDir));
    const PeerRun readpst = RunPeer(QStringLiteral("readpst"), {"-q", "-r", "-S", "-j", "0", "-o", readpstDir, path});
    EXPECT_EQ(readpst.exitCode, 0) << readpst.output.toStdString();
    EXPECT_EQ(Describe(ReadpstFolders(readpstDir)), Describe(FoldersWithMessagesBelowTop(ours)));
}

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return bytes;
}

// Every file below dir, by name, with its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(QFileInfo(file).fileName(), file.readAll());
    }
    return files;
}

// The mail items of the synthetic stores carry their attachments as other
// readers look for them: each one listed in the message's attachment table.
// pffexport and readpst write every attachment with its bytes.
TEST_P(PeerReadableStore, PeersFindEveryAttachmentWithItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CStoreBuilderOptions options;
    options.layout = GetParam();
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Attachments"));
    const uint32_t folder = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    QMap<QString, QByteArray> attachments;
    for (int i = 0; i < 3; ++i) {
        CTestMailItem item;
        item.subject = QStringLiteral("Message %1").arg(i);
        item.senderName = QStringLiteral("Sender");
        item.senderAddress = QStringLiteral("sender@example.com");
        item.body = QStringLiteral("Body %1").arg(i);
        for (int k = 0; k <= i; ++k) {
            const QString name = QStringLiteral("file-%1-%2.bin").arg(i).arg(k);
            // The last one outgrows what one XBLOCK reaches in a Unicode
            // file (1,021 blocks of 8,176 bytes), so it needs an XXBLOCK.
            const int size = (i == 2 && k == 2) ? 9000000 : 1000 + 5000 * k + i;
            attachments.insert(name, Pattern(size, i + k));
            item.attachments.push_back({name, attachments.value(name), 1u, nullptr});
        }
        writer.AddMessage(folder, MailItemNodeContent(item, builder.IsAnsi()));
    }
    writer.Finish();
    const QString path = dir.filePath(GetParam() == StoreLayout::Unicode4K ? QStringLiteral("store.ost")
                                                                           : QStringLiteral("store.pst"));
    ASSERT_TRUE(builder.Build().WriteToFile(path));

    const QString exportBase = dir.filePath(QStringLiteral("pff"));
    const PeerRun exported = RunPeer(QStringLiteral("pffexport"), {"-q", "-m", "all", "-t", exportBase, path});
    ASSERT_EQ(exported.exitCode, 0) << exported.output.toStdString();
    QMap<QString, QByteArray> pff;
    QDirIterator it(exportBase + QStringLiteral(".export"), {QStringLiteral("Attachments")}, QDir::Dirs,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QMap<QString, QByteArray> files = FilesBelow(it.next());
        for (auto file = files.begin(); file != files.end(); ++file)
            pff.insert(file.key().section(QLatin1Char('_'), 1), file.value());  // "1_name": the number goes
    }
    EXPECT_EQ(pff, attachments);

    const QString readpstDir = dir.filePath(QStringLiteral("readpst"));
    ASSERT_TRUE(QDir().mkpath(readpstDir));
    const PeerRun readpst = RunPeer(QStringLiteral("readpst"), {"-q", "-S", "-j", "0", "-o", readpstDir, path});
    ASSERT_EQ(readpst.exitCode, 0) << readpst.output.toStdString();
    QMap<QString, QByteArray> rp;
    const QMap<QString, QByteArray> files = FilesBelow(readpstDir);
    for (auto file = files.begin(); file != files.end(); ++file)
        if (file.key().contains(QLatin1Char('-')))
            rp.insert(file.key().section(QLatin1Char('-'), 1), file.value());  // "1-name": the message number goes
    EXPECT_EQ(rp, attachments);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PeerReadableStore, testing::Values(StoreLayout::Unicode, StoreLayout::Unicode4K),
                         [](const testing::TestParamInfo<StoreLayout>& info) {
                             return std::string(info.param == StoreLayout::Unicode4K ? "Unicode4K" : "Unicode");
                         });

} // namespace
