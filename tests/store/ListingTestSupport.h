#pragma once
// What a folder listing writes into, set up as the item list and the Find
// dialog set it up, plus a folder table filled directly from folder NIDs.
#include "TestMessage.h"
#include "SyntheticStores.h"

#include "platform/ContactCardGrid.h"
#include "properties/ItemRendering.h"
#include "platform/ItemGrid.h"
#include "platform/PlannerCtrl.h"
#include "platform/TreeCtrl.h"

#include <memory>

// Item list columns as the engine fills them.
enum ListColumn : size_t {
    kListImportance = 0, kListIcon = 1, kListAttachment = 2, kListFrom = 3, kListSubject = 4,
    kListNid = 6, kListDateTime = 7, kListStatus = 8, kListBidData = 9, kListBidSub = 10, kListFolder = 11,
};
enum FindColumn : size_t {
    kFindImportance = 0, kFindIcon = 1, kFindAttachment = 2, kFindFrom = 3, kFindSubject = 4, kFindReceived = 5,
    kFindFolder = 6, kFindNid = 8, kFindBidData = 9, kFindBidSub = 10, kFindPath = 12,
};

void MakeItemGridColumns(CItemGrid& grid);
void MakeFindGridColumns(CItemGrid& grid);

// Local time is pinned for tests that read date texts.
void PinTimeZone();

class CListingHarness
{
public:
    explicit CListingHarness(std::unique_ptr<COstStore> store);
    COstStore& Store() { return *m_store; }

    // Registers a folder in the store's folder table and the tree.
    HTREEITEM AddFolder(uint32_t nid, const QString& name);
    void List(HTREEITEM folder, int folderKind = 10);
    void Find(HTREEITEM folder, CFindCriteria& criteria);

    CTreeCtrl tree;
    CItemGrid grid;
    CItemGrid findGrid;
    CContactCardGrid cards;
    CPlannerCtrl planner;
    // Gives the contact cards their text, as the frame's renderer does.
    CItemRendering renderer;

private:
    std::unique_ptr<COstStore> m_store;
};

// A store with one folder (kTestFolderNid) holding the given messages, in order.
constexpr uint32_t kTestFolderNid = 0x8042;
struct CListingStore
{
    OpenedStore opened;
    std::unique_ptr<CListingHarness> harness;
    HTREEITEM folder = nullptr;
};
// Messages of a second folder (kOtherFolderNid) take NIDs after the first's.
constexpr uint32_t kOtherFolderNid = 0x8062;
CListingStore BuildListingStore(const std::vector<CTestMessage>& messages, bool ansi = false,
                                const std::vector<CTestMessage>& others = {});
