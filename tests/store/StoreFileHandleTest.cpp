// Data blocks read with their neighbourhood deliver exactly what reading
// each alone delivers, in any order and at the end of the file.
#include "store/StoreFileHandle.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(StoreFileHandle, BlocksReadNearEachOtherAreTheFileBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("store.pst"));
    constexpr uint64_t kSize = 300 * 1024 + 123;
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    CStoreFileHandle handle;
    ASSERT_TRUE(handle.Open(path));
    // Each read after the one before it: forward and backward within a
    // neighbourhood, across its ends, far away, larger than the neighbours
    // are read for, and at and past the end of the file.
    const struct
    {
        uint64_t offset;
        uint64_t length;
    } reads[] = {
        {40000, 512},         {41000, 1024},        {39000, 32},          {20000, 600},
        {40000 + 48 * 1024, 1024}, {92000, 8192},   {200000, 100},        {5000, 64},
        {0, 16},              {16, 20000},          {kSize - 700, 512},   {kSize - 100, 512},
        {kSize - 300, 300},   {kSize, 64},          {kSize - 1, 1},       {70000, 4096},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(testing::Message() << read.offset << "+" << read.length);
        std::vector<char> got(read.length, '\x5A');
        const uint64_t expected = read.offset >= kSize ? 0 : std::min(read.length, kSize - read.offset);
        ASSERT_EQ(handle.ReadBlock(read.offset, got.data(), read.length), expected);
        EXPECT_EQ(QByteArray(got.data(), static_cast<qsizetype>(expected)),
                  bytes.mid(static_cast<qsizetype>(read.offset), static_cast<qsizetype>(expected)));
    }
    // Another file under the same handle is read afresh.
    const QString other = dir.filePath(QStringLiteral("other.pst"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(64 * 1024, 'o')), 64 * 1024);
    }
    ASSERT_TRUE(handle.Open(other));
    for (const uint64_t offset : {41000u, 40000u}) {
        char got[16] = {};
        ASSERT_EQ(handle.ReadBlock(offset, got, sizeof got), 16u);
        EXPECT_EQ(QByteArray(got, sizeof got), QByteArray(16, 'o'));
    }
}

} // namespace
