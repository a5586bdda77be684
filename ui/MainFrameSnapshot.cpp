// Scan snapshots from the window: saving the open stores' scans and showing a
// saved one again without scanning.
#include "ui/BrowsePathEdit.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/ProgressDlg.h"
#include "ui/SaveSnapshotDlg.h"
#include "ui/ScanMode.h"
#include "ui/TempBackupDir.h"

#include "store/OstStore.h"
#include "store/ScanSnapshotFile.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"

#include <QIcon>

namespace {

// The work folder of a reload is always a fresh private one: the folder named
// in the snapshot is outside input and never created, used or deleted.
QString MakeSnapshotWorkFolder()
{
    const QString base = GetUserTempFolder();
    return base.isEmpty() ? QString() : MakeTempBackupDir(base);
}

} // namespace

void CMainFrame::OnSaveSnapshot()
{
    if (IsBusy()) {
        AfxRunMessageBox(kStopCurrentProcess);
        return;
    }
    if (m_openStores.isEmpty()) {
        AfxMessageBox(kSaveSnapshotNoStoreText);
        return;
    }
    CHandlerScope scope(*this, false);
    // A copy: a close confirmed inside a dialog must not change the walk.
    const QList<COstStore*> stores = m_openStores;
    for (COstStore* store : stores) {
        CSaveSnapshotDlg dialog(this);
        dialog.m_strLabel = store->m_strSourcePath;
        const int result = m_runSaveSnapshotDlg ? m_runSaveSnapshotDlg(dialog) : dialog.DoModal();
        if (result != IDOK)
            continue;
        QString errorText;
        if (!store->SaveSnapshot(dialog.m_strSnapshotPath, errorText))
            AfxMessageBox(errorText);
    }
}

void CMainFrame::OnLoadSnapshot()
{
    if (IsBusy()) {
        AfxRunMessageBox(kStopCurrentProcess);
        return;
    }
    CHandlerScope scope(*this, false);
    m_wndBrowseEdit->SetFilter(kSnapshotFilter);
    m_wndBrowseEdit->clear();
    if (m_runBrowseForFile)
        m_runBrowseForFile(*m_wndBrowseEdit);
    else
        m_wndBrowseEdit->BrowseForFile();
    const QString snapshotPath = m_wndBrowseEdit->text();
    if (snapshotPath.isEmpty())
        return;

    // The session on screen stays as it is until the snapshot has proved
    // usable: a junk, cut or foreign snapshot is refused before the reload
    // replaces anything.
    CScanSnapshotHeader header;
    QString errorText;
    if (!ReadSnapshotHeader(snapshotPath, header, errorText)) {
        AfxMessageBox(errorText);
        return;
    }
    const QString workFolder = MakeSnapshotWorkFolder();
    if (workFolder.isEmpty()) {
        AfxMessageBox(kInvalidTempPathText);
        return;
    }
    m_pProgressDlg->ClearStatus();
    m_nSnapshotSkipWalk = header.skipTreeWalk ? 1 : 0;
    m_nSnapshotAnsi = header.ansi;
    const QString previousSourcePath = m_strSourcePath;
    m_strSourcePath = header.sourcePath;
    CHandlerScope busy(*this, true);
    m_bAdvanceScan = header.pages4K ? 1 : 0;
    m_bSnapshot4K = header.pages4K ? 1 : 0;
    // A snapshot records no scan mode; its 4K flag stands in for one, and
    // only decides the recovery flag of the reload.
    const int scanMode = header.pages4K ? SCAN_ADVANCE : SCAN_QUICK;
    // The reload scans into a root of its own beside the session's; a store
    // that the snapshot does not fit is removed with its root again.
    const qsizetype storesBefore = m_openStores.size();
    OpenAndScanStore(header.sourcePath, workFolder, scanMode, true, snapshotPath);
    if (m_openStores.size() > storesBefore)
        ReplaceSessionWith(*m_openStores.last());
    else
        m_strSourcePath = previousSourcePath;
    CollapseOtherItemsPane();
}

// A reload replaces the whole folder tree and the list; the other stores stay
// open. Their tree items go, and tree item handles are addresses that new
// items may take again, so nothing may keep pointing at the deleted ones.
void CMainFrame::ReplaceSessionWith(COstStore& loaded)
{
    ResetListForOpen();
    ClearShownItems();
    m_pListedStore = nullptr;
    m_hListedFolder = nullptr;
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    HTREEITEM root = tree.GetRootItem();
    while (root) {
        const HTREEITEM next = tree.GetNextSiblingItem(root);
        if (root != loaded.m_hRootItem)
            tree.DeleteItem(root);
        root = next;
    }
    for (COstStore* store : m_openStores) {
        if (store == &loaded)
            continue;
        store->m_hRootItem = nullptr;
        for (size_t i = 0; i < store->m_folders.m_treeItems.GetCount(); ++i)
            store->m_folders.m_treeItems.SetAt(i, nullptr);
    }
    m_queuedRoots.clear();
    m_queuedWorkBases.clear();
}
