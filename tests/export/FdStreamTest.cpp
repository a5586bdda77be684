// The large-piece GMime streams: what goes in through writes of any size
// comes back byte for byte, across the pieces' edges and their growth, and a
// write the disk refuses, or that no one wants any more, is never taken for a
// written one.
#include "export/FdStream.h"

#include "platform/WorkStop.h"
#include "platform/WrittenCopy.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

QByteArray ReadAllThrough(GMimeStream* stream)
{
    GOwned<GMimeStream> mem(g_mime_stream_mem_new());
    EXPECT_GE(g_mime_stream_write_to_stream(stream, mem.get()), 0);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

// A new file of the case of total bytes in dir, for reading and writing.
int CreateCaseFile(const QTemporaryDir& dir, qsizetype total, QByteArray* path = nullptr)
{
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("f%1").arg(total)));
    if (path)
        *path = name;
    return ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
}

TEST(FdStream, WritesOfEverySizeReadBackWhole)
{
    const qsizetype kib = 1024;
    const struct
    {
        qsizetype total;
        qsizetype step;
    } cases[] = {{0, 1}, {1, 1}, {64 * kib - 1, 4096}, {64 * kib + 1, 4096}, {1024 * kib + 3, 7 * kib + 3},
                 {3 * 1024 * kib + 5, 2 * 1024 * kib}, {5 * 1024 * kib, 4096}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        QByteArray path;
        const int fd = CreateCaseFile(dir, c.total, &path);
        ASSERT_GE(fd, 0);
        // The stream goes on from where the file's position stands.
        ASSERT_EQ(::write(fd, "HEAD", 4), 4);
        const QByteArray data = Pattern(c.total);
        {
            GOwned<GMimeStream> out = NewFdWriteStream(::dup(fd));
            for (qsizetype at = 0; at < data.size(); at += c.step) {
                const qsizetype n = std::min(c.step, data.size() - at);
                ASSERT_EQ(g_mime_stream_write(out.get(), data.constData() + at, static_cast<size_t>(n)), n);
            }
            EXPECT_EQ(g_mime_stream_flush(out.get()), 0);
        }
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4 + c.total);
        ::close(fd);

        GOwned<GMimeStream> in = NewFdReadStream(::open(path.constData(), O_RDONLY));
        ASSERT_TRUE(in);
        EXPECT_EQ(g_mime_stream_length(in.get()), 4 + c.total);
        EXPECT_EQ(ReadAllThrough(in.get()), "HEAD" + data);
        EXPECT_TRUE(g_mime_stream_eos(in.get()));
        // Read again from a place of its own, as GMime does with content.
        ASSERT_EQ(g_mime_stream_seek(in.get(), 4, GMIME_STREAM_SEEK_SET), 4);
        EXPECT_EQ(ReadAllThrough(in.get()), data);
    }
}

// On a descriptor the caller keeps, a copy of what went to the file comes
// along while it fits its limit, exactly the file's bytes; past the limit, or
// once a write fails, there is none, never part of one.
TEST(FdStream, ACopyOfTheWrittenBytesIsWholeOrNone)
{
    const qsizetype kib = 1024;
    const struct
    {
        qsizetype total;
        qsizetype limit;
        bool copied;
    } cases[] = {{0, 0, true},
                 {3 * kib, 3 * kib, true},
                 {3 * kib + 1, 3 * kib, false},
                 {64 * kib + 1, 1024 * kib, true},
                 {1024 * kib + 1, 1024 * kib, false},
                 {3 * 1024 * kib, 4 * 1024 * kib, true}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        const int fd = CreateCaseFile(dir, c.total);
        ASSERT_GE(fd, 0);
        const QByteArray data = Pattern(c.total);
        std::optional<QByteArray> copy;
        {
            GOwned<GMimeStream> out = NewFdWriteStreamOn(fd, &copy, c.limit);
            for (qsizetype at = 0; at < data.size(); at += 5000)
                ASSERT_GE(g_mime_stream_write(out.get(), data.constData() + at,
                                              static_cast<size_t>(std::min<qsizetype>(5000, data.size() - at))),
                          0);
            EXPECT_EQ(g_mime_stream_flush(out.get()), 0);
            EXPECT_EQ(g_mime_stream_tell(out.get()), c.total);
        }
        // The descriptor is still the caller's to use and close.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.total);
        EXPECT_EQ(::close(fd), 0);
        EXPECT_EQ(copy.has_value(), c.copied);
        if (copy) {
            EXPECT_EQ(*copy, data);
        }
    }

    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full: that a write the disk refuses leaves no copy is not checked";
    std::optional<QByteArray> copy;
    {
        GOwned<GMimeStream> out = NewFdWriteStreamOn(full, &copy, 1024 * kib);
        EXPECT_EQ(g_mime_stream_write(out.get(), "abc", 3), 3);
        EXPECT_EQ(g_mime_stream_flush(out.get()), -1);
    }
    EXPECT_FALSE(copy.has_value());
    ::close(full);
}

// A held stream makes no file while what is written fits its limit: the
// bytes are all in memory. The first write past the limit makes the file,
// which then holds every byte, those held before first, and nothing is
// left in memory. A file that cannot be made fails the write.
TEST(FdStream, AHeldStreamMakesItsFileOnlyPastTheLimit)
{
    const qsizetype kib = 1024;
    const struct
    {
        qsizetype total;
        qsizetype limit;
        qsizetype step;
        bool held;
    } cases[] = {{0, 0, 1, true},
                 {3 * kib, 3 * kib, 1000, true},
                 {3 * kib + 1, 3 * kib, 1000, false},
                 // Past the limit in one write, and past the stream's first piece.
                 {200 * kib, 64 * kib, 200 * kib, false},
                 {1024 * kib, 1024 * kib, 4096, true},
                 {1024 * kib + 1, 1024 * kib, 7 * kib + 3, false}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("held%1").arg(c.total)));
        int opened = 0;
        int fd = -1;
        const std::function<int()> open = [&] {
            ++opened;
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
            return fd;
        };
        const QByteArray data = Pattern(c.total);
        std::optional<QByteArray> held;
        {
            GOwned<GMimeStream> out = NewHeldWriteStream(&held, c.limit, &open);
            for (qsizetype at = 0; at < data.size(); at += c.step) {
                const qsizetype n = std::min(c.step, data.size() - at);
                ASSERT_EQ(g_mime_stream_write(out.get(), data.constData() + at, static_cast<size_t>(n)), n);
            }
            EXPECT_EQ(g_mime_stream_flush(out.get()), 0);
            EXPECT_EQ(g_mime_stream_tell(out.get()), c.total);
        }
        EXPECT_EQ(held.has_value(), c.held);
        EXPECT_EQ(opened, c.held ? 0 : 1);
        if (held) {
            EXPECT_EQ(*held, data);
            EXPECT_FALSE(QFile::exists(QFile::decodeName(path)));
        } else {
            // The descriptor stays the caller's.
            EXPECT_EQ(::close(fd), 0);
            QFile file(QFile::decodeName(path));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == data);
        }
    }

    const std::function<int()> refuse = [] { return -1; };
    std::optional<QByteArray> held;
    GOwned<GMimeStream> out = NewHeldWriteStream(&held, 2, &refuse);
    EXPECT_EQ(g_mime_stream_write(out.get(), "ab", 2), 2);
    EXPECT_EQ(g_mime_stream_write(out.get(), "c", 1), 1);
    EXPECT_EQ(g_mime_stream_flush(out.get()), -1);
    EXPECT_FALSE(held.has_value());
}

TEST(FdStream, AWriteTheDiskRefusesFailsThatWriteTheFlushAndAllLater)
{
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    GOwned<GMimeStream> small = NewFdWriteStream(full);
    // Held until the flush, which then says the bytes did not go.
    EXPECT_EQ(g_mime_stream_write(small.get(), "abc", 3), 3);
    EXPECT_EQ(g_mime_stream_flush(small.get()), -1);
    EXPECT_EQ(g_mime_stream_write(small.get(), "d", 1), -1);

    GOwned<GMimeStream> big = NewFdWriteStream(::open("/dev/full", O_WRONLY));
    const QByteArray data = Pattern(3 * 1024 * 1024);
    EXPECT_EQ(g_mime_stream_write(big.get(), data.constData(), static_cast<size_t>(data.size())), -1);
}

// A message written on a thread whose work was stopped meanwhile (a save
// run's worker, cancelled) fails however it is written, and leaves neither a
// file nor bytes held in its place; the same message is written whole once
// nothing stops it.
TEST(FdStream, AMessageWrittenAfterAStopLeavesNoFile)
{
    const GOwned<GMimeMessage> message =
        ParseMessageBytes("Subject: Big\r\n\r\n" + Pattern(3 * 1024 * 1024).toBase64() + "\r\n");
    ASSERT_TRUE(message);
    const struct
    {
        const char* how;
        bool overExisting;
        bool held;
    } cases[] = {{"new file", false, false}, {"written over", true, false}, {"held in memory", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        for (const bool stopped : {true, false}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("message.eml"));
            if (c.overExisting) {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("an older message");
            }
            std::atomic<bool> flag{stopped};
            const CWorkStop stop(flag);
            std::optional<CWrittenCopy> copy;
            if (c.held)
                copy.emplace(path, qsizetype(64 * 1024 * 1024), true);
            QString reason;
            EXPECT_EQ(WriteMimeFile(GMIME_OBJECT(message.get()), path, reason, c.overExisting), !stopped);
            EXPECT_EQ(QFile::exists(path), !stopped && !c.held);
            if (copy) {
                EXPECT_EQ(copy->m_bytes.has_value(), !stopped);
            }
        }
    }
}

} // namespace
