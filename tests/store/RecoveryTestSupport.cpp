/*
 * Builds a harness that scans a store into a tree the way the user interface does, then reads the
 * result back. The constructor hands the store the root tree item and the harness's own text,
 * progress, presentation, grid, card, planner and renderer objects. The store therefore keeps
 * pointers into the harness, which must outlive any scan. Scan fills the tree; Find, ChildNames
 * and TreeLines walk it by item text, and List loads a folder's messages into the grid and reads
 * back each row's subject and status.
 */
#include "RecoveryTestSupport.h"

CScanHarness::CScanHarness(std::unique_ptr<COstStore> store) : m_store(std::move(store))
{
    MakeItemGridColumns(grid);
    root = tree.InsertItem(QStringLiteral("store.pst"), 0, 0);
    m_store->m_hRootItem = root;
    m_store->m_pStepText = &stepText;
    m_store->m_pInfoText = &infoText;
    m_store->m_pDetailText = &detailText;
    m_store->m_pProgress = &progress;
    m_store->m_pPresentation = &presentation;
    m_store->m_pCardGrid = &cards;
    m_store->m_pPlanner = &planner;
    m_store->m_pRenderer = &renderer;
}

void CScanHarness::Scan(bool recoveryMode, const QString& snapshotPath)
{
    m_store->Scan(&tree, recoveryMode, snapshotPath);
}

HTREEITEM CScanHarness::Find(const QString& path) const
{
    HTREEITEM at = root;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        HTREEITEM child = tree.GetChildItem(at);
        // Names must match exactly; with duplicate sibling names the first one wins.
        while (child && tree.GetItemText(child) != name)
            child = tree.GetNextSiblingItem(child);
        if (!child)
            return nullptr;
        at = child;
    }
    return at;
}

QStringList CScanHarness::ChildNames(HTREEITEM item) const
{
    QStringList names;
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        names.append(tree.GetItemText(child));
    return names;
}

void CScanHarness::AddLines(HTREEITEM item, const QString& prefix, QStringList& lines) const
{
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        const QString line = prefix + tree.GetItemText(child);
        lines.append(line);
        // Depth first: an item's line comes before its children's, e.g. "Inbox", "Inbox/Sub", then
        // the next sibling.
        AddLines(child, line + QLatin1Char('/'), lines);
    }
}

QStringList CScanHarness::TreeLines() const
{
    QStringList lines;
    AddLines(root, QString(), lines);
    return lines;
}

std::vector<ListedRow> CScanHarness::List(HTREEITEM folder)
{
    std::vector<ListedRow> rows;
    if (!folder)
        return rows;
    m_store->LoadFolderMessages(folder, &grid, 10, 0, nullptr);
    for (size_t i = 0; i < grid.GetRowCount(); ++i)
        rows.push_back({grid.GetRow(i)->GetText(kListSubject), grid.GetRow(i)->GetText(kListStatus)});
    return rows;
}

CScannedStore OpenForScan(const CStoreImage& image)
{
    CScannedStore scanned;
    scanned.opened = OpenImage(image);
    // Ownership of the store passes to the harness; the rest of the opened result stays in
    // scanned.opened.
    scanned.harness = std::make_unique<CScanHarness>(std::move(scanned.opened.store));
    return scanned;
}
