#include "platform/BinaryFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(BinaryFile, CreatesExclusivelyPrivateAndReportsShortReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("{GUID}.Bin");
    CBinaryFile file;
    ASSERT_TRUE(file.CreateExclusive(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(file.Write("0123456789", 10));
    EXPECT_EQ(file.GetLength(), 10u);
    ASSERT_TRUE(file.Seek(6));
    char buf[16] = {};
    EXPECT_EQ(file.Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    ASSERT_TRUE(file.Seek(8));
    EXPECT_FALSE(file.ReadExact(buf, 3));
    file.Close();
    EXPECT_FALSE(file.Write("x", 1));

    CBinaryFile again;
    EXPECT_FALSE(again.CreateExclusive(path));  // never reuses an existing file
    const QString link = dir.filePath("planted");
    ASSERT_EQ(::symlink(dir.filePath("target").toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_FALSE(again.CreateExclusive(link));
    EXPECT_FALSE(again.OpenReadWrite(link));
    ASSERT_TRUE(again.OpenRead(path));
    EXPECT_EQ(again.GetLength(), 10u);
    EXPECT_TRUE(again.SeekToEnd());
    EXPECT_EQ(again.GetPosition(), 10u);
}

TEST(BinaryFile, NonRegularFilesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    CBinaryFile file;
    EXPECT_FALSE(file.OpenRead(fifo));
    EXPECT_FALSE(file.OpenReadWrite(fifo));
    EXPECT_FALSE(file.OpenRead(dir.path()));
    EXPECT_FALSE(file.OpenRead(dir.filePath("missing")));
    EXPECT_FALSE(file.IsOpen());
}
