#pragma once
// A QTreeView over a CTreeCtrl: icons from an image list, bold items, and
// the expansions the engine asks for.
#include "platform/widgets/ControlViewProxy.h"

#include <QTreeView>

class CTreeCtrl;

class CTreeCtrlView : public QTreeView
{
    Q_OBJECT
public:
    explicit CTreeCtrlView(QWidget* parent = nullptr);

    void SetTree(CTreeCtrl* tree, const QList<QIcon>& images);
    CTreeCtrl* Tree() const { return m_tree; }

private:
    void FollowExpandState(const QModelIndex& sourceIndex, bool expanded);
    void ApplyExpandStates();

    CTreeCtrl* m_tree = nullptr;
    CControlViewProxy m_proxy;
};
