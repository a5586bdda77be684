#include "ui/FolderTreeView.h"

#include "platform/ShownText.h"
#include "platform/TreeCtrl.h"

#include <QFont>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QHelpEvent>
#include <QToolTip>

namespace {

constexpr int kIconMargin = 4;   // room the item view leaves around the icon
constexpr int kTextMargin = 6;

// A store's root is a file path, cut in the middle so that its file name
// stays in view; a folder's name is read from its start, so only its end is
// cut, and only when the pane is too narrow for it.
class CFolderNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The option an item is drawn with, for measuring it as it is drawn.
    void PrepareOption(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = index.parent().isValid() ? Qt::ElideRight : Qt::ElideMiddle;
    }
};

} // namespace

CFolderTreeView::CFolderTreeView(QWidget* parent) : CTreeCtrlView(parent)
{
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // A store's root reads as its file's path: cut in the middle, the file
    // name stays in view, and two stores of one folder can be told apart.
    // Folder names are cut at their end (the delegate).
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegate(new CFolderNameDelegate(this));
}

// A store's root tells its whole path as a tip, and so does every name the
// pane is too narrow for.
bool CFolderTreeView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return CTreeCtrlView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && (!index.parent().isValid() || IsNameCut(index)))
        QToolTip::showText(help->globalPos(), ShownLine(index.data().toString()), viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

QFont CFolderTreeView::ItemFont(const QModelIndex& index) const
{
    const QVariant itemFont = index.data(Qt::FontRole);
    return itemFont.isValid() ? itemFont.value<QFont>() : font();
}

QRect CFolderTreeView::LabelRect(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    const int textLeft = item.left() + iconSize().width() + kIconMargin;
    const int textWidth = QFontMetrics(ItemFont(index)).horizontalAdvance(index.data().toString()) + kTextMargin;
    return QRect(textLeft, item.top(), textWidth, item.height());
}

// The option the delegate draws the item with (Find's copy of the tree has a
// box before each name), so that a name is called cut exactly when the
// drawing elides it.
QStyleOptionViewItem CFolderTreeView::ItemOption(const QModelIndex& index, const QRect& itemRect) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = itemRect;
    static_cast<const CFolderNameDelegate*>(itemDelegate())->PrepareOption(&option, index);
    return option;
}

// The width the style leaves for the name's text within the item.
int CFolderTreeView::NameRoom(const QStyleOptionViewItem& option) const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).width() - 2 * margin;
}

int CFolderTreeView::NameOverflow(const QModelIndex& index, const QRect& itemRect) const
{
    const QStyleOptionViewItem option = ItemOption(index, itemRect);
    return option.fontMetrics.horizontalAdvance(option.text) - NameRoom(option);
}

QString CFolderTreeView::ShownName(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    if (!index.isValid() || item.isEmpty())
        return {};
    const QStyleOptionViewItem option = ItemOption(index, item);
    return option.fontMetrics.elidedText(option.text, option.textElideMode, NameRoom(option));
}

bool CFolderTreeView::IsNameCut(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    if (!index.isValid() || item.isEmpty())
        return false;
    return NameOverflow(index, item) > 0;
}

int CFolderTreeView::WidthForFolderNames() const
{
    int widest = 0;
    // Down the rows in view order: only the branches shown open count.
    for (QModelIndex index = model() ? model()->index(0, 0) : QModelIndex(); index.isValid();
         index = indexBelow(index)) {
        if (!index.parent().isValid())
            continue;
        const QRect item = visualRect(index);
        widest = qMax(widest, item.right() + 1 + NameOverflow(index, item) + horizontalOffset());
    }
    if (widest == 0)
        return 0;
    const int scrollBar = verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return widest + (width() - viewport()->width()) + scrollBar;
}

HTREEITEM CFolderTreeView::HitTest(const QPoint& point, unsigned* flags) const
{
    unsigned where = TVHT_NOWHERE;
    HTREEITEM found = nullptr;
    const QModelIndex index = indexAt(point);
    if (index.isValid() && Tree()) {
        found = Tree()->ItemFromIndex(static_cast<const QAbstractProxyModel*>(model())->mapToSource(index));
        const QRect item = visualRect(index);
        const QRect label = LabelRect(index);
        if (point.x() < item.left())
            where = point.x() >= item.left() - indentation() && Tree()->ItemHasChildren(found)
                ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        else if (point.x() < label.left())
            where = TVHT_ONITEMICON;
        else if (point.x() < label.right())
            where = TVHT_ONITEMLABEL;
        else
            where = TVHT_ONITEMRIGHT;
    }
    if (flags)
        *flags = where;
    return found;
}

QPoint CFolderTreeView::LabelCenter(HTREEITEM item) const
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (!Tree() || !proxy)
        return {};
    return LabelRect(proxy->mapFromSource(Tree()->IndexOf(item))).center();
}

// The tree makes its first row current, unhighlighted, whenever it gets the
// focus without one; only a highlighted folder is one the user chose.
HTREEITEM CFolderTreeView::GetSelectedItem() const
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (!Tree() || !proxy || !currentIndex().isValid() || !selectionModel()->isSelected(currentIndex()))
        return nullptr;
    return Tree()->ItemFromIndex(proxy->mapToSource(currentIndex()));
}

void CFolderTreeView::SelectItem(HTREEITEM item)
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (Tree() && proxy)
        setCurrentIndex(proxy->mapFromSource(Tree()->IndexOf(item)));
}

void CFolderTreeView::ShowAtTop(HTREEITEM item)
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (Tree() && proxy)
        scrollTo(proxy->mapFromSource(Tree()->IndexOf(item)), QAbstractItemView::PositionAtTop);
}
