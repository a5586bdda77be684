// The sample stores scanned in full, raw search and recovery included, and
// what we list as lost or deleted set item by item beside what the
// independent reader recovers. The two look for different things: it reads
// unallocated space, we read stale NBT slots, leaf pages no tree references
// and blocks proven by their trailers. So every real item it recovers must be
// ours too, and what only we list is named, with the reason, in a committed
// list. Its "recovered" old copies of contents tables (whose rows are
// messages of the live tree) are no items and are set aside.
#include "FixtureStores.h"
#include "RecoveryTestSupport.h"
#include "ReferenceExport.h"

#include "store/StoreIds.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <set>

namespace {

constexpr int kContactFolderKind = 11;
constexpr uint32_t kNidTypeContentsTable = 0x0E;
constexpr uint32_t kNidTypeAssociatedContentsTable = 0x10;

const QString kOursOnlyList = QStringLiteral(OST_SOURCE_DIR "/tests/store/data/recovered-by-us-only.tsv");

struct LostItem
{
    uint32_t nid = 0;
    QString subject;
    bool operator<(const LostItem& other) const
    {
        return std::tie(nid, subject) < std::tie(other.nid, other.subject);
    }
    bool operator==(const LostItem&) const = default;
};

void PrintTo(const LostItem& item, std::ostream* os)
{
    *os << "0x" << std::hex << item.nid << std::dec << " \"" << item.subject.toStdString() << '"';
}

struct Findings
{
    std::set<LostItem> lost;
    int existingRows = 0;
};

Findings ScanAndList(const QString& path)
{
    Findings found;
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(path))
        return found;
    CScanHarness h(std::move(store));
    h.Scan();
    for (const QString& folder : h.TreeLines()) {
        const HTREEITEM item = h.Find(folder);
        h.List(item);
        int lostRows = 0;
        for (size_t i = 0; i < h.grid.GetRowCount(); ++i) {
            const CItemGridRow* row = h.grid.GetRow(i);
            if (row->GetText(kListStatus) == QStringLiteral("Lost/Deleted")) {
                found.lost.insert({static_cast<uint32_t>(row->GetPayload(kListNid)), row->GetText(kListSubject)});
                ++lostRows;
            } else {
                ++found.existingRows;
            }
        }
        // A contact folder shows the same items as cards, debris left out
        // alike, and its recovered cards carry the mark.
        int image = 0, selected = 0;
        if (!h.tree.GetItemImage(item, image, selected) || image != kContactFolderKind)
            continue;
        const size_t rows = h.grid.GetRowCount();
        h.Store().LoadFolderMessages(item, &h.grid, kContactFolderKind, 0, nullptr);
        EXPECT_EQ(static_cast<size_t>(h.cards.GetCardCount()), rows) << folder.toStdString();
        int lostCards = 0;
        for (size_t r = 0; r < h.cards.GetRowCount(); ++r)
            for (int c = 0; c < CContactCardGrid::kColumnCount; ++c)
                lostCards += h.cards.IsCardLost(r, c) ? 1 : 0;
        EXPECT_EQ(lostCards, lostRows) << folder.toStdString();
    }
    EXPECT_TRUE(h.presentation.warnings.isEmpty()) << path.toStdString();
    return found;
}

// store name -> the items only we list there, from the committed list
// ("store<TAB>0xNID<TAB>subject<TAB>reason"; '#' starts a comment line).
std::map<QString, std::set<LostItem>> ReadOursOnlyList()
{
    std::map<QString, std::set<LostItem>> list;
    QFile file(kOursOnlyList);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << kOursOnlyList.toStdString();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 4) << line.toStdString();
        EXPECT_FALSE(fields.value(3).trimmed().isEmpty()) << "no reason given: " << line.toStdString();
        bool ok = false;
        const uint32_t nid = fields.value(1).toUInt(&ok, 16);
        EXPECT_TRUE(ok) << line.toStdString();
        list[fields[0]].insert({nid, fields.value(2)});
    }
    return list;
}

bool IsRealItem(const ReaderRecoveredItem& item)
{
    const uint32_t type = NidType(item.nid);
    return item.kind != QStringLiteral("folder") && type != kNidTypeContentsTable
        && type != kNidTypeAssociatedContentsTable;
}

} // namespace

TEST(FixtureRecoveryTest, WeListEveryRealItemTheReaderRecoversAndNameWhatOnlyWeList)
{
    std::vector<FixtureStore> stores = FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR));
    const size_t fixtureCount = stores.size();
    for (FixtureStore& extra : FindExtraSampleStores())
        stores.push_back(extra);
    if (stores.empty())
        GTEST_SKIP() << "no sample stores";
    const std::map<QString, std::set<LostItem>> oursOnlyList = ReadOursOnlyList();
    for (size_t k = 0; k < stores.size(); ++k) {
        const FixtureStore& store = stores[k];
        SCOPED_TRACE(store.name.toStdString());
        if (store.unreadable) {
            ExpectRefused(store);
            continue;
        }
        const Findings found = ScanAndList(store.path);
        std::vector<ReaderRecoveredItem> recovered;
        ASSERT_TRUE(ExportRecoveredItems(store.path, recovered)) << "pffexport could not be run";
        std::set<uint32_t> readerNids;
        int real = 0;
        for (const ReaderRecoveredItem& item : recovered) {
            if (!IsRealItem(item))
                continue;
            ++real;
            readerNids.insert(item.nid);
            EXPECT_TRUE(found.lost.count({item.nid, item.subject}))
                << "the reader recovers " << item.kind.toStdString() << " 0x" << std::hex << item.nid << " \""
                << item.subject.toStdString() << "\", which we do not list as Lost/Deleted";
        }
        std::set<LostItem> oursOnly;
        for (const LostItem& item : found.lost)
            if (!readerNids.count(item.nid))
                oursOnly.insert(item);
        std::printf("recovery %-50s reader recovered %3d real of %3zu | we list lost/deleted %3zu (%3zu ours only), "
                    "existing %d\n",
                    qPrintable(store.name), real, recovered.size(), found.lost.size(), oursOnly.size(),
                    found.existingRows);
        if (k < fixtureCount) {
            const auto listed = oursOnlyList.find(store.name);
            EXPECT_EQ(oursOnly, listed == oursOnlyList.end() ? std::set<LostItem>() : listed->second)
                << "items only we list must be named in " << kOursOnlyList.toStdString();
        } else {
            for (const LostItem& item : oursOnly)
                std::printf("  ours only: 0x%x \"%s\"\n", item.nid, qPrintable(item.subject));
        }
    }
}
