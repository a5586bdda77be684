// Find and the four analysis reports over a real store tell the same number
// of unread messages, and that number is what the messages' own read flags
// say: for a message of the normal tree as the independent reader dumps it,
// for one only the raw search found as its block holds it.
#include "FixtureStores.h"
#include "ListingTestSupport.h"
#include "ReferenceExport.h"
#include "StoreTestSupport.h"

#include "platform/LittleEndian.h"
#include "store/ItemKind.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kTagMessageClass = 0x001A001F;
constexpr uint32_t kTagMessageFlags = 0x0E070003;
constexpr uint32_t kTagIconIndex = 0x10800003;
constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint32_t kPropMessageFlags = 0x0E07;
constexpr uint32_t kPropIconIndex = 0x1080;
constexpr size_t kFindColLost = 7;

struct MessageFacts
{
    QString messageClass;
    uint32_t flags = 0;
    uint32_t iconIndex = 0;
};

MessageFacts ReaderFacts(const std::vector<ReaderValue>& values)
{
    MessageFacts facts;
    for (const ReaderValue& value : values) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(value.bytes.constData());
        if (value.tag == kTagMessageClass)
            facts.messageClass = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), value.bytes.size() / 2);
        else if (value.tag == kTagMessageFlags && value.bytes.size() >= 4)
            facts.flags = ReadLE32(bytes);
        else if (value.tag == kTagIconIndex && value.bytes.size() >= 4)
            facts.iconIndex = ReadLE32(bytes);
    }
    return facts;
}

MessageFacts StoreFacts(COstStore& store, const CItemGridRow& row)
{
    CSubnodeList subnodes;
    store.LoadSubnodeList(row.GetPayload(kFindBidSub), subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    store.ReadNodeProperties(row.GetPayload(kFindBidData), props, subnodes, blockMap);
    return {props.GetString(kPropMessageClass, false), props.GetLong(kPropMessageFlags),
            props.GetLong(kPropIconIndex)};
}

// Unread: a mail whose read flag is clear, unless its icon shows it replied
// to or forwarded.
bool IsUnread(const MessageFacts& facts)
{
    if (ItemKindFromMessageClass(facts.messageClass) != kItemKindMail || (facts.flags & 0x01))
        return false;
    return (facts.iconIndex & 0x105) != 0x105 && (facts.iconIndex & 0x106) != 0x106;
}

struct RunCounts
{
    int32_t found = 0;
    int32_t unread = 0;
};

RunCounts CountRun(CListingHarness& h, HTREEITEM folder, int kind)
{
    CFindCriteria criteria;
    criteria.m_nReportKind = kind;
    h.findGrid.RemoveAll();
    h.Store().m_nFound = 0;
    h.Store().m_nUnread = 0;
    h.Find(folder, criteria);
    return {h.Store().m_nFound, h.Store().m_nUnread};
}

} // namespace

TEST(FixtureUnread, FindAndEveryReportCountTheUnreadMessagesOfTheSample)
{
    const QString path = QStringLiteral(OST_FIXTURES_DIR) + "/pst-extractor-npm/mtnman1965@outlook.com.ost";
    QHash<uint32_t, std::vector<ReaderValue>> reader;
    ASSERT_TRUE(ExportItemValues(path, reader)) << "pffexport could not read the sample";
    auto opened = std::make_unique<COstStore>(NewWorkFolder());
    ASSERT_TRUE(opened->Open(path));
    CListingHarness h(std::move(opened));
    COstStore& store = h.Store();
    store.m_hRootItem = h.tree.InsertItem(QStringLiteral("store"), 9, 9);
    store.Scan(&h.tree, false, QString());

    int unreadInReaderTree = 0;
    int shownUnread = 0;
    for (const ScannedFolder& folder : ScannedFolders(h.tree, store.m_hRootItem)) {
        SCOPED_TRACE(folder.path.toStdString());
        const RunCounts find = CountRun(h, folder.item, kReportFind);
        int unreadByFlags = 0;
        for (size_t r = 0; r < h.findGrid.GetRowCount(); ++r) {
            const CItemGridRow& row = *h.findGrid.GetRow(r);
            const auto it = reader.constFind(static_cast<uint32_t>(row.GetPayload(kFindNid)));
            const bool inReaderTree = row.GetPayload(kFindColLost) == 0 && it != reader.constEnd();
            const bool unread = IsUnread(inReaderTree ? ReaderFacts(*it) : StoreFacts(store, row));
            unreadByFlags += unread;
            unreadInReaderTree += unread && inReaderTree;
            shownUnread += row.GetImage(kFindIcon) == 0;
        }
        EXPECT_EQ(find.unread, unreadByFlags);
        for (int kind = 1; kind <= 4; ++kind) {
            const RunCounts report = CountRun(h, folder.item, kind);
            EXPECT_EQ(report.found, find.found) << "report kind " << kind;
            EXPECT_EQ(report.unread, find.unread) << "report kind " << kind;
        }
    }
    // The sample has unread mail both in the tree the reader sees (Deleted
    // Items, Sync Issues) and among the copies only the raw search finds
    // (four in the Inbox); Find shows each with the unread icon.
    EXPECT_EQ(unreadInReaderTree, 2);
    EXPECT_EQ(shownUnread, 6);
}
