#pragma once
// The tree control the engine fills with folders, held as a model: items
// with text, normal and selected image indexes, a bold state, an expanded
// state and a data value. A QTreeView shows it (see platform/widgets); a test
// reads it back through the same calls the engine uses.
#include "platform/Handles.h"
#include "platform/TreeNode.h"

#include <QAbstractItemModel>
#include <cstdint>
#include <unordered_set>

// Special handles: the invisible root and the insertion positions.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));

// Item states.
constexpr unsigned TVIS_BOLD = 0x0010;
constexpr unsigned TVIS_EXPANDED = 0x0020;
// Expand codes.
constexpr unsigned TVE_COLLAPSE = 0x0001;
constexpr unsigned TVE_EXPAND = 0x0002;
constexpr unsigned TVE_TOGGLE = 0x0003;
// GetNextItem codes.
constexpr unsigned TVGN_ROOT = 0x0000;
constexpr unsigned TVGN_NEXT = 0x0001;
constexpr unsigned TVGN_PREVIOUS = 0x0002;
constexpr unsigned TVGN_PARENT = 0x0003;
constexpr unsigned TVGN_CHILD = 0x0004;

class CTreeCtrl : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit CTreeCtrl(QObject* parent = nullptr);
    ~CTreeCtrl() override;

    // parent TVI_ROOT or null: a top-level item. insertAfter TVI_SORT places
    // the item among its siblings by text, compared without case, after
    // siblings of equal text; TVI_FIRST, TVI_LAST or a sibling handle place it
    // there. Null when parent is not an item of this tree.
    HTREEITEM InsertItem(const QString& text, int image, int selectedImage,
                         HTREEITEM parent = TVI_ROOT, HTREEITEM insertAfter = TVI_LAST);
    // Removes the item with its subtree; TVI_ROOT removes everything.
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();

    QString GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, const QString& text);
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);
    // Only TVIS_BOLD and TVIS_EXPANDED are kept.
    bool SetItemState(HTREEITEM item, unsigned state, unsigned stateMask);
    unsigned GetItemState(HTREEITEM item, unsigned stateMask) const;
    uintptr_t GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, uintptr_t data);
    bool Expand(HTREEITEM item, unsigned code);
    // Check boxes (a tree made with them): plain two-state boxes, each item
    // on its own; nothing checks a parent or its children automatically.
    void SetCheckBoxes(bool on);
    bool HasCheckBoxes() const { return m_bCheckBoxes; }
    bool GetCheck(HTREEITEM item) const;
    bool SetCheck(HTREEITEM item, bool checked);

    HTREEITEM GetNextItem(HTREEITEM item, unsigned code) const;
    HTREEITEM GetRootItem() const;
    // TVI_ROOT or null gives the first top-level item.
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    // Null for a top-level item.
    HTREEITEM GetParentItem(HTREEITEM item) const;
    bool ItemHasChildren(HTREEITEM item) const;
    size_t GetCount() const { return m_live.size(); }
    // True for a handle of a live item of this tree (not for TVI_ROOT).
    bool IsValidItem(HTREEITEM item) const;

    QModelIndex IndexOf(HTREEITEM item) const;
    HTREEITEM ItemFromIndex(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A view's click on a check box arrives here.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The user clicked an item's check box; wasChecked is its state before.
    void checkClicked(HTREEITEM item, bool wasChecked);
    // The engine expanded or collapsed an item; views follow.
    void expandStateChanged(const QModelIndex& index, bool expanded);

private:
    CTreeNode* NodeOf(HTREEITEM item) const;  // TVI_ROOT and null give the invisible root
    CTreeNode* LiveNode(HTREEITEM item) const;
    size_t RowOf(const CTreeNode* node) const;
    size_t InsertPosition(const CTreeNode* parent, const QString& sortKey, HTREEITEM insertAfter) const;
    size_t SortedPosition(const CTreeNode* parent, const QString& sortKey) const;
    void NoteOrderAround(CTreeNode* parent, size_t row);
    // Frees a detached subtree with an explicit stack (no recursion, so any
    // depth is fine) and forgets its handles.
    void ReleaseSubtree(std::unique_ptr<CTreeNode> top);
    void ItemChanged(CTreeNode* node);

    CTreeNode m_root;
    bool m_bCheckBoxes = false;
    std::unordered_set<const CTreeNode*> m_live;
};
