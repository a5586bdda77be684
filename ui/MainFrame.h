#pragma once
// The one main window: menus, toolbar, status bar, task pane, the four panes in
// their splitters, the hidden progress window, and the owner of every open
// store. Long operations run inside its message handlers and keep the window
// alive through PumpMessages.
#include "platform/CancelCallback.h"
#include "platform/Handles.h"
#include "platform/MessageMap.h"
#include "platform/Settings.h"
#include "store/ItemRowRef.h"
#include "ui/CommandIds.h"

#include <QHash>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class COstStore;
class CSaveFilters;
class CSaveRun;
class CSavingWizard;
class CBrowsePathEdit;
class CItemGrid;

class CBannerDlg;
class CDialog246;
class CDravoPropSheet;
class CFindMessageDlg;
class CUnparsedFilesDlg;
class CDravoSelectEDBFileDlg;
class CPellurnFolderView;
class CPellurnListView;
class CPellurnMailPreviewView;
class CPellurnMailPreviewViewEX;
class CItemRendering;
class PropNameCatalogue;
class CPellurnOtherItemView;
class CProgressDlg;
class CSaveSnapshotDlg;
class CTasksPane;
class QAction;
class QDialog;
class QMenu;
class QSplitter;
class QToolBar;

// One message of a Find result, by its store's source path and its ids.
struct CFoundItem
{
    QString sourcePath;
    CItemRowRef row;
    // The message's Lost/Deleted status, as the item list's row has it.
    uint8_t lost = 0;
};

// One message handed to a save: its store, its ids and its Lost/Deleted status.
struct CSaveItemRef
{
    COstStore* store = nullptr;
    CItemRowRef row;
    uint8_t lost = 0;
};

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Dispatches every waiting event (right-button presses and context menus
    // dropped) and returns the cancel flag; the stores' ScanCancelCallback.
    uint8_t PumpMessages();
    static uint8_t PumpMessagesCallback(void* frame);

    // A handler that runs a long operation holds one of these while it runs. With
    // busy set, new commands are refused until the outermost busy scope ends; a
    // close confirmed meanwhile happens when the outermost scope ends.
    class CHandlerScope
    {
    public:
        CHandlerScope(CMainFrame& frame, bool busy);
        ~CHandlerScope();
        CHandlerScope(const CHandlerScope&) = delete;
        CHandlerScope& operator=(const CHandlerScope&) = delete;

    private:
        CMainFrame& m_frame;
        bool m_bBusy;
    };

    // Read by the per-message dispatcher and the item composer; never set.
    uint8_t GetEngineFlag() const { return m_bSaveSelection; }

    bool IsBusy() const { return m_nBusyDepth > 0; }
    bool IsHandlerRunning() const { return m_nHandlerDepth > 0; }
    // An item's work runs beside the window's thread, which serves the
    // window's events meanwhile (RunItemWorkBeside).
    bool IsShowingItem() const { return m_bRendering; }
    // No open may start inside a running open, snapshot load, folder load or
    // save: their handlers pump messages, so a command or click can arrive
    // in the middle.
    bool OpenMustWait() const;

    // Pane sizes, in client pixels.
    void ExpandOtherItemsPane();
    void CollapseOtherItemsPane();
    void SetCalendarLayout();
    void SetNormalLayout();

    // Commands (menu, toolbar, task pane and keyboard) by id.
    void OnCommand(int id);
    QAction* FindCommand(int id) const;

    // Message handlers.
    LRESULT OnStartWizard(WPARAM, LPARAM);
    LRESULT OnParseQueuedFile(WPARAM, LPARAM);
    LRESULT OnParseFinished(WPARAM, LPARAM);
    LRESULT OnCancelRequest(WPARAM = 0, LPARAM = 0);
    LRESULT OnFolderSelected(WPARAM, LPARAM);
    LRESULT OnItemSelected(WPARAM, LPARAM);
    LRESULT OnHelpContext(WPARAM, LPARAM);
    // The conversion engine's reports (lParam: a COPYDATASTRUCT).
    LRESULT OnCopyData(WPARAM, LPARAM);

    // Folder and item selection.
    void LoadFolderItems(HTREEITEM item);
    // The first open store whose folders hold the tree item; null for none.
    COstStore* FindFolderStore(HTREEITEM item) const;
    void SetPreviewHeader(const QString& from, const QString& subject, int kind, const QString& date);
    // Points the preview of the open store with that source path at view (on
    // set) or back at view (on clear); previous receives the view it had.
    void RedirectStorePreview(uint8_t on, CPellurnMailPreviewView* view, CPellurnMailPreviewView** previous,
                              const QString& sourcePath);
    // Saves the given Find results in a "Save as" format.
    void SaveFoundItems(int formatCode, const QList<CFoundItem>& items);
    // File > Save (32860) and 57603: the folder selected in the folder tree
    // with all below it, through the saving wizard.
    void OnFileSave();
    // The "Save as" entries: the wizard opens on the format's row and only
    // the given messages are saved.
    void SaveItemRows(int formatCode, const QList<CSaveItemRef>& items);
    // Opens one file: a new root in the folder tree, a new store scanned into
    // it with the progress window shown. Always true; a file that cannot be
    // opened leaves neither root nor store behind.
    bool OpenAndScanStore(const QString& sourcePath, const QString& workFolder, int scanMode,
                          bool fromSnapshot, const QString& snapshotPath);

    void OnSelectFile();
    void OnFindMessage();
    void OnReportTask(int id);
    void OnSaveSnapshot();
    void OnLoadSnapshot();
    void OnSoftwareHelp();
    void OnAbout();
    void OnAdvancedSettings();
    void OnAdvanceScanSettings();
    void OnViewStatusBar();
    void UpdateStatusBarCheck();
    void OnViewTaskBar();
    void OnApplicationLook(int id);

    CPellurnFolderView* GetFolderView() const { return m_pFolderView; }
    CPellurnOtherItemView* GetOtherItemView() const { return m_pOtherItemView; }
    CPellurnListView* GetListView() const { return m_pListView; }
    CPellurnMailPreviewView* GetPreviewView() const { return m_pPreviewView; }
    CPellurnMailPreviewViewEX* GetPreviewTabs() const { return m_pPreviewTabs; }
    // The work folder of the store that rendered the selected item; empty
    // when there is none.
    QString GetSelectedStoreWorkFolder() const;
    CProgressDlg* GetProgressDlg() const { return m_pProgressDlg; }
    CBannerDlg* GetBannerDlg() const { return m_pBannerDlg; }
    QToolBar* GetToolBar() const { return m_wndToolBar; }
    CTasksPane* GetTaskPane() const { return m_wndTaskPane; }
    QSplitter* GetSplitMain() const { return m_wndSplitMain; }
    QSplitter* GetSplitLeft() const { return m_wndSplitLeft; }
    QSplitter* GetSplitRight() const { return m_wndSplitRight; }

    // The frame's state that other parts of the program share.
    QList<COstStore*> m_openStores;  // owned; deleted with the frame
    QList<HTREEITEM> m_queuedRoots;                   // tree items of files not yet parsed
    QStringList m_queuedWorkBases;
    uint8_t m_bSnapshot4K = 0;
    int m_nSnapshotSkipWalk = 0;
    int m_nSnapshotAnsi = 0;
    int m_nListRowCount = 0;
    uint8_t m_bAppointmentFolder = 0;
    int m_nAppLook = ID_LOOK_OFFICE_2007_BLACK;
    QString m_strHeaderDate;
    QString m_strSourcePath;
    QString m_strStmPath;
    uint8_t m_bCheck[5] = {};  // the five advanced settings
    uint8_t m_bCloseRequested = 0;
    COstStore* m_pSavingStore = nullptr;
    // The running save, which takes the engine's reports, and the wizard's
    // filter records it tests items against; null outside a run.
    CSaveRun* m_pSaveRun = nullptr;
    const CSaveFilters* m_pSaveFilters = nullptr;
    uint8_t m_bCancel = 0;
    // When the engine's cancel poll last dispatched the waiting events.
    QElapsedTimer m_pumpClock;
    static constexpr qint64 kPumpIntervalMs = 15;
    QStringList m_saveReportNames;
    QStringList m_saveReportTexts;
    uint8_t m_bOtherItemsCollapsed = 1;
    uint8_t m_bAdvanceScan = 0;
    uint8_t m_bFindRedirect = 0;
    CPellurnMailPreviewView* m_pFindView = nullptr;
    COstStore* m_pFindStore = nullptr;
    uint8_t m_bSaveSelection = 0;
    int m_nReportKind = 0;
    // The running report task's title and first column (kept in the
    // application object too).
    QString m_strReportTitle;
    QString m_strReportColumn1;

    // The store and folder that filled the item list: a selected row belongs
    // to them, whatever the folder tree's selection shows meanwhile.
    COstStore* m_pListedStore = nullptr;
    HTREEITEM m_hListedFolder = nullptr;
    // The last row delivered by WMU_ITEM_SELECTED, with its store and folder.
    CItemRowRef m_selectedItem;
    int m_nSelectedKind = -1;
    COstStore* m_pSelectedStore = nullptr;
    HTREEITEM m_hSelectedFolder = nullptr;

    // Stand-ins for the owner lookup over m_openStores and for the store's
    // listing, for tests that drive the frame with stores of their own; unset,
    // the frame searches its open stores and lets the owner fill the list.
    std::function<COstStore*(HTREEITEM item)> m_findFolderStore;
    std::function<void(COstStore& store, HTREEITEM item, CItemGrid& grid, int folderImage)> m_loadFolder;
    // Runs the Select File wizard and gives its DoModal code; tests replace it
    // to drive the pages without a modal loop.
    std::function<int(CDravoPropSheet& sheet)> m_runSelectFileWizard;
    // Run the Save Snapshot dialog (its DoModal code) and the Load Snapshot
    // file chooser (the chosen path becomes the edit's text); tests replace
    // them to answer without a modal loop.
    std::function<int(CSaveSnapshotDlg& dialog)> m_runSaveSnapshotDlg;
    std::function<void(CBrowsePathEdit& edit)> m_runBrowseForFile;
    // Run the unparsed-files question and the Find dialog (their DoModal
    // codes); tests replace them to drive the dialogs without a modal loop.
    std::function<int(CUnparsedFilesDlg& dialog)> m_runUnparsedFilesDlg;
    std::function<int(CFindMessageDlg& dialog)> m_runFindDlg;
    // Runs About, Settings and Advance Settings (their DoModal codes); tests
    // replace it to read and answer them without a modal loop.
    std::function<int(QDialog& dialog)> m_runSmallDialog;
    // Runs the saving wizard (true on Finish); tests replace it to answer the
    // pages without a modal loop.
    std::function<bool(CSavingWizard& wizard)> m_runSavingWizard;
    // The Find dialog while it is open.
    CFindMessageDlg* m_pFindDlg = nullptr;

protected:
    bool event(QEvent* event) override;
    // Tab and Shift+Tab go from pane to pane, whatever control holds the focus.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMessageMap();
    void CreateMenuBar();
    void CreateToolBar();
    void CreateShortcuts();
    void CreateTaskPane();
    void CreateClient();
    void ReadAdvancedSettings();
    void OnSize();
    void ApplyInitialLayout(int clientHeight);
    void FitFolderColumn();
    void SetRow0Height(QSplitter* splitter, int height);
    // Where Tab stops, in order: the area that counts as the stop and the
    // control that takes the focus there.
    QList<std::pair<QWidget*, QWidget*>> PaneStops() const;
    int ClientHeight() const;
    QAction* AddCommand(QMenu* menu, int id, const QString& text);
    void CloseConfirmed();
    // Yes to the close question asked without waiting.
    void OnCloseAnswered();
    void LeaveHandler(bool busy);
    // Runs About, Settings or Advance Settings (owned from here on), then
    // done with its result code; see the definition for a running operation.
    void RunSmallDialog(QDialog* dialog, const std::function<void(int)>& done);

    // Open and scan steps.
    void OpenChosenFile(const CDravoSelectEDBFileDlg& page, int scanMode);
    void QueueChosenFiles(const QStringList& files, const QString& workBase);
    QString QueuedWorkBase(HTREEITEM root) const;
    void RestoreQueuedPlaceholder(HTREEITEM root);
    void ResetListForOpen();
    void ShowOpenRunning();
    COstStore* CreateLinkedStore(const QString& workFolder, HTREEITEM root);
    bool OpenStoreFile(COstStore& store, const QString& sourcePath, bool fromSnapshot, int scanMode);
    bool ScanOpenedStore(COstStore& store, HTREEITEM root, bool fromSnapshot, int scanMode,
                         const QString& snapshotPath);
    void ScanStore(COstStore& store, bool recovery, const QString& snapshotPath);
    void RemoveStore(COstStore* store, HTREEITEM root);
    // The store fills the list view's grid, cards and planner, pumping meanwhile.
    void ListFolder(COstStore& store, HTREEITEM item, int folderImage);
    void ResetPreviewForLoad();
    // No row is selected any more: its store's work folder is nobody's.
    void ForgetSelectedItem();
    // The selected row's render into the preview of the store's choice.
    void RenderItem(COstStore& store, const CItemRowRef& row, int kind);
    // The item renderer's work that touches no widget (CItemRendering::
    // CViewerWorkRunner), done beside the window's thread while this one
    // serves the window's events; false when a newer row was chosen or the
    // window is to close meanwhile, and the item is not to be shown.
    bool RunItemWorkBeside(COstStore& store, const std::function<void()>& work);
    // What the preview and the property grid show of the item before the
    // one being rendered: files of the work folder the render writes anew.
    void LetGoOfShownItem(COstStore& store);
    void ReplaceSessionWith(COstStore& loaded);
    // Empties the item grid, the contact cards and the planner.
    void ClearListRows();
    // The list rows, the folder selection, the property grid and the
    // other-items list: what a new open must not show from before.
    void ClearShownItems();
    // Find's first step: the queued files the user picks are parsed first.
    void ParseChosenQueuedFiles();
    // One save run per store of the items (or of the folder), then one end box.
    void RunSave(CSavingWizard& wizard, COstStore* store, HTREEITEM folder, const QList<CSaveItemRef>& items);
    // A queued root that was parsed or removed leaves the queue.
    void ForgetQueuedRoot(HTREEITEM root);

    CMessageMap m_messageMap;
    CProfileSettings m_profile;
    QHash<int, QAction*> m_commands;
    CTasksPane* m_wndTaskPane = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QSplitter* m_wndSplitMain = nullptr;
    QSplitter* m_wndSplitLeft = nullptr;
    QSplitter* m_wndSplitRight = nullptr;
    CBrowsePathEdit* m_wndBrowseEdit = nullptr;
    CProgressDlg* m_pProgressDlg = nullptr;
    CBannerDlg* m_pBannerDlg = nullptr;
    // Kept for its dialog resource's sake; never shown.
    CDialog246* m_pDialog246 = nullptr;
    CPellurnFolderView* m_pFolderView = nullptr;
    CPellurnOtherItemView* m_pOtherItemView = nullptr;
    CPellurnListView* m_pListView = nullptr;
    CPellurnMailPreviewView* m_pPreviewView = nullptr;
    CPellurnMailPreviewViewEX* m_pPreviewTabs = nullptr;
    // Installed on every store the frame opens.
    std::unique_ptr<PropNameCatalogue> m_pOwnPropNames;
    std::unique_ptr<CItemRendering> m_pRenderer;
    int m_nBusyDepth = 0;
    int m_nHandlerDepth = 0;
    // An item's work runs beside the window's thread (RunItemWorkBeside).
    bool m_bRendering = false;
    // Set while it runs when the item is no longer wanted: the work stops
    // where it reads or writes (CWorkStop) and the item is not shown.
    std::atomic<bool> m_bRenderStop{false};
    // The newest row chosen while an item's work ran, rendered once it has
    // ended.
    struct CWaitingItem
    {
        CItemRowRef row;
        int kind = 0;
        COstStore* store = nullptr;
    };
    std::optional<CWaitingItem> m_waitingItem;
    bool m_bCloseConfirmed = false;
    bool m_bLeftColumnSet = false;
    bool m_bListHeightSet = false;
    // The left column's width grown to the folder names; 0 until a store opened.
    int m_nFolderColumnWidth = 0;
};
