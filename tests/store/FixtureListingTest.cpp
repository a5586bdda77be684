// Listing every folder of the sample stores: one row or card per message node
// of the folder, at least as many as the reference reader counted items of
// each kind (a few stores keep message nodes that no contents table lists:
// free/busy data, posts of a test folder), and every row's hidden ids lead
// back to its message.
#include "FixtureStores.h"
#include "ListingTestSupport.h"
#include "ReferenceExport.h"
#include "TestPaths.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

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

// Every appointment the reference reader exported from the folder is in the
// planner with its own start and end (meeting requests and lost items the raw
// search found may come on top).
void CheckAppointmentsAgainstReader(const CPlannerCtrl& planner, const std::vector<ReaderAppointment>& reader)
{
    QStringList shown;
    for (size_t a = 0; a < planner.GetAppointmentCount(); ++a) {
        const CAppointment& appointment = *planner.GetAppointment(a);
        shown.append(LocalText(appointment.start) + QStringLiteral(" - ") + LocalText(appointment.end));
    }
    for (const ReaderAppointment& appointment : reader) {
        const QString wanted = LocalText(appointment.start) + QStringLiteral(" - ") + LocalText(appointment.end);
        EXPECT_TRUE(shown.removeOne(wanted)) << "not in the planner: " << wanted.toStdString();
    }
}

void CheckFolderListing(CListingHarness& h, const ScannedFolder& folder, const ExpectedFolder& expected, int nodes,
                        const std::vector<ReaderAppointment>& readerAppointments)
{
    SCOPED_TRACE(folder.path.toStdString());
    const bool contacts = folder.image == kContactFolderImage;
    h.planner.RemoveAllAppointments();
    h.List(folder.item, folder.image);
    if (contacts) {
        // Cards of lost or deleted contacts the raw search found follow.
        EXPECT_GE(h.cards.GetCardCount(), nodes);
        EXPECT_GE(h.cards.GetCardCount(), expected.items);
        EXPECT_EQ(h.grid.GetRowCount(), 0u);
        return;
    }
    // Rows of the NBT's message nodes; the raw search's lost or deleted
    // messages of the folder follow them.
    int existingRows = 0;
    for (size_t r = 0; r < h.grid.GetRowCount(); ++r)
        existingRows += h.grid.GetRow(r)->GetText(kListStatus) == QStringLiteral("Existing") ? 1 : 0;
    EXPECT_EQ(existingRows, nodes);
    EXPECT_GE(existingRows, expected.items);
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
        EXPECT_LE(appointment.start, appointment.end) << a;
    }
    CheckAppointmentsAgainstReader(h.planner, readerAppointments);
    CheckRowsLeadBack(h.Store(), h.grid, folder.path);
}

void CheckStoreListing(const FixtureStore& fixture)
{
    if (fixture.unreadable) {
        ExpectRefused(fixture);
        return;
    }
    SCOPED_TRACE(fixture.name.toStdString());
    auto store = std::make_unique<COstStore>(NewWorkFolder());
    if (!store->Open(fixture.path))
        return;
    QHash<QString, ExpectedFolder> expected;
    const QHash<QString, ExpectedFolder> listed = ReadExpectedKinds(fixture.path);
    for (auto it = listed.begin(); it != listed.end(); ++it)
        expected.insert(ComparableFolderPath(it.key()), it.value());
    std::vector<ReaderAppointment> exported;
    ASSERT_TRUE(ExportAppointments(fixture.path, exported)) << "pffexport could not read " << fixture.path.toStdString();
    QHash<QString, std::vector<ReaderAppointment>> readerAppointments;
    for (const ReaderAppointment& appointment : exported)
        readerAppointments[ComparableFolderPath(appointment.folderPath)].push_back(appointment);
    QHash<uint32_t, int> nodesPerFolder;
    for (const FolderRow& message : ReadNbtRowsOfType(*store, kNidTypeMessage))
        ++nodesPerFolder[message.parentNid];
    CListingHarness h(std::move(store));
    COstStore& scanned = h.Store();
    scanned.m_hRootItem = h.tree.InsertItem(QStringLiteral("store"), 9, 9);
    scanned.Scan(&h.tree, false, QString());
    int listedItems = 0;
    for (const ScannedFolder& folder : ScannedFolders(h.tree, scanned.m_hRootItem)) {
        const int index = scanned.FindFolderIndex(folder.item);
        const auto it = expected.find(ComparableFolderPath(folder.path));
        if (index < 0 || it == expected.end())
            continue;
        const auto nid = static_cast<uint32_t>(scanned.m_folders.m_nids.GetAt(static_cast<size_t>(index)));
        CheckFolderListing(h, folder, *it, nodesPerFolder.value(nid),
                           readerAppointments.value(ComparableFolderPath(folder.path)));
        readerAppointments.remove(ComparableFolderPath(folder.path));
        listedItems += it->items;
    }
    // Every item the reference found in the normal tree was in a listed folder
    // (the root folder and search folders hold none in the samples).
    int expectedItems = 0;
    for (const ExpectedFolder& folder : expected)
        expectedItems += folder.items;
    EXPECT_EQ(listedItems, expectedItems);
    for (auto it = readerAppointments.begin(); fixture.hasExpected && it != readerAppointments.end(); ++it)
        ADD_FAILURE() << it.value().size() << " appointment(s) of a folder not listed: " << it.key().toStdString();
}

class FixtureListing : public testing::TestWithParam<FixtureStore>
{
};

TEST_P(FixtureListing, FoldersListTheirItems)
{
    PinTimeZone();
    CheckStoreListing(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Samples, FixtureListing,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), FixtureTestName);

TEST(ExtraSampleListing, FoldersListTheirItems)
{
    PinTimeZone();
    for (const FixtureStore& fixture : FindExtraSampleStores())
        CheckStoreListing(fixture);
}

} // namespace
