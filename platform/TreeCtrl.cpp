/*
 * Tree model where each HTREEITEM is the address of a CTreeNode owned by its parent's children
 * list. m_live holds the address of every node in the tree, and every public call maps a handle
 * through LiveNode before touching it. A deleted, foreign or special handle (TVI_FIRST and the
 * like) is therefore rejected rather than dereferenced. Each change is wrapped in the matching
 * begin/end insert, remove or reset call, or followed by dataChanged, so attached views stay in
 * step. Each parent carries m_childrenSorted. TVI_SORT uses it to pick a search, and inserts or
 * renames that break key order clear it.
 */
#include "platform/TreeCtrl.h"

#include "platform/ControlRoles.h"

#include <algorithm>

CTreeCtrl::CTreeCtrl(QObject* parent) : QAbstractItemModel(parent)
{
}

CTreeCtrl::~CTreeCtrl()
{
    // Children are detached and freed through ReleaseSubtree so that destroying a deep tree never
    // recurses through node destructors.
    for (auto& child : m_root.m_children.TakeAll())
        ReleaseSubtree(std::move(child));
}

bool CTreeCtrl::IsValidItem(HTREEITEM item) const
{
    // Only set membership is tested, so a freed node's address is never dereferenced to check it.
    return item && m_live.count(item) != 0;
}

CTreeNode* CTreeCtrl::NodeOf(HTREEITEM item) const
{
    // The special handles are never in m_live, so as a parent anything other than null or TVI_ROOT
    // must be a live item.
    if (!item || item == TVI_ROOT)
        return const_cast<CTreeNode*>(&m_root);
    return LiveNode(item);
}

CTreeNode* CTreeCtrl::LiveNode(HTREEITEM item) const
{
    return IsValidItem(item) ? item : nullptr;
}

size_t CTreeCtrl::RowOf(const CTreeNode* node) const
{
    // Needs a node with a parent. Every inserted node gets one, and the invisible root is never
    // passed here.
    return node->m_parent->m_children.RowOf(node);
}

size_t CTreeCtrl::SortedPosition(const CTreeNode* parent, const QString& sortKey) const
{
    const CTreeSiblings& kids = parent->m_children;
    if (parent->m_childrenSorted)
        return kids.PartitionPoint([&](const CTreeNode& n) { return sortKey < n.m_sortKey; });
    // Out-of-order siblings: the first sibling that sorts after the new text.
    size_t row = 0;
    // Counts siblings from the first while their key is not greater than the new key. With keys
    // "a","c","b" and new key "b", "a" passes and "c" stops the count, giving row 1. Equal keys
    // pass, so the new item lands after them.
    for (const CTreeNode* n = kids.First(); n && !(n->m_sortKey > sortKey); n = kids.Next(n))
        ++row;
    return row;
}

size_t CTreeCtrl::InsertPosition(const CTreeNode* parent, const QString& sortKey,
                                 HTREEITEM insertAfter) const
{
    if (insertAfter == TVI_SORT)
        return SortedPosition(parent, sortKey);
    if (insertAfter == TVI_FIRST)
        return 0;
    const CTreeNode* after = LiveNode(insertAfter);
    // A stale handle, a sibling of another parent, or TVI_LAST all fall through to the end of the
    // list.
    if (after && after->m_parent == parent)
        return RowOf(after) + 1;
    return parent->m_children.Size();
}

void CTreeCtrl::NoteOrderAround(CTreeNode* parent, size_t row)
{
    const CTreeSiblings& kids = parent->m_children;
    const CTreeNode* node = kids.At(row);
    const CTreeNode* before = kids.Prev(node);
    const CTreeNode* after = kids.Next(node);
    // Only the new or renamed item's neighbours are compared. The flag is cleared here and never
    // set back except when the root is emptied.
    if ((before && before->m_sortKey > node->m_sortKey) || (after && node->m_sortKey > after->m_sortKey))
        parent->m_childrenSorted = false;
}

HTREEITEM CTreeCtrl::InsertItem(const QString& text, int image, int selectedImage,
                                HTREEITEM parent, HTREEITEM insertAfter)
{
    CTreeNode* owner = NodeOf(parent);
    if (!owner)
        return nullptr;
    auto node = std::make_unique<CTreeNode>();
    node->SetText(text);
    node->m_image = image;
    node->m_selectedImage = selectedImage;
    node->m_parent = owner;
    // The position is computed before beginInsertRows, which needs the final row.
    const size_t row = InsertPosition(owner, node->m_sortKey, insertAfter);
    CTreeNode* raw = node.get();
    beginInsertRows(owner == &m_root ? QModelIndex() : IndexOf(owner), int(row), int(row));
    owner->m_children.Insert(row, std::move(node));
    // The handle becomes live before endInsertRows, so a view reacting to the insertion can
    // already use it.
    m_live.insert(raw);
    // A TVI_SORT insert keeps sorted siblings sorted, and unsorted ones are already flagged, so no
    // check is needed.
    if (insertAfter != TVI_SORT)
        NoteOrderAround(owner, row);
    endInsertRows();
    return raw;
}

void CTreeCtrl::ReleaseSubtree(std::unique_ptr<CTreeNode> top)
{
    std::vector<std::unique_ptr<CTreeNode>> pending;
    pending.push_back(std::move(top));
    while (!pending.empty()) {
        std::unique_ptr<CTreeNode> node = std::move(pending.back());
        pending.pop_back();
        m_live.erase(node.get());
        for (auto& child : node->m_children.TakeAll())
            pending.push_back(std::move(child));
    }
}

bool CTreeCtrl::DeleteItem(HTREEITEM item)
{
    if (item == TVI_ROOT)
        return DeleteAllItems();
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    CTreeNode* owner = node->m_parent;
    const size_t row = RowOf(node);
    beginRemoveRows(owner == &m_root ? QModelIndex() : IndexOf(owner), int(row), int(row));
    // Every handle in the removed subtree leaves m_live, so later calls with any of them fail.
    ReleaseSubtree(owner->m_children.Remove(row));
    endRemoveRows();
    return true;
}

bool CTreeCtrl::DeleteAllItems()
{
    beginResetModel();
    for (auto& child : m_root.m_children.TakeAll())
        ReleaseSubtree(std::move(child));
    // An empty list is in order, so the root may use the sorted search again.
    m_root.m_childrenSorted = true;
    endResetModel();
    return true;
}

void CTreeCtrl::ItemChanged(CTreeNode* node)
{
    const QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
}

QString CTreeCtrl::GetItemText(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    return node ? node->m_text : QString();
}

bool CTreeCtrl::SetItemText(HTREEITEM item, const QString& text)
{
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    node->SetText(text);
    // A rename leaves the item at its row and only records whether the order is now broken.
    NoteOrderAround(node->m_parent, RowOf(node));
    ItemChanged(node);
    return true;
}

bool CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    const CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    image = node->m_image;
    selectedImage = node->m_selectedImage;
    return true;
}

bool CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    node->m_image = image;
    node->m_selectedImage = selectedImage;
    ItemChanged(node);
    return true;
}

bool CTreeCtrl::SetItemState(HTREEITEM item, unsigned state, unsigned stateMask)
{
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    if (stateMask & TVIS_BOLD) {
        node->m_bold = (state & TVIS_BOLD) != 0;
        ItemChanged(node);
    }
    // Only real changes signal, because Expand emits nothing when the state already matches.
    if (stateMask & TVIS_EXPANDED)
        Expand(item, (state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE);
    return true;
}

unsigned CTreeCtrl::GetItemState(HTREEITEM item, unsigned stateMask) const
{
    const CTreeNode* node = LiveNode(item);
    if (!node)
        return 0;
    const unsigned state = (node->m_bold ? TVIS_BOLD : 0u) | (node->m_expanded ? TVIS_EXPANDED : 0u);
    return state & stateMask;
}

uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    return node ? node->m_data : 0;
}

bool CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data)
{
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    node->m_data = data;
    return true;
}

bool CTreeCtrl::Expand(HTREEITEM item, unsigned code)
{
    CTreeNode* node = LiveNode(item);
    // Codes outside 1 to 3 are refused. TVE_TOGGLE on a collapsed item expands it.
    if (!node || code < TVE_COLLAPSE || code > TVE_TOGGLE)
        return false;
    const bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !node->m_expanded);
    if (node->m_expanded != expand) {
        node->m_expanded = expand;
        emit expandStateChanged(IndexOf(node), expand);
    }
    return true;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, unsigned code) const
{
    switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    default: return nullptr;
    }
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    return m_root.Child(0);
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    const CTreeNode* node = NodeOf(item);
    return node ? node->Child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    // A live node always has a parent, so no null check is needed before m_parent.
    return node ? node->m_parent->m_children.Next(node) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    if (!node)
        return nullptr;
    return node->m_parent->m_children.Prev(node);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    // Top-level items report null so callers never receive the invisible root's address.
    if (!node || node->m_parent == &m_root)
        return nullptr;
    return node->m_parent;
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    const CTreeNode* node = NodeOf(item);
    return node && !node->m_children.IsEmpty();
}

QModelIndex CTreeCtrl::IndexOf(HTREEITEM item) const
{
    CTreeNode* node = LiveNode(item);
    // The node itself is the index's internal pointer, which ItemFromIndex reads back.
    return node ? createIndex(int(RowOf(node)), 0, node) : QModelIndex();
}

HTREEITEM CTreeCtrl::ItemFromIndex(const QModelIndex& index) const
{
    // Indexes from another model are refused, since their internal pointer is not a CTreeNode.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CTreeNode*>(index.internalPointer());
}

QModelIndex CTreeCtrl::index(int row, int column, const QModelIndex& parent) const
{
    const CTreeNode* owner = parent.isValid() ? ItemFromIndex(parent) : &m_root;
    if (!owner || column != 0 || row < 0)
        return {};
    CTreeNode* child = owner->Child(size_t(row));
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex CTreeCtrl::parent(const QModelIndex& child) const
{
    const CTreeNode* node = ItemFromIndex(child);
    if (!node || node->m_parent == &m_root)
        return {};
    return createIndex(int(RowOf(node->m_parent)), 0, node->m_parent);
}

int CTreeCtrl::rowCount(const QModelIndex& parent) const
{
    // Following Qt's convention, only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const CTreeNode* owner = parent.isValid() ? ItemFromIndex(parent) : &m_root;
    return owner ? int(owner->m_children.Size()) : 0;
}

int CTreeCtrl::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant CTreeCtrl::data(const QModelIndex& index, int role) const
{
    const CTreeNode* node = ItemFromIndex(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return node->m_text;
    case ControlRole::Image: return node->m_image;
    case ControlRole::SelectedImage: return node->m_selectedImage;
    case ControlRole::Bold: return node->m_bold;
    case Qt::CheckStateRole:
        // Without check boxes the role stays empty, so views draw no box.
        if (m_bCheckBoxes)
            return node->m_checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

bool CTreeCtrl::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CTreeNode* node = LiveNode(ItemFromIndex(index));
    if (!node || role != Qt::CheckStateRole || !m_bCheckBoxes)
        return false;
    const bool wasChecked = node->m_checked;
    // Only Qt::Checked counts as checked. Any other value, partial included, unchecks the item.
    node->m_checked = value.toInt() == Qt::Checked;
    ItemChanged(node);
    // wasChecked was captured before the change so the signal reports the earlier state.
    emit checkClicked(ItemFromIndex(index), wasChecked);
    return true;
}

Qt::ItemFlags CTreeCtrl::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (m_bCheckBoxes && index.isValid())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void CTreeCtrl::SetCheckBoxes(bool on)
{
    // A reset makes views ask again for every item's flags and check state.
    beginResetModel();
    m_bCheckBoxes = on;
    endResetModel();
}

bool CTreeCtrl::GetCheck(HTREEITEM item) const
{
    const CTreeNode* node = LiveNode(item);
    return node && node->m_checked;
}

bool CTreeCtrl::SetCheck(HTREEITEM item, bool checked)
{
    CTreeNode* node = LiveNode(item);
    if (!node)
        return false;
    // Only setData emits checkClicked, so a change made here never looks like a user's click.
    // dataChanged fires only when the state really changes.
    if (node->m_checked != checked) {
        node->m_checked = checked;
        ItemChanged(node);
    }
    return true;
}
