#pragma once
// The folder tree pane (upper left): the one tree in which every opened store
// is a root with its folders below. The frame adds the roots and the engine
// the folders; the pane routes clicks and arrow keys to the frame.
#include "platform/Handles.h"
#include "platform/TreeCtrl.h"

#include <QList>
#include <QIcon>
#include <QPointer>
#include <QWidget>

class CCaptionStatic;
class CFolderTreeView;

// The placeholder child of a queued file that is not parsed yet.
inline constexpr char kToParseText[] = "TO PARSE";
inline constexpr char kFolderListCaption[] = "Folder List";

class CPellurnFolderView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnFolderView(QWidget* parent = nullptr);
    ~CPellurnFolderView() override;

    CTreeCtrl& GetTreeCtrl() { return m_treeCtrl; }
    CFolderTreeView* GetTreeView() const { return m_wndTree; }
    CCaptionStatic* GetCaption() const { return m_wndCaption; }
    const QList<QIcon>& GetImageList() const { return m_imageList; }

    // Where the pane's messages go; the window the pane sits in when unset.
    void SetMessageTarget(QObject* target) { m_pTarget = target; }

    // The tree keeps no check state: nothing in the program reads one.
    void SetChildChecks(HTREEITEM, bool) {}

    // Clear while a file is opened and scanned (and while an item renders).
    bool m_bReady = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClick(const QPoint& point);
    bool OnTreeKey(QEvent* event);
    void OnArrowKeyUp();
    // Removes a queued file's placeholder and asks the frame to parse it.
    bool QueueParseIfPending(HTREEITEM item);
    QObject* MessageTarget();

    CCaptionStatic* m_wndCaption = nullptr;
    CTreeCtrl m_treeCtrl;
    CFolderTreeView* m_wndTree = nullptr;
    // Kept apart from the tree: its events still arrive while the tree is
    // being destroyed, when the tree can no longer be asked for it.
    QWidget* m_treeViewport = nullptr;
    QList<QIcon> m_imageList;
    QPointer<QObject> m_pTarget;
    // The folder highlighted when the last key went down on the tree: a key
    // that moved the highlight lists the folder it moved to. A key that went
    // down elsewhere (the pointer hands the tree the focus) moved nothing.
    HTREEITEM m_hKeyDownItem = nullptr;
    bool m_bKeyDownSeen = false;
    // The last button press on the tree was kept from it (the pane was not
    // ready); its release is refused too.
    bool m_bPressRefused = false;
};
