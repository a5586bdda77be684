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

TEST(NewFile, MoveToNewFileTakesOnlyAFreeNameAndCrossesFileSystems)
{
    QTemporaryDir work;
    // Memory-backed, so another file system than the work folder's on most systems.
    QTemporaryDir other(QStringLiteral("/dev/shm/newfile-XXXXXX"));
    ASSERT_TRUE(work.isValid());
    const bool crossing = other.isValid() && DeviceOf(other.path()) != DeviceOf(work.path());
    enum class Taken { No, File, DanglingLink };
    struct Case
    {
        const char* name;
        bool otherFileSystem;
        Taken taken;
    };
    const Case cases[] = {
        {"same file system", false, Taken::No},
        {"another file system", true, Taken::No},
        {"name taken by a file", false, Taken::File},
        {"name taken by a file, another file system", true, Taken::File},
        {"name taken by a dangling link", false, Taken::DanglingLink},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherFileSystem && !crossing)
            continue;
        const QString source = work.filePath(QStringLiteral("source%1").arg(n));
        const QString folder = (c.otherFileSystem ? other.path() : work.path()) + QStringLiteral("/out%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/1.msg");
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("converted item");
        }
        if (c.taken == Taken::File) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("already there");
        } else if (c.taken == Taken::DanglingLink) {
            ASSERT_EQ(::symlink(QFile::encodeName(work.filePath("nowhere")).constData(),
                                QFile::encodeName(target).constData()), 0);
        }
        const bool moved = MoveToNewFile(source, target);
        EXPECT_EQ(moved, c.taken == Taken::No);
        if (moved) {
            EXPECT_EQ(ReadAll(target), "converted item");
            EXPECT_FALSE(QFile::exists(source));
        } else {
            EXPECT_EQ(ReadAll(source), "converted item");
            if (c.taken == Taken::File)
                EXPECT_EQ(ReadAll(target), "already there");
            else
                EXPECT_FALSE(QFile::exists(work.filePath("nowhere")));
        }
        // No temporary copy stays beside the target.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("1.msg")});
    }
}

} // namespace
