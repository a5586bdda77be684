#pragma once
// The folder pane's tree window: a CTreeCtrlView that can say which part of
// an item a point falls on, so that a click on a folder's row lists it while
// a click on its expand button only opens or closes the branch.
#include "platform/Handles.h"
#include "platform/widgets/TreeCtrlView.h"

#include <QStyleOptionViewItem>

// Hit-test flags, as the folder pane's click handling tests them.
constexpr unsigned TVHT_NOWHERE = 0x0001;
constexpr unsigned TVHT_ONITEMICON = 0x0002;
constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
constexpr unsigned TVHT_ONITEMRIGHT = 0x0020;

class CFolderTreeView : public CTreeCtrlView
{
    Q_OBJECT
public:
    explicit CFolderTreeView(QWidget* parent = nullptr);

    // The item under a point of the viewport (null when none) and where on it.
    HTREEITEM HitTest(const QPoint& point, unsigned* flags = nullptr) const;
    // The middle of an item's text, in viewport coordinates (for tests and tips).
    QPoint LabelCenter(HTREEITEM item) const;

    // The folder shown highlighted; null when none is.
    HTREEITEM GetSelectedItem() const;
    void SelectItem(HTREEITEM item);
    // Scrolls the item to the top row, so that it and what lies below it
    // come into view.
    void ShowAtTop(HTREEITEM item);

    // Whether an item's name is cut where the tree draws it (its tip then
    // tells it whole).
    bool IsNameCut(const QModelIndex& index) const;
    // The name as the tree draws it: whole, or cut with an ellipsis (a
    // store's root in its middle, a folder at its end).
    QString ShownName(const QModelIndex& index) const;
    // The width the tree would need to show every folder name now in view
    // whole, scroll bar and frame included; store roots (file paths) are
    // left out, they keep their file name in view by themselves.
    int WidthForFolderNames() const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QRect LabelRect(const QModelIndex& index) const;
    QStyleOptionViewItem ItemOption(const QModelIndex& index, const QRect& itemRect) const;
    int NameRoom(const QStyleOptionViewItem& option) const;
    // How many pixels the name runs past the room the item view leaves for
    // it (negative: room to spare).
    int NameOverflow(const QModelIndex& index, const QRect& itemRect) const;
    QFont ItemFont(const QModelIndex& index) const;
};
