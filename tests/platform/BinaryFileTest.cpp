#include "platform/BinaryFile.h"
#include "platform/SpillBuffer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// A work file written again keeps its inode and holds only the new bytes,
// however much longer the old ones were; a link or a FIFO at the path is
// never written through, and a new file is the user's alone.
TEST(BinaryFile, WritesOverInPlaceAndCutsTheOldTail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("EmlFile.Eml");
    const QByteArray native = path.toLocal8Bit();
    CBinaryFile file;
    ASSERT_TRUE(file.CreateOrWriteOver(path));
    const std::string longer(100000, 'x');
    ASSERT_TRUE(file.Write(longer.data(), longer.size()));
    file.Close();
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    ASSERT_TRUE(file.CreateOrWriteOver(path));
    ASSERT_TRUE(file.Write("short", 5));
    file.Close();
    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    QFile read(path);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("short"));

    const QString link = dir.filePath("planted");
    ASSERT_EQ(::symlink(path.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_FALSE(file.CreateOrWriteOver(link));
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(file.CreateOrWriteOver(fifo));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(QFileInfo(path).size(), 5);

    // Written through the descriptor by something else: cut only where the
    // old contents went beyond where the writer ended, never lengthened.
    for (const qsizetype end : {3, 5, 9}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(file.CreateOrWriteOver(path));
        const QByteArray bytes(end, 'n');
        ASSERT_EQ(::write(file.GetDescriptor(), bytes.constData(), static_cast<size_t>(end)), end);
        file.CloseAt(static_cast<uint64_t>(end));
        EXPECT_FALSE(file.IsOpen());
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), bytes);
    }
}

// A file written over whose old tail stays holds no file's bytes: a cut
// the system refuses (here the descriptor is swapped for one open only for
// reading) is reported by Close and CloseAt alike, never taken for done.
TEST(BinaryFile, ACutTheSystemRefusesIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("11comtextjj.t");
    const QByteArray native = path.toLocal8Bit();
    for (const bool at : {false, true}) {
        SCOPED_TRACE(at ? "CloseAt" : "Close");
        CBinaryFile file;
        ASSERT_TRUE(file.CreateOrWriteOver(path));
        ASSERT_TRUE(file.Write("the last item's longer bytes", 28));
        ASSERT_TRUE(at ? file.CloseAt(28) : file.Close());
        ASSERT_TRUE(file.CreateOrWriteOver(path));
        ASSERT_TRUE(file.Write("short", 5));
        const int readOnly = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(readOnly, 0);
        ASSERT_EQ(::lseek(readOnly, 5, SEEK_SET), 5);
        ASSERT_EQ(::dup2(readOnly, file.GetDescriptor()), file.GetDescriptor());
        ::close(readOnly);
        EXPECT_FALSE(at ? file.CloseAt(5) : file.Close());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(QFileInfo(path).size(), 28);
    }
}

// Bytes stay in memory up to the limit; past it all of them, those held
// before included, are in the one file, made only then; a file that cannot
// be made stops the bytes instead of dropping some silently.
TEST(SpillBuffer, HoldsSmallBytesAndSpillsWholeIntoOneFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        uint64_t limit;
        std::vector<QByteArray> pieces;
        bool spills;
        // What the bytes are said to total before they come; 0: nothing said.
        uint64_t expect = 0;
    };
    const Case cases[] = {
        {"nothing", 4, {}, false},
        {"exactly the limit", 4, {"ab", "cd"}, false},
        {"one byte over", 4, {"ab", "cde"}, true},
        {"limit zero", 0, {"a"}, true},
        {"goes on in the file", 2, {"ab", "cd", "ef"}, true},
        {"said to fit, but more come", 4, {"ab", "cde"}, true, 3},
        {"said to be past the limit", 4, {"ab"}, true, 10},
        {"said to be fewer", 4, {"abc"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".Bin");
        CSpillBuffer buffer(c.limit, [&] {
            ++made;
            return path;
        });
        if (c.expect != 0)
            buffer.Expect(c.expect);
        QByteArray all;
        for (const QByteArray& piece : c.pieces) {
            EXPECT_TRUE(buffer.Append(piece.constData(), static_cast<uint64_t>(piece.size())));
            all += piece;
        }
        EXPECT_EQ(buffer.Size(), static_cast<uint64_t>(all.size()));
        EXPECT_EQ(made, c.spills ? 1 : 0);
        EXPECT_EQ(buffer.Path(), c.spills ? path : QString());
        EXPECT_EQ(QFile::exists(path), c.spills);
        if (c.spills) {
            EXPECT_TRUE(buffer.Bytes().isEmpty());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), all);
        } else {
            EXPECT_EQ(buffer.Bytes(), all);
        }
    }

    // A name already taken (a planted file) is never written through.
    const QString taken = dir.filePath("taken.Bin");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs");
    }
    CSpillBuffer buffer(1, [&] { return taken; });
    EXPECT_TRUE(buffer.Append("a", 1));
    EXPECT_FALSE(buffer.Append("bc", 2));
    EXPECT_TRUE(buffer.Failed());
    EXPECT_FALSE(buffer.Append("d", 1));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("theirs"));
}
