#pragma once
// "Find Message(s)": searches the messages of the folders ticked in a copy of
// the folder tree and lists the matches; opened with a report kind it hosts
// the analysis page instead of the search fields and counts. Searches run
// inside the button handlers; the stores pump messages through the frame's
// cancel callback meanwhile, so Stop and the previews stay live.
#include "store/FindCriteria.h"
#include "store/ItemRowRef.h"

#include "platform/Handles.h"
#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class CAnalyseDlg;
class CBusyIndicator;
class CItemGridView;
class CMainFrame;
class COstStore;
class CPreviewHostDlg;
class CFolderTreeView;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

inline constexpr char kFindCaption[] = "Find Message(s)";
inline constexpr char kCheckFoldersToFindText[] = "Please check the items in folder tree to find.";
inline constexpr char kCheckFoldersToAnalyseText[] = "Please check the items in folder tree to analyse.";
inline constexpr char kEnterCriteriaText[] = "Please enter the desired search criteria";
inline constexpr char kFoundOneText[] = "Search finished, %d message found, %d unread.";
inline constexpr char kFoundManyText[] = "Search finished, %d message(s) found, %d unread.";
inline constexpr char kFoundNoneText[] = "Search finished, no message(s) found for given criteria.";
inline constexpr char kCannotCloseFindText[] =
    "You can not close this dialog untill you stop the search process or it finishes.";

// Result grid columns.
enum FindResultColumn : size_t {
    kFindColImportance = 0,
    kFindColIcon = 1,
    kFindColAttachment = 2,
    kFindColFrom = 3,
    kFindColSubject = 4,
    kFindColReceived = 5,
    kFindColFolder = 6,
    // Hidden: 1 for a Lost/Deleted message.
    kFindColLost = 7,
    kFindColNid = 8,
    kFindColBidData = 9,
    kFindColBidSub = 10,
    kFindColPath = 12,
};

class CFindMessageDlg : public QDialog
{
    Q_OBJECT
public:
    CFindMessageDlg(CMainFrame* frame, QWidget* parent);
    ~CFindMessageDlg() override;

    void SetReportKind(int kind) { m_nReportKind = kind; }
    int GetReportKind() const { return m_nReportKind; }
    // Copies the folder tree and sets the dialog up for its report kind; runs
    // once, before the dialog shows.
    void OnInitDialog();
    int DoModal();

    void OnFindNow();
    void OnStop();
    void OnNewSearch();
    // Refused (with its message) while a search runs; false then.
    bool OnClose();
    void OpenResultPreview();
    // "Save Options": the selected results in the given save format.
    void OnSaveResults(int formatCode);
    bool IsBusy() const { return m_bBusy; }
    CMainFrame* GetFrame() const { return m_pFrame; }

    CFindCriteria m_criteria;
    // The report's title and first column name, for the analysis page.
    QString m_strReportTitle;
    QString m_strReportColumn1;

    // Controls, for the frame's handlers and the tests.
    CTreeCtrl& GetTreeCtrl() { return m_tree; }
    CFolderTreeView* GetTreeView() const { return m_wndTree; }
    // "Look in" (first) beside the rest, its handle dragged by the user.
    QSplitter* GetLookInSplitter() const { return m_wndSplitter; }
    CItemGrid& GetResultGrid() { return m_grid; }
    CItemGridView* GetResultView() const { return m_wndGrid; }
    CAnalyseDlg* GetAnalysePage() const { return m_pAnalysePage; }
    QLineEdit* m_editFrom = nullptr;
    QLineEdit* m_editTo = nullptr;
    QLineEdit* m_editSubject = nullptr;
    QCheckBox* m_checkBefore = nullptr;
    QCheckBox* m_checkAfter = nullptr;
    QCheckBox* m_checkAttachments = nullptr;
    QCheckBox* m_checkFlagged = nullptr;
    QDateEdit* m_dateBefore = nullptr;
    QDateEdit* m_dateAfter = nullptr;
    QPushButton* m_btnFindNow = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnNewSearch = nullptr;
    CBusyIndicator* m_wndAnimate = nullptr;
    const QList<QPointer<CPreviewHostDlg>>& GetPreviews() const { return m_previews; }

    // Runs the result context menu at a screen point and gives the command
    // chosen (0 for none); tests answer it without a popup.
    std::function<int(const QPoint& screenPoint)> m_runContextMenu;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void SetupResultGrid();
    void CopyFolderTree();
    void RemoveQueuedRoots();
    void OnTreeClick(HTREEITEM item, bool wasChecked);
    void CollectCheckedFolders();
    bool ReadCriteria();
    void RunSearch();
    void SearchCheckedFolders();
    void ShowSearchResult();
    void OnResultContextMenu(const QPoint& screenPoint);
    void ShowResultInHost(CPreviewHostDlg& host, const QString& sourcePath);
    void LayoutControls();
    void LayoutPane();
    void FitLookIn();
    const CItemGridRow* SelectedRow() const;

    CMainFrame* m_pFrame;
    int m_nReportKind = 0;
    bool m_bBusy = false;
    bool m_bInitialised = false;
    CTreeCtrl m_tree;
    CFolderTreeView* m_wndTree = nullptr;
    QList<HTREEITEM> m_mainItems;    // main-tree item of every copied folder
    QList<HTREEITEM> m_dialogItems;  // its copy, parallel
    QList<HTREEITEM> m_checkedItems;
    CItemGrid m_grid;
    CItemGridView* m_wndGrid = nullptr;
    QSplitter* m_wndSplitter = nullptr;
    QGroupBox* m_groupLookIn = nullptr;
    // Everything beside "Look in": the criteria, the results or the
    // analysis page.
    QWidget* m_pPane = nullptr;
    bool m_bLookInSized = false;
    QGroupBox* m_groupCriteria = nullptr;
    QList<QWidget*> m_searchControls;
    CAnalyseDlg* m_pAnalysePage = nullptr;
    QList<QPointer<CPreviewHostDlg>> m_previews;
};
