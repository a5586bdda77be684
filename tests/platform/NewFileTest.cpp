// Moving a finished work file to its output name: never over anything
// there, and across file systems as a complete copy.
#include "platform/NewFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace
