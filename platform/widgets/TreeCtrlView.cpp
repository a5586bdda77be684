#include "platform/widgets/TreeCtrlView.h"

#include "platform/TreeCtrl.h"

#include <vector>

CTreeCtrlView::CTreeCtrlView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CTreeCtrlView::SetTree(CTreeCtrl* tree, const QList<QIcon>& images)
{
    if (m_tree)
        disconnect(m_tree, nullptr, this, nullptr);
    m_tree = tree;
    m_proxy.setSourceModel(tree);
    m_proxy.SetImageList(images);
    setModel(&m_proxy);
    if (!tree)
        return;
    connect(tree, &CTreeCtrl::expandStateChanged, this, &CTreeCtrlView::FollowExpandState);
    ApplyExpandStates();
}

void CTreeCtrlView::FollowExpandState(const QModelIndex& sourceIndex, bool expanded)
{
    setExpanded(m_proxy.mapFromSource(sourceIndex), expanded);
}

// Items the engine expanded before the view was attached.
void CTreeCtrlView::ApplyExpandStates()
{
    std::vector<HTREEITEM> pending;
    for (HTREEITEM item = m_tree->GetRootItem(); item; item = m_tree->GetNextSiblingItem(item))
        pending.push_back(item);
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        if (m_tree->GetItemState(item, TVIS_EXPANDED))
            setExpanded(m_proxy.mapFromSource(m_tree->IndexOf(item)), true);
        for (HTREEITEM child = m_tree->GetChildItem(item); child; child = m_tree->GetNextSiblingItem(child))
            pending.push_back(child);
    }
}
