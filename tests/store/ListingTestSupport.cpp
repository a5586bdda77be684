/*
 * Connects a COstStore to an in-memory tree, list grid, find grid, contact cards, planner and
 * renderer, so tests can list folders and run searches without a window. The constructor creates
 * the grid columns and points the store at these controls before anything is listed. AddFolder
 * registers a tree item in the store's folder table, and List and Find then call
 * LoadFolderMessages on it. BuildListingStore builds a small image with a root folder, a
 * name-to-id map, an "Inbox" and an "Other" folder, opens it, and registers only the Inbox.
 */
#include "ListingTestSupport.h"

#include "NamedPropStreams.h"

#include <cstdlib>
#include <ctime>

void MakeItemGridColumns(CItemGrid& grid)
{
    // The captions and widths arrays run in parallel, and their order must match the column
    // indices that the kList constants address.
    const char* captions[] = {"Importance", "Icon", "Attachment", "From", "Subject", "Message Id",
                              "row position in msg table", "Date/Time", "Lost/Deleted",
                              "row position in msg ofset table", "row position in msg table", "Folder name"};
    const int widths[] = {20, 20, 20, 150, 200, 0, 0, 200, 200, 0, 0, 0};
    for (size_t i = 0; i < std::size(captions); ++i)
        grid.InsertColumn(QString::fromLatin1(captions[i]), widths[i]);
}

void MakeFindGridColumns(CItemGrid& grid)
{
    const char* captions[] = {"Importance", "Icon", "Attachment", "From", "Subject", "Received", "Folder",
                              "Message Id", "row position in msg table", "row position in msg ofset table",
                              "row position in msg table", "HTREEITEM", "PATH"};
    const int widths[] = {20, 20, 20, 200, 250, 250, 200, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(captions); ++i)
        grid.InsertColumn(QString::fromLatin1(captions[i]), widths[i]);
}

void PinTimeZone()
{
    // Eastern time with its summer rule, so UTC and local differ and change.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
}

CListingHarness::CListingHarness(std::unique_ptr<COstStore> store) : m_store(std::move(store))
{
    MakeItemGridColumns(grid);
    MakeFindGridColumns(findGrid);
    m_store->m_pTree = &tree;
    m_store->m_pCardGrid = &cards;
    m_store->m_pPlanner = &planner;
    m_store->m_pRenderer = &renderer;
    // The map the open's scan loads before anything is listed.
    m_store->LoadNamedPropMap();
}

HTREEITEM CListingHarness::AddFolder(uint32_t nid, const QString& name)
{
    const HTREEITEM item = tree.InsertItem(name, 10, 10);
    // Each of the six parallel lists gets one entry, keeping them the same length, so the folder's
    // index is its position in all of them. The parent nid and content count are left at 0.
    CFolderTable& folders = m_store->m_folders;
    folders.m_names.AddTail(name);
    folders.m_classes.AddTail(QString());
    folders.m_nids.AddTail(nid);
    folders.m_parentNids.AddTail(0);
    folders.m_contentCounts.AddTail(0);
    folders.m_treeItems.AddTail(item);
    return item;
}

void CListingHarness::List(HTREEITEM folder, int folderKind)
{
    // Find differs only in the find grid, folder kind 0, the 1 and the criteria.
    m_store->LoadFolderMessages(folder, &grid, folderKind, 0, nullptr);
}

void CListingHarness::Find(HTREEITEM folder, CFindCriteria& criteria)
{
    // The criteria take the folder's name from the tree item text before the search runs.
    criteria.m_strFolder = tree.GetItemText(folder);
    m_store->LoadFolderMessages(folder, &findGrid, 0, 1, &criteria);
}

CListingStore BuildListingStore(const std::vector<CTestMessage>& messages, bool ansi,
                                const std::vector<CTestMessage>& others)
{
    CStoreBuilderOptions options;
    options.layout = ansi ? StoreLayout::Ansi : StoreLayout::Unicode;
    CStoreBuilder builder(options);
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
    builder.AddNode(kNameToIdMapNid, 0, NameToIdMapListing({kTestPropAppointmentStart, kTestPropAppointmentEnd}));
    builder.AddNode(kTestFolderNid, kRootFolderNid,
                    FolderContent(QStringLiteral("Inbox"), static_cast<uint32_t>(messages.size()), ansi));
    for (size_t i = 0; i < messages.size(); ++i)
        builder.AddNode(MessageNid(static_cast<uint32_t>(i)), kTestFolderNid, MessageNodeContent(messages[i], ansi));
    builder.AddNode(kOtherFolderNid, kRootFolderNid,
                    FolderContent(QStringLiteral("Other"), static_cast<uint32_t>(others.size()), ansi));
    for (size_t i = 0; i < others.size(); ++i)
        builder.AddNode(MessageNid(static_cast<uint32_t>(messages.size() + i)), kOtherFolderNid,
                        MessageNodeContent(others[i], ansi));
    CListingStore result;
    result.opened = OpenImage(builder.Build());
    // The opened store moves into the harness, so tests reach it through the harness afterwards.
    result.harness = std::make_unique<CListingHarness>(std::move(result.opened.store));
    // Only the Inbox gets a tree item and a folder-table entry; "Other" exists in the image alone.
    result.folder = result.harness->AddFolder(kTestFolderNid, QStringLiteral("Inbox"));
    return result;
}
