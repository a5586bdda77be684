// The local mail store: a new store's folders, folder ids that outlive a
// reopen, nested folders other programs made, and messages that arrive whole
// and unread or not at all; Python's mailbox module reads what we wrote.
#include "EngineTestSupport.h"
#include "MailTestSupport.h"

#include "export/OeStoreNamespace.h"
#include "export/RunHandOver.h"
#include "platform/FullDisk.h"
#include "platform/StoreNamespace.h"
#include "platform/TreeCtrl.h"
#include "store/OstStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// "name=id" of every tree item, depth-first, children indented by "  ".
QStringList TreeLines(const CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT, const QString& indent = QString())
{
    QStringList lines;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
        lines << indent + tree.GetItemText(item) + QLatin1Char('=') + QString::number(tree.GetItemData(item));
        lines += TreeLines(tree, item, indent + QStringLiteral("  "));
    }
    return lines;
}

QStringList FillTree(const QString& root)
{
    CTreeCtrl tree;
    COeStoreNamespace store;
    if (!store.Initialize(&tree, root))
        return {QStringLiteral("<no store>")};
    store.FillFolderTree(0, TVI_ROOT);
    return TreeLines(tree);
}

bool MakeMaildir(const QString& folder)
{
    return QDir().mkpath(folder + QStringLiteral("/cur")) && QDir().mkpath(folder + QStringLiteral("/new"))
        && QDir().mkpath(folder + QStringLiteral("/tmp"));
}

const QStringList kNewStoreTree = {QStringLiteral("Inbox=1"), QStringLiteral("Outbox=2"),
                                   QStringLiteral("Sent Items=3"), QStringLiteral("Deleted Items=4"),
                                   QStringLiteral("Drafts=5")};

class MailStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("mail"));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(MailStoreTest, EmptyDataFolderGetsThePrivateStoreWithFiveFolders)
{
    // The user's store lies in the data folder the environment names.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString root = DefaultMailStoreRoot();
    // Private whatever the umask lets others have.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(FillTree(QString()), kNewStoreTree);
    ::umask(oldMask);
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(root.startsWith(m_dir.filePath(QStringLiteral("data/")))) << root.toStdString();
    ASSERT_TRUE(root.endsWith(QStringLiteral("/mail/")));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int entries = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++entries;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << path.toStdString();
    }
    // The root's three folders and index, four subfolders and their four entries each.
    EXPECT_EQ(entries, 3 + 1 + 4 * (1 + 4));
    // Python sees a Maildir++ store: the root's own folders and four subfolders.
    EXPECT_EQ(RunPython(QStringLiteral("import mailbox, sys\n"
                                       "m = mailbox.Maildir(sys.argv[1], create=False)\n"
                                       "print(sorted(m.list_folders()), len(m))\n"),
                        {root})
                  .trimmed(),
              QStringLiteral("['Deleted Items', 'Drafts', 'Outbox', 'Sent Items'] 0"));
}

TEST_F(MailStoreTest, FoldersOtherProgramsMadeKeepTheirIdsAcrossReopens)
{
    ASSERT_EQ(FillTree(m_root), kNewStoreTree);
    // As dovecot names them: hierarchy by '.', names in modified UTF-7.
    ASSERT_TRUE(MakeMaildir(m_root + QStringLiteral("/.Projects")));
    ASSERT_TRUE(MakeMaildir(m_root + QStringLiteral("/.Projects.Gr&APwA3w-e")));
    ASSERT_TRUE(MakeMaildir(m_root + QStringLiteral("/.INBOX.Later")));
    const QStringList nested = FillTree(m_root);
    EXPECT_EQ(nested, QStringList({"Inbox=1", "  Later=6", "Outbox=2", "Sent Items=3", "Deleted Items=4",
                                   "Drafts=5", "Projects=7", "  Grüße=8"}));
    // A later folder takes a new id; the ids handed out before stay.
    ASSERT_TRUE(MakeMaildir(m_root + QStringLiteral("/.Archive")));
    const QStringList again = FillTree(m_root);
    EXPECT_TRUE(again.contains(QStringLiteral("Archive=9")));
    EXPECT_TRUE(again.contains(QStringLiteral("  Grüße=8")));
    std::unique_ptr<CStoreFolder> folder = OpenStoreFolderById(8, m_root);
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir(folder->Path()).canonicalPath(),
              QDir(m_root + QStringLiteral("/.Projects.Gr&APwA3w-e")).canonicalPath());
    EXPECT_FALSE(OpenStoreFolderById(0, m_root));
    EXPECT_FALSE(OpenStoreFolderById(99, m_root));
}

TEST_F(MailStoreTest, IndexEntriesNeverLeadOutOfTheStore)
{
    ASSERT_EQ(FillTree(m_root), kNewStoreTree);
    ASSERT_TRUE(MakeMaildir(m_dir.filePath(QStringLiteral("outside"))));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside")), m_root + QStringLiteral("/.Linked")));
    QFile index(m_root + QLatin1Char('/') + CStoreNamespace::kIndexName);
    ASSERT_TRUE(index.open(QIODevice::Append));
    index.write("20\t../outside\n21\t.hidden\n22\tLinked\n23\tA..B\n24\t/etc\n");
    index.close();
    EXPECT_EQ(FillTree(m_root), kNewStoreTree);
    for (uint32_t id : {20u, 21u, 22u, 23u, 24u})
        EXPECT_FALSE(OpenStoreFolderById(id, m_root)) << id;
}

// A store that can be neither opened nor made leaves the tree empty and
// says why, with the system's cause where there is one; so does the run's
// opening of its folder.
TEST_F(MailStoreTest, StoreThatCannotBeMadeGivesAnEmptyTreeAndSaysWhy)
{
    ASSERT_TRUE(WriteTestFile(m_dir.filePath(QStringLiteral("file")), "x"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), m_dir.filePath(QStringLiteral("link"))));
    const struct
    {
        const char* root;
        QString why;
    } cases[] = {
        {"file/mail",
         QStringLiteral("Unable to make the mail store %1: ") + QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"file", QStringLiteral("The mail store %1 is not a folder")},
        {"link", QStringLiteral("The mail store %1 is a link, which is not followed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const QString root = m_dir.filePath(QLatin1String(c.root));
        const QString why = c.why.arg(root);
        CTreeCtrl tree;
        COeStoreNamespace store;
        EXPECT_FALSE(store.Initialize(&tree, root));
        EXPECT_EQ(tree.GetCount(), 0u);
        EXPECT_EQ(store.m_strError, QStringLiteral("Unable to create oe instance\r\n") + why);
        QString reason;
        EXPECT_FALSE(OpenStoreFolderById(1, root, &reason));
        EXPECT_EQ(reason, why);
    }
}

class StoreFolderWriteTest : public MailStoreTest
{
protected:
    void SetUp() override
    {
        MailStoreTest::SetUp();
        ASSERT_EQ(FillTree(m_root), kNewStoreTree);
        // Sent Items, opened on the store as a save run opens it.
        m_store = std::make_unique<COstStore>(m_dir.filePath(QStringLiteral("work/")));
        m_run = std::make_unique<CRunHandOver>(*m_store);
        QString error;
        ASSERT_TRUE(m_run->OpenStoreFolderById(3, error, m_root)) << error.toStdString();
        ASSERT_TRUE(m_store->m_pStoreFolder);
        m_store->m_itemInfo.m_strSubject = QStringLiteral("Grüße");
        m_store->m_nSavedCount = 7;
    }
    QString Eml(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("item%1.eml").arg(++m_emls));
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }
    QString FolderPath(const char* sub) const { return m_store->m_pStoreFolder->Path() + QLatin1String(sub); }

    std::unique_ptr<COstStore> m_store;
    std::unique_ptr<CRunHandOver> m_run;
    CReportRecorder m_recorder;
    int m_emls = 0;
};

QByteArray MessageOfSize(int size)
{
    QByteArray bytes = "Subject: x\r\n\r\n";
    while (bytes.size() < size)
        bytes += static_cast<char>('a' + bytes.size() % 26);
    if (size % 2 == 1 && size > 20)
        bytes[size - 2] = '\r', bytes[size - 1] = '\n';
    return bytes.left(size);
}

TEST_F(StoreFolderWriteTest, MessagesArriveWholeAndUnreadAtPieceBoundaries)
{
    // Pieces of 512 bytes: none, one whole, two whole, two and one byte.
    const QList<int> sizes = {0, 512, 1024, 1025};
    QStringList expected;
    for (int size : sizes) {
        ASSERT_TRUE(m_store->WriteToStoreFolder(Eml(MessageOfSize(size)))) << size;
        expected << QString::fromLatin1(MessageOfSize(size).toHex());
    }
    EXPECT_TRUE(FilesIn(FolderPath("tmp")).isEmpty());
    EXPECT_EQ(FilesIn(FolderPath("new")).size(), sizes.size());
    for (const QString& name : FilesIn(FolderPath("new"))) {
        EXPECT_FALSE(name.contains(QLatin1Char(':'))) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral("Gr"))) << "item text in a file name";
        QFileInfo info(FolderPath("new/") + name);
        EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
    // Python's reader: every message byte-equal, in new/, with no flags (unread).
    const QString script = QStringLiteral(
        "import mailbox, sys\n"
        "m = mailbox.Maildir(sys.argv[1], create=False).get_folder(sys.argv[2])\n"
        "for key in m.keys():\n"
        "    msg = m.get_message(key)\n"
        "    print(m.get_bytes(key).hex(), msg.get_subdir(), repr(msg.get_flags()))\n");
    QStringList lines = RunPython(script, {m_root, QStringLiteral("Sent Items")}).split('\n', Qt::SkipEmptyParts);
    QStringList bytes;
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char(' '));
        ASSERT_EQ(cells.size(), 3) << line.toStdString();
        bytes << cells[0];
        EXPECT_EQ(cells[1], QStringLiteral("new"));
        EXPECT_EQ(cells[2], QStringLiteral("''"));
    }
    bytes.sort();
    expected.sort();
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(FailureNotes(m_recorder).isEmpty());
}

TEST_F(StoreFolderWriteTest, FailedReadOrWriteCommitsNothingAndIsNoted)
{
    // An item that cannot be read.
    EXPECT_FALSE(m_store->WriteToStoreFolder(m_dir.filePath(QStringLiteral("missing.eml"))));
    // A write that fails half-way: the file size limit stops the third piece.
    const QString eml = Eml(MessageOfSize(1500));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = m_store->WriteToStoreFolder(eml);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(FilesIn(FolderPath("tmp")).isEmpty());
    EXPECT_TRUE(FilesIn(FolderPath("new")).isEmpty());
    // The limit is said as such, as for any other destination.
    EXPECT_EQ(FailureNotes(m_recorder),
              QStringList({"Item 7: Grüße | The composed message could not be read",
                           "Item 7: Grüße | " + kDestinationFileTooLargeText}));
}

// A run with no folder chosen, or one that is gone, starts with nothing on
// the store; the run's end takes the folder off the store again.
TEST_F(StoreFolderWriteTest, RunHandOverOpensOnlyAChosenFolder)
{
    COstStore other(m_dir.filePath(QStringLiteral("other/")));
    CRunHandOver run(other);
    for (uint32_t id : {0u, 99u}) {
        QString error;
        EXPECT_FALSE(run.OpenStoreFolderById(id, error, m_root)) << id;
        EXPECT_FALSE(error.isEmpty()) << id;
        EXPECT_EQ(other.m_pStoreFolder, nullptr) << id;
    }
    m_run.reset();
    EXPECT_EQ(m_store->m_pStoreFolder, nullptr);
}

} // namespace
