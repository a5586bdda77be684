#include "platform/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

bool Exists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::lstat(path.toLocal8Bit().constData(), &st);
    return st.st_mode & 07777;
}

void Symlink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
}

// Every test runs with its own runtime folder, so the private root is fresh.
class WorkFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid() && m_cache.isValid() && m_outside.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_cache.path().toLocal8Bit());
        m_root = PrivateRootFolder();
        ASSERT_FALSE(m_root.isEmpty());
        m_cacheRoot = PrivateCacheFolder();
        ASSERT_FALSE(m_cacheRoot.isEmpty());
        WriteFile(m_outside.filePath("keep.txt"));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    bool OutsideIntact() const { return QFile::exists(m_outside.filePath("keep.txt")); }

    QTemporaryDir m_runtime;
    QTemporaryDir m_cache;
    QTemporaryDir m_outside;
    QString m_root;
    QString m_cacheRoot;
    QByteArray m_oldRuntime;
    QByteArray m_oldCache;
};

} // namespace

// The runtime root and the cache root (bulk work data, on disk) alike.
TEST_F(WorkFolders, PrivateRootsAreOwnedClosedAndNeverLinks)
{
    EXPECT_EQ(m_root, m_runtime.path() + "/quorlin/");
    EXPECT_EQ(m_cacheRoot, m_cache.path() + "/quorlin/");
    EXPECT_EQ(GetUserTempFolder(), m_cacheRoot);
    struct Root
    {
        QString path;
        QString (*get)();
        QString (*fixed)();  // a fixed folder inside it
    };
    const Root roots[] = {
        {m_root, [] { return PrivateRootFolder(); }, [] { return GetProgramTempFolder(); }},
        {m_cacheRoot, [] { return PrivateCacheFolder(); }, [] { return GetTempWorkFolder(""); }},
    };
    for (const Root& root : roots) {
        SCOPED_TRACE(root.path.toStdString());
        EXPECT_EQ(ModeOf(root.path), 0700u);
        ::chmod(root.path.toLocal8Bit().constData(), 0755);
        EXPECT_EQ(root.get(), root.path);
        EXPECT_EQ(ModeOf(root.path), 0700u);  // tightened again

        // A link planted where the root belongs is refused.
        ASSERT_TRUE(QDir(root.path).removeRecursively());
        Symlink(m_outside.path(), root.path.chopped(1));
        EXPECT_EQ(root.get(), "");
        EXPECT_EQ(root.fixed(), "");
        ASSERT_TRUE(QFile::remove(root.path.chopped(1)));
    }
    EXPECT_TRUE(OutsideIntact());

    // Without a usable runtime folder the user's cache folder holds the root.
    qputenv("XDG_RUNTIME_DIR", m_runtime.filePath("missing").toLocal8Bit());
    EXPECT_EQ(PrivateRootFolder(), m_cacheRoot);
}

// The roots' fixed folders, "tempjj32125" (default work folder, in the cache
// root), "Opened" (opened attachments, in the cache root) and "Temp" (the
// program's own, in the runtime root): made private when
// missing, refused when something else stands under their name, so nothing is
// ever written through a planted link.
TEST_F(WorkFolders, FixedFoldersInTheRootsAreNeverLinks)
{
    struct Fixed
    {
        const char* name;
        QString root;
        QString (*get)();
    };
    const Fixed fixed[] = {
        {"tempjj32125", m_cacheRoot, [] { return GetTempWorkFolder(QString()); }},
        {"Opened", m_cacheRoot, [] { return GetOpenedFilesFolder(); }},
        {"Temp", m_root, [] { return GetProgramTempFolder(); }},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.name);
        const QString path = f.root + f.name;
        EXPECT_EQ(f.get(), path + "/");
        EXPECT_EQ(ModeOf(path), 0700u);

        ASSERT_TRUE(QDir(path).removeRecursively());
        Symlink(m_outside.path(), path);
        EXPECT_EQ(f.get(), "");
        ASSERT_TRUE(QFile::remove(path));

        Symlink(m_outside.filePath("missing"), path);
        EXPECT_EQ(f.get(), "");
        EXPECT_FALSE(Exists(m_outside.filePath("missing")));
        ASSERT_TRUE(QFile::remove(path));

        WriteFile(path);
        EXPECT_EQ(f.get(), "");
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_EQ(f.get(), path + "/");
    }
    EXPECT_TRUE(OutsideIntact());
}

// Each opened file's own folder is new, private and inside the given one;
// the opened-files folder empties without following a link, and a link in
// its place is not emptied at all.
TEST_F(WorkFolders, OpenedFilesGetFoldersOfTheirOwnAndEmptyWithoutFollowingLinks)
{
    const QString opened = GetOpenedFilesFolder();
    ASSERT_EQ(opened, m_cacheRoot + "Opened/");
    const QString first = MakeOwnSubfolder(opened);
    const QString second = MakeOwnSubfolder(opened.chopped(1));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    EXPECT_NE(first, second);
    for (const QString& own : {first, second}) {
        EXPECT_TRUE(own.startsWith(opened) && own.endsWith('/')) << own.toStdString();
        EXPECT_EQ(own.mid(opened.size()).count('/'), 1) << own.toStdString();
        EXPECT_EQ(ModeOf(own), 0700u);
    }
    EXPECT_EQ(MakeOwnSubfolder(QString()), "");
    EXPECT_EQ(MakeOwnSubfolder(m_outside.filePath("missing/deeper")), "");

    WriteFile(first + "a.txt");
    Symlink(m_outside.path(), second + "dirlink");
    Symlink(m_outside.filePath("keep.txt"), opened + "filelink");
    EXPECT_TRUE(EmptyOpenedFilesFolder());
    EXPECT_TRUE(QDir(opened).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    EXPECT_TRUE(OutsideIntact());

    ASSERT_TRUE(QDir(opened).removeRecursively());
    Symlink(m_outside.path(), opened.chopped(1));
    EXPECT_FALSE(EmptyOpenedFilesFolder());
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(WorkFolders, FolderCreationReportsTheRealResult)
{
    EXPECT_FALSE(CreateFolderPath("abc"));
    EXPECT_FALSE(QFileInfo::exists("abc"));
    const QString nested = m_root + "x/y/z/";
    EXPECT_TRUE(CreateFolderPath(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(ModeOf(m_root + "x/y"), 0700u);
    EXPECT_TRUE(CreateFolderPath(nested));  // already there
    WriteFile(m_root + "file");
    EXPECT_FALSE(CreateFolderPath(m_root + "file/sub/"));

    const QString defaultWork = GetTempWorkFolder("");
    EXPECT_EQ(defaultWork, m_cacheRoot + "tempjj32125/");
    EXPECT_TRUE(QFileInfo(defaultWork).isDir());
    const QString given = m_root + "TempBkp/((0))/";
    EXPECT_EQ(GetTempWorkFolder(given), given);
    EXPECT_TRUE(QFileInfo(given).isDir());
    EXPECT_EQ(GetTempWorkFolder(m_root + "file/sub/"), "");
    EXPECT_EQ(GetProgramTempFolder(), m_root + "Temp/");
    EXPECT_TRUE(QFileInfo(m_root + "Temp").isDir());
}

TEST_F(WorkFolders, DeletionOutsideTheRootOrThroughALinkIsRefused)
{
    ASSERT_TRUE(CreateFolderPath(m_outside.filePath("sub/")));
    Symlink(m_outside.path(), m_root + "link");
    Symlink(m_outside.path(), m_cacheRoot + "link");
    const QString refused[] = {
        "",
        m_outside.path(),
        m_cacheRoot,
        m_cacheRoot.chopped(1),
        m_cacheRoot + "link/sub",
        m_root,
        m_root + ".",
        m_root.chopped(1),
        m_root + "../quorlin",
        m_root + "a/../../" + QFileInfo(m_outside.path()).fileName(),
        m_root + "link",      // the top is a link
        m_root + "link/",
        m_root + "link/sub",  // a link on the way down
    };
    for (const QString& path : refused) {
        EXPECT_FALSE(DeleteFolderTree(path)) << path.toStdString();
        EXPECT_TRUE(OutsideIntact()) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(m_outside.filePath("sub")).isDir());
    EXPECT_TRUE(Exists(m_root + "link"));
    EXPECT_TRUE(QFileInfo(m_root).isDir());

    // What lies below the cache root is the program's own too.
    ASSERT_TRUE(CreateFolderPath(m_cacheRoot + "work/a/"));
    EXPECT_TRUE(DeleteFolderTree(m_cacheRoot + "work"));
    EXPECT_FALSE(Exists(m_cacheRoot + "work"));
}

TEST_F(WorkFolders, NestedTreeIsRemovedAndLinksInsideAreNotFollowed)
{
    const QString work = m_root + "work/";
    ASSERT_TRUE(CreateFolderPath(work + "a/b/c/"));
    WriteFile(work + "top.bin");
    WriteFile(work + "a/b/c/{GUID}.Bin");
    WriteFile(work + "a/b/mid.txt");
    Symlink(m_outside.path(), work + "a/dirlink");
    Symlink(m_outside.filePath("keep.txt"), work + "a/b/filelink");
    Symlink(work + "missing", work + "dangling");
    EXPECT_TRUE(DeleteFolderTree(work));
    EXPECT_FALSE(Exists(work));
    EXPECT_TRUE(OutsideIntact());
    EXPECT_FALSE(DeleteFolderTree(work));  // already gone
}

TEST_F(WorkFolders, RegisteredWorkFolderOutsideTheRootIsDeletableAtAndBelowIt)
{
    const QString work = m_outside.filePath("TempBkp");
    ASSERT_TRUE(CreateFolderPath(work + "/((0))/deep/"));
    WriteFile(work + "/((0))/deep/item.eml");
    const QString sibling = m_outside.filePath("other");
    ASSERT_TRUE(CreateFolderPath(sibling + "/"));
    Symlink(m_outside.path(), m_outside.filePath("linked"));

    // Only an existing folder of the user that is no link can be registered.
    EXPECT_FALSE(RegisterOwnedWorkFolder(""));
    EXPECT_FALSE(RegisterOwnedWorkFolder(m_outside.filePath("missing")));
    EXPECT_FALSE(RegisterOwnedWorkFolder(m_outside.filePath("keep.txt")));
    EXPECT_FALSE(RegisterOwnedWorkFolder(m_outside.filePath("linked")));
    EXPECT_FALSE(DeleteFolderTree(work));
    ASSERT_TRUE(RegisterOwnedWorkFolder(work + "/"));

    const QString refused[] = {
        sibling,
        m_outside.path(),
        work + "/../other",
        work + "Extra",  // shares the name's beginning only
        m_outside.filePath("linked/TempBkp"),
    };
    for (const QString& path : refused)
        EXPECT_FALSE(DeleteFolderTree(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(sibling).isDir());
    EXPECT_TRUE(OutsideIntact());

    EXPECT_TRUE(DeleteFolderTree(work + "/((0))/"));
    EXPECT_FALSE(Exists(work + "/((0))"));
    EXPECT_TRUE(DeleteFolderTree(work + "/"));
    EXPECT_FALSE(Exists(work));

    // The registration ended with the folder: one made again in its place by
    // anybody is not deleted.
    ASSERT_TRUE(CreateFolderPath(work + "/"));
    EXPECT_FALSE(DeleteFolderTree(work));
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(WorkFolders, WorkFolderInsideAnotherOutlivesTheOuterOnesDeletion)
{
    // The first store's folder is "TempBkp", the second's "TempBkp/((0))".
    const QString outer = m_outside.filePath("TempBkp");
    const QString inner = outer + "/((0))";
    ASSERT_TRUE(CreateFolderPath(outer + "/"));
    ASSERT_TRUE(RegisterOwnedWorkFolder(outer));
    ASSERT_TRUE(CreateFolderPath(inner + "/"));
    ASSERT_TRUE(RegisterOwnedWorkFolder(inner));
    WriteFile(outer + "/outer.Bin");
    WriteFile(inner + "/inner.Bin");

    EXPECT_FALSE(DeleteFolderTree(outer + "/"));  // released, not deleted
    EXPECT_TRUE(QFile::exists(inner + "/inner.Bin"));
    EXPECT_TRUE(DeleteFolderTree(inner + "/"));
    EXPECT_FALSE(Exists(outer));  // went with the last folder it held
    EXPECT_TRUE(OutsideIntact());

    // In the other order both go at once.
    ASSERT_TRUE(CreateFolderPath(inner + "/"));
    ASSERT_TRUE(RegisterOwnedWorkFolder(outer));
    ASSERT_TRUE(RegisterOwnedWorkFolder(inner));
    EXPECT_TRUE(DeleteFolderTree(inner));
    EXPECT_TRUE(QFileInfo(outer).isDir());
    EXPECT_TRUE(DeleteFolderTree(outer));
    EXPECT_FALSE(Exists(outer));
}

TEST_F(WorkFolders, RegisteredFolderReplacedByALinkIsNotFollowed)
{
    const QString work = m_outside.filePath("TempBkp");
    ASSERT_TRUE(CreateFolderPath(work + "/"));
    ASSERT_TRUE(RegisterOwnedWorkFolder(work));
    QTemporaryDir target;
    WriteFile(target.filePath("precious"));
    ASSERT_TRUE(QDir().rmdir(work));
    Symlink(target.path(), work);
    EXPECT_FALSE(DeleteFolderTree(work));
    EXPECT_TRUE(QFile::exists(target.filePath("precious")));
}

TEST_F(WorkFolders, VeryDeepTreeIsRemovedWithoutRecursion)
{
    ASSERT_TRUE(CreateFolderPath(m_root + "deep/"));
    int fd = ::open((m_root + "deep").toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Deeper than PATH_MAX allows to name, so only handle-based walking can reach the bottom.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    const int file = ::openat(fd, "leaf.bin", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
    EXPECT_TRUE(DeleteFolderTree(m_root + "deep/"));
    EXPECT_FALSE(Exists(m_root + "deep"));
}

TEST(GuidTempName, RegistryFormUpperCaseAndFresh)
{
    static const QRegularExpression form(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    const QString a = MakeGuidTempName();
    const QString b = MakeGuidTempName();
    EXPECT_EQ(a.size(), 38);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

// A store opened later keeps its work folder inside the first one's: the
// first store's per-item wipe leaves it, and it stays deletable as its own.
TEST(WorkFolderClearing, KeepsANestedWorkFolderOfAnotherStore)
{
    const QString outer = GetUserTempFolder() + QStringLiteral("clear-outer/");
    DeleteFolderTree(outer);
    ASSERT_TRUE(CreateFolderPath(outer + QStringLiteral("((0))/")));
    ASSERT_TRUE(RegisterOwnedWorkFolder(outer));
    ASSERT_TRUE(RegisterOwnedWorkFolder(outer + QStringLiteral("((0))")));
    QFile(outer + QStringLiteral("0x0037001F")).open(QIODevice::WriteOnly);
    QFile(outer + QStringLiteral("((0))/0x0037001F")).open(QIODevice::WriteOnly);
    CreateFolderPath(outer + QStringLiteral("sub/"));

    EXPECT_TRUE(ClearWorkFolder(outer));
    EXPECT_FALSE(QFile::exists(outer + QStringLiteral("0x0037001F")));
    EXPECT_FALSE(QFile::exists(outer + QStringLiteral("sub")));
    EXPECT_TRUE(QFile::exists(outer + QStringLiteral("((0))/0x0037001F")));
    // Both stay registered: each is deleted whole when its store goes.
    EXPECT_TRUE(DeleteFolderTree(outer + QStringLiteral("((0))")));
    EXPECT_TRUE(DeleteFolderTree(outer));
    EXPECT_FALSE(QFile::exists(outer));
}
