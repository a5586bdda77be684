// Disk-backed lists: append order across the file and the tail, searches,
// restartable passes, and temp files that never outlive their list.
#include "store/DiskList.h"
#include "store/RawEntryLists.h"

#include "platform/WorkFolders.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>

namespace {

uint64_t Element(uint64_t i)
{
    return i * 0x9E3779B97F4A7C15ull;
}

void Fill(CDiskList& list, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        ASSERT_TRUE(list.AppendValue(Element(i)));
}

std::vector<uint64_t> Pass(CDiskList& list)
{
    std::vector<uint64_t> values;
    list.BeginRead();
    uint64_t v = 0;
    while (list.GetNextValue(v))
        values.push_back(v);
    return values;
}

} // namespace

// Around the write buffer's edge: all in the tail, one chunk plus a tail of
// one, one chunk plus a full tail, several chunks.
TEST(DiskListTest, PassDeliversEveryElementInAppendOrder)
{
    for (uint64_t count : {0ull, 1ull, 8192ull, 8193ull, 16384ull, 40000ull}) {
        CDiskList list(8, QStringLiteral("SONListID"));
        Fill(list, count);
        const std::vector<uint64_t> values = Pass(list);
        ASSERT_EQ(values.size(), count) << count;
        for (uint64_t i = 0; i < count; ++i)
            ASSERT_EQ(values[i], Element(i)) << count << " at " << i;
        EXPECT_EQ(list.GetCount(), count);
        EXPECT_EQ(list.GetDelivered(), count);
        uint64_t v = 0;
        EXPECT_FALSE(list.GetNextValue(v)) << "stays at the end";
    }
}

TEST(DiskListTest, ShortElementsKeepTheirLowBytes)
{
    CDiskList sizes(2, QStringLiteral("SONListS"));
    CDiskList flags(1, QStringLiteral("SDNLID"));
    for (uint64_t i = 0; i < 70000; ++i) {
        sizes.AppendValue(0x10000 + i);
        flags.AppendValue(i & 1);
    }
    std::vector<uint64_t> s = Pass(sizes);
    std::vector<uint64_t> f = Pass(flags);
    ASSERT_EQ(s.size(), 70000u);
    ASSERT_EQ(f.size(), 70000u);
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[69999], (0x10000 + 69999) & 0xFFFF);
    EXPECT_EQ(f[69999], 1u);
}

TEST(DiskListTest, ContainsSeesFileAndTailWithoutDisturbingAPass)
{
    CDiskList list(8, QStringLiteral("SDNLListPID2"));
    uint64_t probe = 0;
    EXPECT_FALSE(list.Contains(&probe)) << "empty list";
    Fill(list, 8193);
    list.BeginRead();
    uint64_t first = 0;
    ASSERT_TRUE(list.GetNextValue(first));
    const uint64_t inFile = Element(17);
    const uint64_t inTail = Element(8192);
    const uint64_t absent = 12345;
    EXPECT_TRUE(list.Contains(&inFile));
    EXPECT_TRUE(list.Contains(&inTail));
    EXPECT_FALSE(list.Contains(&absent));
    uint64_t second = 0;
    ASSERT_TRUE(list.GetNextValue(second));
    EXPECT_EQ(second, Element(1)) << "the pass goes on where it was";
    list.BeginRead();
    ASSERT_TRUE(list.GetNextValue(first));
    EXPECT_EQ(first, Element(0)) << "BeginRead restarts";
}

// The file is unlinked as soon as it is made: nothing is left behind by a
// destroyed list or by a program that died.
TEST(DiskListTest, TempFileIsPrivateAndNeverLeftBehind)
{
    CDiskList list(8, QStringLiteral("SONListFO"));
    ASSERT_FALSE(list.IsFailed());
    const QString root = GetUserTempFolder();
    EXPECT_TRUE(list.GetPath().startsWith(root));
    EXPECT_FALSE(QFileInfo::exists(list.GetPath()));
    Fill(list, 20000);
    EXPECT_EQ(Pass(list).size(), 20000u);
}

TEST(DiskListTest, LongTempFolderFallsBackToTheListName)
{
    const QString shortFolder = QStringLiteral("/tmp/q");
    EXPECT_EQ(CDiskList::MakeListPath(shortFolder, QStringLiteral("SONListS")).size(), shortFolder.size() + 1 + 38);
    const QString longFolder = QStringLiteral("/") + QString(230, QLatin1Char('a')) + QStringLiteral("/");
    EXPECT_EQ(CDiskList::MakeListPath(longFolder, QStringLiteral("SONListS")), longFolder + QStringLiteral("SONListS.htw"));
}

// A folder's entries found through the parent index are those a full pass
// filters out, in the same order, across chunk edges, with each list's
// fields together; entries appended later are found too.
TEST(DiskListTest, EntriesUnderAParentAreThoseAFullPassFinds)
{
    CNodeEntryLists lists(QStringLiteral("2"));
    const auto entryAt = [](int64_t i) {
        // Parents interleave unevenly so that each has entries in every chunk.
        return CNodeEntry{i * 32 + 4, i * 4 + 8, i % 5 == 0 ? 0 : i * 4 + 10, 0x8022 + 32 * ((i * 7) % 13),
                          static_cast<uint8_t>(i & 1)};
    };
    const auto fullPass = [&lists](int64_t parent) {
        std::vector<CNodeEntry> found;
        lists.BeginRead();
        CNodeEntry e;
        while (lists.GetNext(e))
            if (e.nidParent == parent)
                found.push_back(e);
        return found;
    };
    const auto same = [](const std::vector<CNodeEntry>& a, const std::vector<CNodeEntry>& b) {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](const CNodeEntry& x, const CNodeEntry& y) {
                   return x.nid == y.nid && x.bidData == y.bidData && x.bidSub == y.bidSub
                       && x.nidParent == y.nidParent && x.found == y.found;
               });
    };
    int64_t next = 0;
    for (const int64_t count : {int64_t{0}, int64_t{100}, int64_t{20000}}) {
        for (; next < count; ++next)
            ASSERT_TRUE(lists.Append(entryAt(next)));
        for (const int64_t parent : {int64_t{0x8022}, int64_t{0x8022 + 32 * 12}, int64_t{0x9999}}) {
            std::vector<CNodeEntry> under;
            ASSERT_TRUE(lists.GetEntriesUnder(parent, under));
            EXPECT_TRUE(same(under, fullPass(parent))) << count << " entries, parent " << parent;
        }
    }
    std::vector<CNodeEntry> under;
    ASSERT_TRUE(lists.GetEntriesUnder(0x8022, under));
    EXPECT_EQ(under.size(), 20000u / 13 + 1);
}
