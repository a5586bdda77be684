#include "ui/FolderTreeView.h"

#include "platform/TreeCtrl.h"

#include <QFont>
#include <QHelpEvent>
#include <QToolTip>

namespace {

constexpr int kIconMargin = 4;   // room the item view leaves around the icon
constexpr int kTextMargin = 6;

} // namespace

CFolderTreeView::CFolderTreeView(QWidget* parent) : CTreeCtrlView(parent)
{
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // A store's root reads as its file's path: cut in the middle, the file
    // name stays in view, and two stores of one folder can be told apart.
    setTextElideMode(Qt::ElideMiddle);
}

// A store's root tells its whole path as a tip.
bool CFolderTreeView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return CTreeCtrlView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && !index.parent().isValid())
        QToolTip::showText(help->globalPos(), index.data().toString(), viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

QRect CFolderTreeView::LabelRect(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    QFont font = this->font();
    const QVariant itemFont = index.data(Qt::FontRole);
    if (itemFont.isValid())
        font = itemFont.value<QFont>();
    const int textLeft = item.left() + iconSize().width() + kIconMargin;
    const int textWidth = QFontMetrics(font).horizontalAdvance(index.data().toString()) + kTextMargin;
    return QRect(textLeft, item.top(), textWidth, item.height());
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

HTREEITEM CFolderTreeView::GetSelectedItem() const
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (!Tree() || !proxy || !currentIndex().isValid())
        return nullptr;
    return Tree()->ItemFromIndex(proxy->mapToSource(currentIndex()));
}

void CFolderTreeView::SelectItem(HTREEITEM item)
{
    const auto* proxy = static_cast<const QAbstractProxyModel*>(model());
    if (Tree() && proxy)
        setCurrentIndex(proxy->mapFromSource(Tree()->IndexOf(item)));
}
