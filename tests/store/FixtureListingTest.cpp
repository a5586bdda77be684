// Listing every folder of the sample stores: one row or card per message node
// of the folder, at least as many as the reference reader counted items of
// each kind (a few stores keep message nodes that no contents table lists:
// free/busy data, posts of a test folder), and every row's hidden ids lead
// back to its message.
#include "FixtureStores.h"
#include "ListingTestSupport.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

constexpr uint16_t kPropContainerClass = 0x3613;
constexpr uint16_t kPropSubject = 0x0037;
constexpr int kContactFolderImage = 11;
constexpr uint32_t kNidTypeMessage = 4;

struct ExpectedFolder
{
    int items = 0;
    QHash<QString, int> kinds;  // "Appointment" -> count
};

QHash<QString, ExpectedFolder> ReadExpectedKinds(const QString& storePath)
{
    QHash<QString, ExpectedFolder> folders;
    QFile file(storePath + QStringLiteral(".expected.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return folders;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split('\t');
        if (cells.size() < 3 || cells[0] != QStringLiteral("folder"))
            continue;
        ExpectedFolder& folder = folders[cells[1]];
        folder.items = cells[2].toInt();
        for (const QString& kind : cells.value(3).split(' ', Qt::SkipEmptyParts))
            folder.kinds[kind.section('=', 0, 0)] = kind.section('=', 1).toInt();
    }
    return folders;
}

struct StoreFolder
{
    uint32_t nid;
    QString path;
    QString containerClass;
};

// The folders of the NBT with their paths and container classes.
std::vector<StoreFolder> ReadStoreFolders(COstStore& store)
{
    const std::vector<FolderRow> rows = ReadFolderRows(store);
    const QStringList paths = FolderPaths(rows);
    CInt64List nids, bidData, bidSub, parents;
    store.WalkBTrees(nids, bidData, bidSub, parents);
    std::vector<StoreFolder> folders;
    for (size_t i = 0; i < rows.size() && i < nids.GetCount(); ++i) {
        CSubnodeList subnodes;
        CPropertyList props;
        CHeapBlockMap blockMap;
        store.ReadNodeProperties(static_cast<uint64_t>(bidData.GetAt(i)), props, subnodes, blockMap);
        folders.push_back({rows[i].nid, paths[static_cast<qsizetype>(i)], props.GetString(kPropContainerClass, false)});
    }
    return folders;
}

void CheckRowsLeadBack(COstStore& store, const CItemGrid& grid, const QString& path)
{
    for (size_t r = 0; r < grid.GetRowCount(); ++r) {
        const CItemGridRow& row = *grid.GetRow(r);
        const CItemRowRef ref{row.GetPayload(kListNid), row.GetPayload(kListBidData), row.GetPayload(kListBidSub)};
        CSubnodeList subnodes;
        store.LoadSubnodeList(ref.bidSub, subnodes);
        CPropertyList props;
        CHeapBlockMap blockMap;
        store.ReadNodeProperties(ref.bidData, props, subnodes, blockMap);
        EXPECT_TRUE(row.GetText(kListSubject).endsWith(props.GetString(kPropSubject, true)))
            << path.toStdString() << " row " << r;
        EXPECT_EQ(ref.nid & 0x1F, 4u);
    }
}

void CheckFolderListing(CListingHarness& h, const StoreFolder& folder, const ExpectedFolder& expected, int nodes)
{
    SCOPED_TRACE(folder.path.toStdString());
    const bool contacts = folder.containerClass.toUpper().contains(QStringLiteral("IPF.CONTACT"));
    const HTREEITEM item = h.AddFolder(folder.nid, folder.path);
    h.planner.RemoveAllAppointments();
    h.List(item, contacts ? kContactFolderImage : 10);
    if (contacts) {
        EXPECT_EQ(h.cards.GetCardCount(), nodes);
        EXPECT_GE(h.cards.GetCardCount(), expected.items);
        EXPECT_EQ(h.grid.GetRowCount(), 0u);
        return;
    }
    EXPECT_EQ(static_cast<int>(h.grid.GetRowCount()), nodes);
    EXPECT_GE(static_cast<int>(h.grid.GetRowCount()), expected.items);
    int appointmentRows = 0;
    for (size_t r = 0; r < h.grid.GetRowCount(); ++r)
        appointmentRows += h.grid.GetRow(r)->GetImage(kListIcon) == 10 ? 1 : 0;
    const int appointments = expected.kinds.value(QStringLiteral("Appointment"))
                           + expected.kinds.value(QStringLiteral("Meeting"));
    EXPECT_EQ(static_cast<int>(h.planner.GetAppointmentCount()), appointmentRows);
    EXPECT_GE(appointmentRows, appointments);
    // Start and end come through the store's named-property map.
    for (size_t a = 0; a < h.planner.GetAppointmentCount(); ++a) {
        const CAppointment& appointment = *h.planner.GetAppointment(a);
        EXPECT_GT(appointment.start.GetYear(), 1990) << a;
        EXPECT_LE(appointment.start, appointment.end) << a;
    }
    CheckRowsLeadBack(h.Store(), h.grid, folder.path);
}

void CheckStoreListing(const FixtureStore& fixture)
{
    SCOPED_TRACE(fixture.name.toStdString());
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(fixture.path))
        return;
    store->LoadNamedPropMap();
    const QHash<QString, ExpectedFolder> expected = ReadExpectedKinds(fixture.path);
    const std::vector<StoreFolder> folders = ReadStoreFolders(*store);
    QHash<uint32_t, int> nodesPerFolder;
    for (const FolderRow& message : ReadNbtRowsOfType(*store, kNidTypeMessage))
        ++nodesPerFolder[message.parentNid];
    CListingHarness h(std::move(store));
    for (const StoreFolder& folder : folders) {
        const auto it = expected.find(folder.path);
        if (it != expected.end())
            CheckFolderListing(h, folder, *it, nodesPerFolder.value(folder.nid));
    }
}

class FixtureListing : public testing::TestWithParam<FixtureStore>
{
};

TEST_P(FixtureListing, FoldersListTheirItems)
{
    PinTimeZone();
    CheckStoreListing(GetParam());
}

std::string ListingTestName(const testing::TestParamInfo<FixtureStore>& info)
{
    std::string name;
    for (char c : info.param.name.toStdString())
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, FixtureListing,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), ListingTestName);

TEST(ExtraSampleListing, FoldersListTheirItems)
{
    PinTimeZone();
    for (const FixtureStore& fixture : FindExtraSampleStores())
        CheckStoreListing(fixture);
}

} // namespace
