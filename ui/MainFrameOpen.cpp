// The road from the Select File wizard to a scanned file in the folder tree:
// the wizard, queued files, and the open and scan of one file with the
// progress window shown and the panes disabled meanwhile.
#include "export/ExportMessageWriter.h"
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameGlobals.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/AdvancePropertyView.h"
#include "ui/MarrowbyApp.h"
#include "ui/MessageBodyDlg.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/ProgressDlg.h"
#include "ui/ScanMode.h"
#include "ui/TempBackupDir.h"

#include "properties/ItemRendering.h"
#include "properties/PropNameCatalogue.h"
#include "store/OstStore.h"

#include "platform/MessageBoxService.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"

namespace {

constexpr int kStoreRootImage = 9;
// The fixed pages lie in the program's resources instead of beside the program.
constexpr char kProgressPage[] = ":/pages/progress.html";
constexpr char kCompletedPage[] = ":/pages/completed.html";
constexpr char kStartPage[] = ":/pages/selfolder.mht";

bool IsKnownScanMode(int mode)
{
    return mode == SCAN_QUICK || mode == SCAN_ADVANCE || mode == SCAN_RAW;
}

bool HasRootWithText(const CTreeCtrl& tree, const QString& text)
{
    const QString wanted = text.toLower();
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        if (tree.GetItemText(root).toLower() == wanted)
            return true;
    return false;
}

// The raw mode skips the folder walk, and a store may hold folders that make
// no row of the tree: an empty root says nothing of the file until the walk
// has found no folder in either layout. Leaves the layout as it found it.
bool HasFolderInEitherLayout(COstStore& store)
{
    bool found = false;
    for (int pass = 0; pass < 2; ++pass) {
        CInt64List nids, bidData, bidSub, parentNids;
        if (!found)
            store.WalkBTrees(nids, bidData, bidSub, parentNids);
        found = found || !nids.IsEmpty();
        store.SetAnsi(!store.IsAnsi());
    }
    return found;
}

} // namespace

// --- Select File wizard -------------------------------------------------------

bool CMainFrame::OpenMustWait() const
{
    return IsBusy() || g_bFolderLoading;
}

LRESULT CMainFrame::OnStartWizard(WPARAM, LPARAM)
{
    OnSelectFile();
    return 0;
}

void CMainFrame::OnSelectFile()
{
    if (OpenMustWait()) {
        AfxRunMessageBox(kStopCurrentProcess);
        return;
    }
    // A close confirmed while the wizard or the open runs happens when this ends.
    CHandlerScope scope(*this, false);
    CDravoPropSheet sheet(kSelectFileWizardCaption, this);
    auto* filePage = new CDravoSelectEDBFileDlg;
    auto* infoPage = new CDlgFirstPageSelection;
    sheet.AddPage(filePage);
    sheet.AddPage(infoPage);
    filePage->SetOpenPaths(m_strSourcePath, m_strStmPath);
    const int result = m_runSelectFileWizard ? m_runSelectFileWizard(sheet) : sheet.DoModal();
    if (result != CDravoPropSheet::ID_WIZFINISH)
        return;
    if (filePage->IsLoadSnapshotOnly())
        OnLoadSnapshot();
    else if (filePage->IsMultipleFiles())
        QueueChosenFiles(filePage->GetFileList(), filePage->GetWorkFolder());
    else
        OpenChosenFile(*filePage, infoPage->GetScanMode());
}

void CMainFrame::OpenChosenFile(const CDravoSelectEDBFileDlg& page, int scanMode)
{
    ResetListForOpen();
    m_pProgressDlg->ClearStatus();
    m_strSourcePath = page.GetSourcePath();
    m_strStmPath = page.GetStmPath();
    CHandlerScope busy(*this, true);
    m_bAdvanceScan = scanMode != SCAN_QUICK;
    OpenAndScanStore(page.GetSourcePath(), page.GetWorkFolder(), scanMode, false, QString());
    CollapseOtherItemsPane();
}

// Files chosen together wait as roots with a "TO PARSE" child; opening one
// parses it (OnParseQueuedFile).
void CMainFrame::QueueChosenFiles(const QStringList& files, const QString& workBase)
{
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    for (const QString& path : files) {
        if (HasRootWithText(tree, path))
            continue;
        const HTREEITEM root = tree.InsertItem(path, kStoreRootImage, kStoreRootImage, TVI_ROOT, TVI_LAST);
        tree.InsertItem(kToParseText, kStoreRootImage, kStoreRootImage, root, TVI_LAST);
        m_queuedRoots.append(root);
        m_queuedWorkBases.append(workBase);
    }
}

// --- queued files ----------------------------------------------------------------

LRESULT CMainFrame::OnParseQueuedFile(WPARAM wParam, LPARAM)
{
    const auto root = reinterpret_cast<HTREEITEM>(wParam);
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    if (!tree.IsValidItem(root))
        return 1;
    const QString workBase = QueuedWorkBase(root);
    if (workBase.isEmpty())
        return 1;
    // The folder view took the placeholder away before it asked; the file
    // stays queued.
    if (OpenMustWait()) {
        RestoreQueuedPlaceholder(root);
        AfxRunMessageBox(kStopCurrentProcess);
        return 1;
    }
    const QString workFolder = MakeTempBackupDir(workBase);
    if (workFolder.isEmpty()) {
        RestoreQueuedPlaceholder(root);
        AfxMessageBox(kInvalidTempPathText);
        return 1;
    }
    CHandlerScope busy(*this, true);
    ResetListForOpen();
    const QString sourcePath = tree.GetItemText(root);
    m_pProgressDlg->ClearStatus();
    m_bAdvanceScan = 0;
    OpenAndScanStore(sourcePath, workFolder, SCAN_QUICK, false, QString());
    // The open made a new root for the file; the queued one has served.
    if (tree.IsValidItem(root))
        tree.DeleteItem(root);
    ForgetQueuedRoot(root);
    CollapseOtherItemsPane();
    return 1;
}

QString CMainFrame::QueuedWorkBase(HTREEITEM root) const
{
    QString workBase;
    for (qsizetype i = 0; i < m_queuedRoots.size() && i < m_queuedWorkBases.size(); ++i)
        if (m_queuedRoots[i] == root)
            workBase = m_queuedWorkBases[i];
    return workBase;
}

// The folder view takes the placeholder away before it asks for the parse.
void CMainFrame::RestoreQueuedPlaceholder(HTREEITEM root)
{
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    const HTREEITEM child = tree.GetChildItem(root);
    if (!child || tree.GetItemText(child) != kToParseText)
        tree.InsertItem(kToParseText, kStoreRootImage, kStoreRootImage, root, TVI_FIRST);
}

void CMainFrame::ResetListForOpen()
{
    m_pListView->SetFolderInfo(QString(), QIcon(), false, 0);
    // A contacts folder's list filled the column; no folder is listed now,
    // and the preview must come back with the next one.
    SetNormalLayout();
    m_bAppointmentFolder = 0;
    m_nListRowCount = 0;
}

// --- open and scan -----------------------------------------------------------------

bool CMainFrame::OpenAndScanStore(const QString& sourcePath, const QString& workFolder, int scanMode,
                                  bool fromSnapshot, const QString& snapshotPath)
{
    // The previous file's rows, its highlighted folder, the last item's
    // properties and the other-items list must not stay on screen as if they
    // were this one's. A snapshot reload keeps them until it has succeeded.
    if (!fromSnapshot) {
        ResetListForOpen();
        ClearShownItems();
    }
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    const HTREEITEM root = tree.InsertItem(sourcePath, kStoreRootImage, kStoreRootImage, TVI_ROOT, TVI_LAST);
    m_pFolderView->m_bReady = false;
    ShowOpenRunning();
    g_hFolderTree = &tree;
    m_pProgressDlg->m_bKeepVisible = true;
    m_pProgressDlg->show();
    m_bCancel = 0;

    bool rootKept = true;
    // A cut-short copy still shows what it holds; the user is told once that
    // items may be missing.
    QString shortFile;
    if (IsKnownScanMode(scanMode)) {
        COstStore* store = CreateLinkedStore(workFolder, root);
        if (OpenStoreFile(*store, sourcePath, fromSnapshot, scanMode)) {
            shortFile = store->ShortFileText();
            rootKept = ScanOpenedStore(*store, root, fromSnapshot, scanMode, snapshotPath);
        } else {
            AfxMessageBox(store->GetLastErrorText());
            RemoveStore(store, root);
            rootKept = false;
        }
    }

    m_pProgressDlg->m_bKeepVisible = false;
    m_pProgressDlg->hide();
    if (rootKept && !shortFile.isEmpty())
        AfxMessageBox(shortFile);
    SendMessage(this, WMU_PARSE_FINISHED);
    // Nothing was opened: "completed" would say otherwise.
    if (!rootKept)
        m_pPreviewView->ShowPage(kStartPage);
    if (rootKept && tree.IsValidItem(root)) {
        m_pFolderView->SetChildChecks(root, true);
        FitFolderColumn();
        // The root is added below the stores opened before, maybe out of sight.
        m_pFolderView->GetTreeView()->ShowAtTop(root);
    }
    return true;
}

void CMainFrame::ClearListRows()
{
    m_pListView->GetPlanner().RemoveAllAppointments();
    m_pListView->GetItemGrid().RemoveAll();
    m_pListView->GetCardGrid().RemoveAll();
}

void CMainFrame::ClearShownItems()
{
    ClearListRows();
    m_pFolderView->GetTreeView()->selectionModel()->clear();
    CPropertyGridModel& properties = m_pPreviewTabs->GetPropertyView()->GetModel();
    properties.RemoveAll();
    properties.ClearPages();
    m_pOtherItemView->GetForm()->HideList();
}

void CMainFrame::ShowOpenRunning()
{
    m_pOtherItemView->setEnabled(false);
    m_pListView->setEnabled(false);
    m_pPreviewView->GetBodyDialog()->setEnabled(false);
    m_pPreviewView->ShowStatusText(kOpenRunningStatus);
    m_pPreviewView->ClearItem();
    ForgetSelectedItem();
    m_pPreviewView->ShowPage(kProgressPage);
}

COstStore* CMainFrame::CreateLinkedStore(const QString& workFolder, HTREEITEM root)
{
    auto* store = new COstStore(workFolder);
    m_openStores.append(store);
    store->m_hRootItem = root;
    store->m_pTree = &m_pFolderView->GetTreeCtrl();
    store->m_pStepText = &m_pProgressDlg->m_stepText;
    store->m_pInfoText = &m_pProgressDlg->m_infoText;
    store->m_pDetailText = &m_pProgressDlg->m_detailText;
    store->m_pProgress = &m_pProgressDlg->m_progressCtrl;
    store->m_pPresentation = m_pProgressDlg;
    store->m_pPlanner = &m_pListView->GetPlanner();
    store->m_pCardGrid = &m_pListView->GetCardGrid();
    store->m_pEngineFlag = &m_bSaveSelection;
    store->m_pMessageWriter = &ExportMessageWriter();
    store->SetCancelCallback(&CMainFrame::PumpMessagesCallback, this);
    if (!m_pRenderer) {
        // A frame made without the application object (a picture-taking
        // program, a test) still names the properties.
        const CMarrowbyApp* app = CMarrowbyApp::Get();
        if (!app) {
            m_pOwnPropNames = std::make_unique<PropNameCatalogue>();
            m_pOwnPropNames->RegisterStage1();
            m_pOwnPropNames->RegisterStage2();
            m_pOwnPropNames->RegisterStage3();
        }
        m_pRenderer = std::make_unique<CItemRendering>(app ? &app->GetPropNames() : m_pOwnPropNames.get());
        m_pRenderer->SetViewerWorkRunner([this](COstStore& shown, const std::function<void()>& work) {
            return RunItemWorkBeside(shown, work);
        });
    }
    store->m_pRenderer = m_pRenderer.get();
    store->m_pPreview = &m_pPreviewView->GetModel();
    store->m_pPropertyGrid = &m_pPreviewTabs->GetPropertyView()->GetModel();
    return store;
}

bool CMainFrame::OpenStoreFile(COstStore& store, const QString& sourcePath, bool fromSnapshot, int scanMode)
{
    if (!fromSnapshot && scanMode == SCAN_RAW)
        store.m_bSkipTreeWalk = true;
    if (!store.Open(sourcePath))
        return false;
    if (fromSnapshot) {
        store.m_bSkipTreeWalk = m_nSnapshotSkipWalk != 0;
        store.SetAnsi(m_nSnapshotAnsi);
        store.m_b4KPages = m_bSnapshot4K != 0;
    }
    return true;
}

// Returns whether the root is still there afterwards.
bool CMainFrame::ScanOpenedStore(COstStore& store, HTREEITEM root, bool fromSnapshot, int scanMode,
                                 const QString& snapshotPath)
{
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    if (fromSnapshot) {
        ScanStore(store, scanMode != SCAN_QUICK, snapshotPath);
        // Raw-results mode comes on only with a usable snapshot. An unusable
        // one was reported by the scan; an empty root would look like success.
        if (!store.m_bRawResults) {
            RemoveStore(&store, root);
            return false;
        }
        return true;
    }
    ScanStore(store, scanMode != SCAN_QUICK, QString());
    if (scanMode == SCAN_QUICK && store.m_bInvalidFile) {
        AfxMessageBox(kInvalidFileText);
        RemoveStore(&store, root);
        return false;
    }
    // A store whose header claims the wrong layout shows no folder: the other
    // layout gets one more try. A cancelled scan is not tried again.
    if (!m_bCancel && tree.IsValidItem(root) && !tree.ItemHasChildren(root)) {
        store.SetAnsi(!store.IsAnsi());
        ScanStore(store, true, QString());
        // A file that carries the magic but gives no folder in either layout
        // is no store we can read; an empty root would pass for an empty store.
        if (!m_bCancel && tree.IsValidItem(root) && !tree.ItemHasChildren(root) && !HasFolderInEitherLayout(store)
            && !m_bCancel) {
            AfxMessageBox(kInvalidFileText);
            RemoveStore(&store, root);
            return false;
        }
    }
    return true;
}

void CMainFrame::ScanStore(COstStore& store, bool recovery, const QString& snapshotPath)
{
    store.Scan(&m_pFolderView->GetTreeCtrl(), recovery, snapshotPath);
}

void CMainFrame::RemoveStore(COstStore* store, HTREEITEM root)
{
    m_openStores.removeAll(store);
    delete store;
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    if (tree.IsValidItem(root))
        tree.DeleteItem(root);
}

LRESULT CMainFrame::OnParseFinished(WPARAM, LPARAM)
{
    m_pFolderView->m_bReady = true;
    m_pOtherItemView->setEnabled(true);
    m_pListView->setEnabled(true);
    m_pPreviewView->GetBodyDialog()->setEnabled(true);
    m_pPreviewView->ShowStatusText(kOpenFinishedStatus);
    m_pPreviewView->ShowPage(kCompletedPage);
    return 1;
}
