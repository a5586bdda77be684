// Moving a finished work file to its output name: never over anything
// there, and across file systems as a complete copy.
#include "platform/NewFile.h"

#include "platform/FullDisk.h"
#include "platform/NewFileFolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

dev_t DeviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

enum class Taken { No, File, DanglingLink };

// Moves a work file of work to "1.msg" in a new folder of target for each
// case: only to a free name, and complete.
void CheckMovesInto(const QTemporaryDir& work, const QString& target)
{
    const struct
    {
        const char* name;
        Taken taken;
    } cases[] = {
        {"free name", Taken::No},
        {"name taken by a file", Taken::File},
        {"name taken by a dangling link", Taken::DanglingLink},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = work.filePath(QStringLiteral("source%1").arg(n));
        const QString folder = target + QStringLiteral("/out%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString targetFile = folder + QStringLiteral("/1.msg");
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("converted item");
        }
        if (c.taken == Taken::File) {
            QFile file(targetFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("already there");
        } else if (c.taken == Taken::DanglingLink) {
            ASSERT_EQ(::symlink(QFile::encodeName(work.filePath("nowhere")).constData(),
                                QFile::encodeName(targetFile).constData()), 0);
        }
        const bool moved = MoveToNewFile(source, targetFile);
        EXPECT_EQ(moved, c.taken == Taken::No);
        if (moved) {
            EXPECT_EQ(ReadAll(targetFile), "converted item");
            EXPECT_FALSE(QFile::exists(source));
        } else {
            EXPECT_EQ(ReadAll(source), "converted item");
            if (c.taken == Taken::File)
                EXPECT_EQ(ReadAll(targetFile), "already there");
            else
                EXPECT_FALSE(QFile::exists(work.filePath("nowhere")));
        }
        // No temporary copy stays beside the target.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("1.msg")});
    }
}

TEST(NewFile, MoveToNewFileTakesOnlyAFreeName)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    CheckMovesInto(work, work.path());
}

TEST(NewFile, MoveToNewFileCrossesFileSystems)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Memory-backed, so another file system than the work folder's on most systems.
    QTemporaryDir other(QStringLiteral("/dev/shm/newfile-XXXXXX"));
    if (!other.isValid() || DeviceOf(other.path()) == DeviceOf(work.path()))
        GTEST_SKIP() << "no folder on another file system than " << work.path().toStdString()
                     << " (/dev/shm is missing or on the same one)";
    CheckMovesInto(work, other.path());
}

// Bytes written straight to a numbered output name: the first name free
// (a dangling link takes its name too and is not followed), the file
// private, nothing else left in the folder.
TEST(NewFile, WriteNewNumberedFileTakesTheFirstFreeName)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path() + QLatin1Char('/');
    QString first;
    ASSERT_TRUE(WriteNewNumberedFile("one", folder, QStringLiteral("7"), QStringLiteral(".eml"), &first));
    EXPECT_EQ(first, folder + QStringLiteral("7.eml"));
    ASSERT_EQ(::symlink(QFile::encodeName(work.filePath(QStringLiteral("nowhere"))).constData(),
                        QFile::encodeName(folder + QStringLiteral("7(1).eml")).constData()),
              0);
    QString second;
    ASSERT_TRUE(WriteNewNumberedFile("two", folder, QStringLiteral("7"), QStringLiteral(".eml"), &second));
    EXPECT_EQ(second, folder + QStringLiteral("7(2).eml"));
    EXPECT_EQ(ReadAll(first), "one");
    EXPECT_EQ(ReadAll(second), "two");
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("nowhere"))));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(second).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("7(1).eml"), QStringLiteral("7(2).eml"), QStringLiteral("7.eml")}));

    QString reason;
    EXPECT_FALSE(WriteNewNumberedFile("three", work.filePath(QStringLiteral("missing/")), QStringLiteral("1"),
                                      QStringLiteral(".eml"), nullptr, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

// A write refused part way (here by the file size limit, as a full disk
// would) fails with the destination's reason, and the file made under the
// output name for it is gone again.
TEST(NewFile, AFailedWriteLeavesNoFile)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path() + QLatin1Char('/');
    const QByteArray bytes(100, 'x');
    CNewFileFolder held;
    const struct
    {
        const char* name;
        std::function<bool(QString*)> write;
    } cases[] = {
        {"numbered", [&](QString* reason) {
             return WriteNewNumberedFile(bytes, folder, QStringLiteral("1"), QStringLiteral(".eml"), nullptr, reason);
         }},
        {"held folder", [&](QString* reason) {
             return held.WriteNumbered(folder, bytes, QStringLiteral("1"), QStringLiteral(".eml"), nullptr, reason);
         }},
        {"named", [&](QString* reason) { return WriteNewFile(folder + QStringLiteral("1.eml"), bytes, reason); }},
    };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit limited{10, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        EXPECT_FALSE(c.write(&reason));
        EXPECT_EQ(reason, kDestinationFileTooLargeText);
        EXPECT_EQ(EntriesOf(folder), QStringList());
    }
}

// A folder held open is the one named: another name is another folder, and
// once let go, a folder made anew under the old name takes the next file.
TEST(NewFile, AHeldFolderFollowsItsName)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString one = work.filePath(QStringLiteral("one/"));
    const QString two = work.filePath(QStringLiteral("two/"));
    ASSERT_TRUE(QDir().mkpath(one) && QDir().mkpath(two));
    CNewFileFolder held;
    QString path;
    ASSERT_TRUE(held.WriteNumbered(one, "a", QStringLiteral("1"), QStringLiteral(".eml"), &path));
    EXPECT_EQ(path, one + QStringLiteral("1.eml"));
    ASSERT_TRUE(held.WriteNumbered(two, "b", QStringLiteral("1"), QStringLiteral(".eml"), &path));
    EXPECT_EQ(path, two + QStringLiteral("1.eml"));
    ASSERT_TRUE(held.WriteNumbered(one, "c", QStringLiteral("1"), QStringLiteral(".eml"), &path));
    EXPECT_EQ(path, one + QStringLiteral("1(1).eml"));
    EXPECT_EQ(ReadAll(one + QStringLiteral("1(1).eml")), "c");

    held.Release();
    ASSERT_TRUE(QDir(one).removeRecursively() && QDir().mkpath(one));
    ASSERT_TRUE(held.WriteNumbered(one, "d", QStringLiteral("1"), QStringLiteral(".eml"), &path));
    EXPECT_EQ(EntriesOf(one), QStringList{QStringLiteral("1.eml")});
    EXPECT_EQ(ReadAll(one + QStringLiteral("1.eml")), "d");
}

} // namespace
