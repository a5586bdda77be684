#pragma once
// The folder tree pane (upper left): the tree every opened store fills.
#include "platform/Handles.h"
#include "platform/TreeCtrl.h"

#include <QWidget>

// The placeholder child of a queued file that is not parsed yet.
inline constexpr char kToParseText[] = "TO PARSE";

class CPellurnFolderView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnFolderView(QWidget* parent = nullptr);

    CTreeCtrl& GetTreeCtrl() { return m_treeCtrl; }

    // The tree keeps no check state: nothing in the program reads one.
    void SetChildChecks(HTREEITEM, bool) {}

    // Clear while a file is opened and scanned.
    bool m_bReady = true;

private:
    CTreeCtrl m_treeCtrl;
};
