/*
 * Tests how the main frame lists a folder that is clicked in its tree. The fixture builds two
 * store roots with folders and maps each tree item to a FakeFolder. It also replaces the frame's
 * m_findFolderStore and m_loadFolder hooks, so a posted WMU_FOLDER_SELECTED reaches List rather
 * than a real store. List adds rows one at a time, records each load, and calls the frame's
 * PumpMessages after every row, so clicks posted from m_duringLoad can cut a load short. Each test
 * flushes events and then reads the grid, the caption and the frame's selection fields.
 */
#include "MailTestSupport.h"
#include "UiTestSupport.h"
#include "ViewTestSupport.h"

#include "store/OstStore.h"
#include "ui/CaptionStatic.h"
#include "ui/FrameGlobals.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/FolderTreeView.h"
#include "ui/PellurnListView.h"
#include "ui/PlannerWidget.h"
#include "ui/ContactCardView.h"
#include "ui/AdvancePropertyView.h"
#include "ui/PellurnMailPreviewViewEX.h"

#include "platform/MessageBoxService.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/ItemGridView.h"

#include <gtest/gtest.h>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

namespace {

// What a folder of the stand-in stores holds.
struct FakeFolder
{
    // The frame's store lookup returns this for the folder, and List checks that the store it is
    // handed is the same one.
    COstStore* store;
    // Row i gets nid firstNid + i and bid data firstNid + 0x100 + i, so Inbox lists 0x1000 to
    // 0x1004 and its first row has bid data 0x1100.
    uint64_t firstNid;
    // Rows go into the grid one by one, each followed by a pump; cards and appointments are added
    // only if every row got in without the pump ending the load.
    int rows;
    int cards;
    int appointments;
};

// Drives the frame through its store seams with stand-in stores whose
// listing adds rows one by one and polls the frame's pump like the engine.
class FolderSelectionTest : public ::testing::Test
{
protected:
    // The frame is shown and its events flushed before the tree is filled; the hooks are set last,
    // so only clicks made by the tests go through them.
    void SetUp() override
    {
        m_frame = new CMainFrame;
        m_frame->resize(1200, 800);
        m_frame->show();
        FlushEvents();
        CTreeCtrl& tree = m_frame->GetFolderView()->GetTreeCtrl();
        // Roots use image 9, mail folders 10, Contacts 11 and Calendar 1; the image given to
        // AddFolder is the one m_loadFolder receives.
        m_rootA = tree.InsertItem("/data/a.ost", 9, 9, TVI_ROOT, TVI_SORT);
        m_inbox = AddFolder(m_rootA, "Inbox", 10, {StoreA(), 0x1000, 5, 0, 0});
        m_sent = AddFolder(m_rootA, "Sent Items", 10, {StoreA(), 0x2000, 3, 0, 0});
        m_contacts = AddFolder(m_rootA, "Contacts", 11, {StoreA(), 0x3000, 0, 4, 0});
        m_calendar = AddFolder(m_rootA, "Calendar", 1, {StoreA(), 0x4000, 2, 0, 2});
        m_rootB = tree.InsertItem("/data/b.pst", 9, 9, TVI_ROOT, TVI_SORT);
        m_other = AddFolder(m_rootB, "Other", 10, {StoreB(), 0x5000, 2, 0, 0});
        // Items with no FakeFolder, the roots among them, get nullptr; the FolderOfNoStore case
        // relies on this to list nothing.
        m_frame->m_findFolderStore = [this](HTREEITEM item) {
            return m_folders.contains(item) ? m_folders[item].store : nullptr;
        };
        m_frame->m_loadFolder = [this](COstStore& store, HTREEITEM item, CItemGrid& grid, int image) {
            List(store, item, grid, image);
        };
    }
    // The QPointer yields null if the frame is already gone, and deleting null does nothing.
    void TearDown() override { delete m_frame.data(); }

    COstStore* StoreA() { return &m_storeA; }
    COstStore* StoreB() { return &m_storeB; }

    HTREEITEM AddFolder(HTREEITEM root, const char* name, int image, FakeFolder folder)
    {
        HTREEITEM item = m_frame->GetFolderView()->GetTreeCtrl().InsertItem(name, image, image, root, TVI_SORT);
        m_folders.insert(item, folder);
        return item;
    }

    // Replays a folder's contents into the grid the frame passes in, as a loader would, and
    // records the load.
    void List(COstStore& store, HTREEITEM item, CItemGrid& grid, int image)
    {
        // The three records are pushed before any row, so a load cut short at once is still
        // counted, with m_rowsAdded holding how far it got.
        m_loads.push_back(item);
        m_listedImages.push_back(image);
        m_rowsAdded.push_back(0);
        const FakeFolder& folder = m_folders[item];
        // The store passed in must be the one the lookup hook returned for this item.
        EXPECT_EQ(&store, folder.store);
        CPellurnListView* list = m_frame->GetListView();
        for (int i = 0; i < folder.rows; ++i) {
            CItemGridRow row = grid.CreateRow();
            row.SetImage(kColIcon, 1);
            row.SetText(kColFrom, "sender");
            row.SetText(kColSubject, QString("message %1").arg(i));
            row.SetPayload(kColNid, folder.firstNid + uint64_t(i));
            row.SetPayload(kColBidData, folder.firstNid + 0x100 + uint64_t(i));
            row.SetPayload(kColBidSub, 0);
            grid.AddRow(std::move(row), false);
            ++m_rowsAdded.back();
            // The hook runs at the second row of the first load that reaches it. It is moved out
            // before the call, so clicks it posts cannot run it again in a nested load.
            if (m_duringLoad && i == 1) {
                auto hook = std::move(m_duringLoad);
                hook();
            }
            // A true result ends this load before cards or appointments are added. For example,
            // Inbox cut short at its second row leaves m_rowsAdded[0] at 2.
            if (m_frame->PumpMessages())
                return;
        }
        // Cards and appointments go to the list view's own card grid and planner, not to the grid
        // passed in.
        for (int i = 0; i < folder.cards; ++i)
            list->GetCardGrid().AddCard(QString("FILE UNDER : Card %1").arg(i));
        for (int i = 0; i < folder.appointments; ++i)
            list->GetPlanner().AddAppointment({COleDateTime(2006, 1, 2 + i, 9, 0, 0),
                                               COleDateTime(2006, 1, 2 + i, 10, 0, 0), "Meeting", kDefaultColor, false});
    }

    // The message is posted, so nothing is listed until the test flushes events.
    void ClickFolder(HTREEITEM item) { PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(item)); }

    // The nids the grid holds.
    std::vector<uint64_t> GridNids() const
    {
        // Reads the nid payload of each grid row in order.
        std::vector<uint64_t> nids;
        const CItemGrid& grid = m_frame->GetListView()->GetItemGrid();
        for (size_t i = 0; i < grid.GetRowCount(); ++i)
            nids.push_back(grid.GetRow(i)->GetPayload(kColNid));
        return nids;
    }

    QString Caption() const { return m_frame->GetListView()->GetCaption()->Text(); }

    // Never opened: the listing seam stands in for them.
    COstStore m_storeA{QString()};
    COstStore m_storeB{QString()};
    // A QPointer, so TearDown holds null rather than a dangling pointer if the frame was already
    // destroyed.
    QPointer<CMainFrame> m_frame;
    CRecordingMessageBoxService m_boxes;
    QHash<HTREEITEM, FakeFolder> m_folders;
    HTREEITEM m_rootA = nullptr, m_inbox = nullptr, m_sent = nullptr, m_contacts = nullptr, m_calendar = nullptr;
    HTREEITEM m_rootB = nullptr, m_other = nullptr;
    std::vector<HTREEITEM> m_loads;
    std::vector<int> m_listedImages;
    std::vector<int> m_rowsAdded;  // per load
    // Set by a test before the click, and left empty once List has run it.
    std::function<void()> m_duringLoad;
};

} // namespace

// A single click lists Inbox once with its tree image and selects its first row. All busy and
// loading flags are clear afterwards.
TEST_F(FolderSelectionTest, ClickListsTheFolderAndDeliversItsFirstRow)
{
    ClickFolder(m_inbox);
    FlushEvents();
    EXPECT_EQ(m_loads, std::vector<HTREEITEM>({m_inbox}));
    EXPECT_EQ(m_listedImages, std::vector<int>({10}));
    EXPECT_EQ(GridNids(), std::vector<uint64_t>({0x1000, 0x1001, 0x1002, 0x1003, 0x1004}));
    EXPECT_EQ(m_frame->GetListView()->GetGridView()->model()->rowCount(), 5);
    EXPECT_EQ(Caption(), "Inbox ( 5 )");
    EXPECT_EQ(m_frame->m_nListRowCount, 5);
    EXPECT_EQ(m_frame->m_selectedItem.nid, 0x1000u);
    EXPECT_EQ(m_frame->m_selectedItem.bidData, 0x1100u);
    EXPECT_EQ(m_frame->m_nSelectedKind, 1);
    EXPECT_EQ(m_frame->m_pSelectedStore, StoreA());
    EXPECT_EQ(m_frame->m_hSelectedFolder, m_inbox);
    EXPECT_FALSE(g_bFolderLoading);
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_FALSE(m_frame->GetListView()->IsBusy());
}

// While Inbox loads, Select File shows only the stop message and the grid's context menu is empty.
// Once the load ends, the menu offers seven entries.
TEST_F(FolderSelectionTest, CommandsAndTheSaveMenuAreRefusedWhileAFolderLoads)
{
    bool busyDuringLoad = false;
    QStringList menuDuringLoad = {"not tried"};
    CItemGridView* grid = m_frame->GetListView()->GetGridView();
    m_duringLoad = [&] {
        busyDuringLoad = m_frame->GetListView()->IsBusy() && g_bFolderLoading;
        m_frame->OnSelectFile();
        // Rows added so far are flushed so that the view has a row 0 to select.
        grid->Grid()->Flush();
        grid->SelectRow(0);
        menuDuringLoad = RightClickMenu(grid);
    };
    ClickFolder(m_inbox);
    FlushEvents();
    EXPECT_TRUE(busyDuringLoad);
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Please stop the current process."}));
    EXPECT_TRUE(menuDuringLoad.isEmpty());
    EXPECT_EQ(RightClickMenu(grid).size(), 7);
}

// Clicks that arrive while a folder loads: the table gives the folders
// clicked during the first load and the loads that follow.
struct ClickDuringLoadCase
{
    // Used as the suffix of the test's name.
    const char* name;
    std::vector<int> clicked;   // indexes into the fixture's folders
    // Indexes of the folders whose loads ran, in order.
    std::vector<int> loaded;
    int firstLoadRows;  // rows the first load added before it ended
    // Rows the grid holds once everything has settled.
    int listedRows;
};

class ClickDuringLoadTest : public FolderSelectionTest, public ::testing::WithParamInterface<ClickDuringLoadCase>
{
protected:
    // Index 3 is root A, which has no FakeFolder, so the store lookup gives nullptr for it.
    HTREEITEM Folder(int index) const
    {
        const HTREEITEM folders[] = {m_inbox, m_sent, m_other, m_rootA};
        return folders[index];
    }
};

TEST_P(ClickDuringLoadTest, NewestRequestIsListedAndNothingIsLeftHalfFilled)
{
    const ClickDuringLoadCase& c = GetParam();
    // Posts the case's clicks while Inbox is at its second row.
    m_duringLoad = [&] {
        for (int index : c.clicked)
            ClickFolder(Folder(index));
    };
    ClickFolder(m_inbox);
    FlushEvents();
    std::vector<HTREEITEM> expected;
    for (int index : c.loaded)
        expected.push_back(Folder(index));
    EXPECT_EQ(m_loads, expected);
    ASSERT_FALSE(m_rowsAdded.empty());
    EXPECT_EQ(m_rowsAdded[0], c.firstLoadRows);
    ASSERT_EQ(int(GridNids().size()), c.listedRows);
    const HTREEITEM last = expected.back();
    if (c.listedRows > 0) {
        for (uint64_t nid : GridNids())
            EXPECT_EQ(nid & ~0xFFFull, m_folders[last].firstNid);
        EXPECT_EQ(m_frame->m_selectedItem.nid, m_folders[last].firstNid);
        EXPECT_EQ(m_frame->m_pSelectedStore, m_folders[last].store);
    }
    EXPECT_EQ(m_frame->m_nListRowCount, c.listedRows);
    EXPECT_FALSE(g_bFolderLoading);
    EXPECT_FALSE(m_frame->IsBusy());
}

// AnotherFolder: Inbox stops at 2 rows and Sent lists its 3. TwoMoreFolders: only the newer click,
// Other, is listed. SameFolderAgain: no new load starts, so Inbox runs on to 5. FolderOfNoStore:
// Inbox stops and nothing is listed.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickDuringLoadTest,
    ::testing::Values(ClickDuringLoadCase{"AnotherFolder", {1}, {0, 1}, 2, 3},
                      ClickDuringLoadCase{"TwoMoreFolders", {1, 2}, {0, 2}, 2, 2},
                      ClickDuringLoadCase{"SameFolderAgain", {0}, {0}, 5, 5},
                      ClickDuringLoadCase{"FolderOfNoStore", {3}, {0}, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Contacts shows the card view at full height and counts its 4 cards in the caption, with no rows
// and no selection kind. Calendar shows the grid and planner and clears the cards. Inbox then
// hides the planner and empties it.
TEST_F(FolderSelectionTest, ContactsAndCalendarFoldersGetTheirOwnLayouts)
{
    CPellurnListView* list = m_frame->GetListView();
    ClickFolder(m_contacts);
    FlushEvents();
    EXPECT_TRUE(list->GetCardView()->isVisible());
    EXPECT_FALSE(list->GetGridView()->isVisible());
    EXPECT_TRUE(g_bListFullHeight);
    EXPECT_EQ(Caption(), "Contacts ( 4 )");
    EXPECT_EQ(m_frame->m_nListRowCount, 0);
    EXPECT_EQ(m_frame->m_nSelectedKind, -1);

    ClickFolder(m_calendar);
    FlushEvents();
    EXPECT_FALSE(g_bListFullHeight);
    EXPECT_TRUE(list->GetGridView()->isVisible());
    EXPECT_TRUE(list->GetPlannerView()->isVisible());
    EXPECT_EQ(m_frame->m_bAppointmentFolder, 1);
    EXPECT_EQ(list->GetCardGrid().GetCardCount(), 0);
    EXPECT_EQ(list->GetPlanner().GetAppointmentCount(), 2u);
    EXPECT_EQ(Caption(), "Calendar ( 2 )");

    ClickFolder(m_inbox);
    FlushEvents();
    EXPECT_FALSE(list->GetPlannerView()->isVisible());
    EXPECT_EQ(list->GetPlanner().GetAppointmentCount(), 0u);
    EXPECT_EQ(m_frame->m_bAppointmentFolder, 0);
}

// The selection keeps the store and folder that were listed, not the tree's current item, so row 3
// resolves to nid 0x1003 in store A.
TEST_F(FolderSelectionTest, RowIsRenderedAgainstTheStoreThatListedIt)
{
    ClickFolder(m_inbox);
    FlushEvents();
    // The tree's selection moves to another store's folder without listing it.
    m_frame->GetFolderView()->GetTreeView()->SelectItem(m_other);
    m_frame->GetListView()->GetGridView()->SelectRow(3);
    EXPECT_EQ(m_frame->m_selectedItem.nid, 0x1003u);
    EXPECT_EQ(m_frame->m_pSelectedStore, StoreA());
    EXPECT_EQ(m_frame->m_hSelectedFolder, m_inbox);
}

// The Advanced Properties grid belongs to the item last shown: selecting a
// folder, one with no items too, leaves nothing of it there.
TEST_F(FolderSelectionTest, SelectingAFolderClearsTheLastItemsProperties)
{
    // A folder with no rows, cards or appointments; it is clicked first to show that clearing does
    // not depend on rows arriving.
    const HTREEITEM empty = AddFolder(m_rootA, "Top of Personal Folders", 10, {StoreA(), 0x6000, 0, 0, 0});
    QTemporaryDir dir;
    // The property row's last column names this file, which OnPropertyRowChanged reads to fill the
    // hex data.
    const QString value = dir.filePath("0x0037001F");
    ASSERT_TRUE(WriteTestFile(value, "Hello"));
    CPropertyGridModel& grid = m_frame->GetPreviewTabs()->GetPropertyView()->GetModel();
    for (const HTREEITEM folder : {empty, m_inbox}) {
        grid.AddRow({"PR_SUBJECT", "0x0037001F", "Unicode string", "Hello", value});
        grid.OnPropertyRowChanged(0);
        // Precondition: the grid really holds an item's data before the click.
        ASSERT_FALSE(grid.GetHexData().isEmpty());
        ClickFolder(folder);
        FlushEvents();
        EXPECT_EQ(grid.GetRowCount(), 0u);
        EXPECT_TRUE(grid.GetHexData().isEmpty());
        EXPECT_TRUE(grid.GetText().isEmpty());
    }
}

// Lists 100000 rows, flushing and pumping after every 1000. The event queued before each pump must
// be delivered, giving 100 counts, and the view and caption must show every row.
TEST_F(FolderSelectionTest, LargeFolderListsWhileThePumpKeepsTheWindowAlive)
{
    constexpr int kRows = 100000;
    constexpr int kBatch = 1000;
    int pumpedEvents = 0;
    m_frame->m_loadFolder = [&](COstStore&, HTREEITEM, CItemGrid& grid, int) {
        CItemGridRow row = grid.CreateRow();
        row.SetText(kColFrom, "sender");
        row.SetText(kColSubject, "a subject of ordinary length");
        row.SetText(kColDateTime, "Mon 01/02/2006 10:00 AM");
        row.SetText(kColStatus, "Existing");
        for (int i = 0; i < kRows; ++i) {
            row.SetPayload(kColNid, uint64_t(i));
            // One row object is reused, and only its nid changes between adds.
            grid.AddRow(row, false);
            if ((i + 1) % kBatch == 0) {
                grid.Flush();
                QMetaObject::invokeMethod(m_frame, [&] { ++pumpedEvents; }, Qt::QueuedConnection);
                if (m_frame->PumpMessages())
                    return;
            }
        }
    };
    ClickFolder(m_inbox);
    FlushEvents();
    EXPECT_EQ(pumpedEvents, kRows / kBatch);
    CItemGridView* view = m_frame->GetListView()->GetGridView();
    EXPECT_EQ(view->model()->rowCount(), kRows);
    EXPECT_EQ(Caption(), "Inbox ( 100000 )");
    view->scrollToBottom();
    FlushEvents();
    // After scrolling to the bottom, the last visible row is within the final 100, so the view
    // really holds all rows.
    EXPECT_EQ(view->rowAt(view->viewport()->height() - 1) >= kRows - 100, true);
    EXPECT_EQ(m_frame->m_selectedItem.nid, 0u);
}
