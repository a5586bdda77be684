#pragma once
// The form of the other-items pane: five buttons that list every folder of
// one kind (calendar, contacts, tasks, journal, notes) of all opened stores,
// the list of their paths, and a button that grows or shrinks the pane. A
// click on a listed folder selects and lists it as a tree click would.
#include "platform/Handles.h"

#include <QWidget>
#include <functional>

class CFolderPathList;
class CPellurnFolderView;
class CTreeCtrl;
class QLabel;
class QToolButton;

inline constexpr char kNoItemToDisplay[] = "\n\n\nNo item to display";

class COtherItemForm : public QWidget
{
    Q_OBJECT
public:
    // Control ids of the form.
    static constexpr int kPaneButtonId = 1066;
    static constexpr int kNoItemTextId = 1089;
    static constexpr int kListId = 1046;
    static constexpr int kCalendarId = 1034;
    static constexpr int kContactsId = 1035;
    static constexpr int kTaskId = 1036;
    static constexpr int kJournalId = 1037;
    static constexpr int kNotesId = 1064;

    explicit COtherItemForm(QWidget* parent = nullptr);

    // The main folder tree with its pane (its ready flag and its view's
    // selection) and where folder selections are posted; given by the frame
    // once the panes exist.
    void SetFolderView(CPellurnFolderView* view, QObject* messageTarget);
    // The frame's pane sizing.
    void SetPaneSizers(std::function<void()> expand, std::function<void()> collapse);

    QToolButton* GetKindButton(int id) const;
    QToolButton* GetPaneButton() const { return m_btnPane; }
    CFolderPathList* GetList() const { return m_list; }
    QLabel* GetNoItemText() const { return m_noItemText; }
    bool IsPaneExpanded() const { return m_bPaneExpanded; }

    // What the buttons and a list click do.
    void OnKindButton(int imageIndex);
    void OnPaneButton();
    void OnListClick();
    // Hides the folder list behind "No item to display", as an open does.
    void HideList() { ShowList(false); }

    // The path of a folder: each level below the store root followed by a
    // backslash (display text, never a file path).
    static QString FolderPath(const CTreeCtrl& tree, HTREEITEM item);
    // The entry shown for a folder: its own name and its store's file name,
    // which tell the entries apart where the paths all start alike; its tip
    // is the store's file and the folder's path.
    static QString FolderEntry(const CTreeCtrl& tree, HTREEITEM item);
    static QString FolderEntryTip(const CTreeCtrl& tree, HTREEITEM item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Collect(HTREEITEM parent, int imageIndex);
    void ShowList(bool show);
    void ClearList();
    void DropGoneRows();

    QToolButton* m_btnPane = nullptr;
    QLabel* m_noItemText = nullptr;
    QList<QToolButton*> m_kindButtons;
    CFolderPathList* m_list = nullptr;
    // Kept apart from the list: its events still arrive while the list is
    // being destroyed, when the list can no longer be asked for it.
    QWidget* m_listViewport = nullptr;
    CPellurnFolderView* m_pFolderView = nullptr;
    CTreeCtrl* m_pTree = nullptr;
    QObject* m_pMessageTarget = nullptr;
    QList<QIcon> m_folderImages;
    QIcon m_iconUp;
    QIcon m_iconDown;
    std::function<void()> m_expand;
    std::function<void()> m_collapse;
    bool m_bPaneExpanded = false;
    // The last button press on the list was kept from it (the tree was not
    // ready); its release is refused too.
    bool m_bPressRefused = false;
};
