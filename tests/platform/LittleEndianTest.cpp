/*
 * Checks the little-endian readers, which read bytes at any alignment and, given a span and
 * offset, return 0 for a field that does not fit. Also checks CReadOnlyFile, whose reads stop at
 * the end of the file and whose Open refuses anything but a regular file and tells why.
 */
#include "platform/LittleEndian.h"
#include "platform/ReadOnlyFile.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QFile>
#include <sys/stat.h>

TEST(LittleEndian, ReadsAtAnyAlignmentAndRefusesFieldsPastTheEnd)
{
    const uint8_t bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    // Reading from offset 1 takes the lowest byte first: 0x01 then 0x02 give 0x0201.
    EXPECT_EQ(ReadLE16(bytes + 1), 0x0201u);
    EXPECT_EQ(ReadLE32(bytes + 1), 0x04030201u);
    EXPECT_EQ(ReadLE64(bytes + 1), 0x0807060504030201ull);
    std::span<const uint8_t> buf(bytes, sizeof bytes);
    EXPECT_EQ(ReadLE64(buf, 2), 0x0908070605040302ull);
    EXPECT_EQ(ReadLE64(buf, 3), 0u);   // one byte short
    EXPECT_EQ(ReadLE16(buf, 9), 0u);
    // The offset plus four would wrap past the top of uint64_t to a small number; the field is
    // still refused.
    EXPECT_EQ(ReadLE32(buf, UINT64_MAX - 1), 0u);  // no wrap-around
}

TEST(ReadOnlyFile, ShortFileOffsetPastEndAndNonRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("five.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abcde", 5);
    }
    CReadOnlyFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Size(), 5u);
    char buf[16] = {};
    // From offset 3 only two of the five bytes remain, so ReadAt returns 2 while ReadExact fails.
    EXPECT_EQ(file.ReadAt(3, buf, 16), 2u);
    EXPECT_EQ(std::string(buf, 2), "de");
    EXPECT_FALSE(file.ReadExact(3, buf, 3));
    EXPECT_EQ(file.ReadAt(100, buf, 4), 0u);

    CReadOnlyFile other;
    EXPECT_FALSE(other.Open(dir.path()));
    EXPECT_EQ(other.LastOpenError(), CReadOnlyFile::OpenError::NotRegular);
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(other.Open(fifo));  // must return at once, not block
    EXPECT_EQ(other.LastOpenError(), CReadOnlyFile::OpenError::NotRegular);
    EXPECT_FALSE(other.Open(dir.filePath("missing")));
    EXPECT_EQ(other.LastOpenError(), CReadOnlyFile::OpenError::NotFound);
}
