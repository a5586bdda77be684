// Find and the four analysis reports: queued files the user picks are parsed
// first, then the Find dialog runs modally over the folder tree.
#include "ui/FindMessageDlg.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/UnparsedFilesDlg.h"

#include "store/OstStore.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"

void CMainFrame::OnFindMessage()
{
    if (IsBusy()) {
        AfxRunMessageBox(kWaitCurrentProcess);
        return;
    }
    // A close confirmed while Find runs happens when this handler ends.
    CHandlerScope scope(*this, false);
    m_bCancel = 0;
    ParseChosenQueuedFiles();
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    const HTREEITEM root = tree.GetRootItem();
    if (!root || tree.GetItemText(root).isEmpty())
        return;
    CFindMessageDlg dialog(this, this);
    dialog.SetReportKind(m_nReportKind);
    dialog.m_strReportTitle = m_strReportTitle;
    dialog.m_strReportColumn1 = m_strReportColumn1;
    m_pFindDlg = &dialog;
    if (m_runFindDlg)
        m_runFindDlg(dialog);
    else
        dialog.DoModal();
    m_pFindDlg = nullptr;
}

void CMainFrame::ParseChosenQueuedFiles()
{
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    auto isQueued = [&tree](HTREEITEM root) {
        const HTREEITEM child = tree.IsValidItem(root) ? tree.GetChildItem(root) : nullptr;
        return child && tree.GetItemText(child) == kToParseText;
    };
    QStringList queued;
    for (HTREEITEM root : m_queuedRoots)
        if (isQueued(root))
            queued.append(tree.GetItemText(root));
    if (queued.isEmpty())
        return;
    CUnparsedFilesDlg dialog(this);
    dialog.m_pPaths = &queued;
    const int result = m_runUnparsedFilesDlg ? m_runUnparsedFilesDlg(dialog) : dialog.DoModal();
    if (result != IDOK)
        return;
    for (const QString& path : dialog.m_result) {
        if (m_bCancel)
            break;
        // Each parse takes its root out of the queue; walk a copy.
        const QList<HTREEITEM> roots = m_queuedRoots;
        for (HTREEITEM root : roots) {
            if (m_bCancel)
                break;
            if (isQueued(root) && tree.GetItemText(root) == path)
                OnParseQueuedFile(WPARAM(root), 0);
        }
    }
}

void CMainFrame::ForgetQueuedRoot(HTREEITEM root)
{
    for (qsizetype i = m_queuedRoots.size(); i-- > 0;) {
        if (m_queuedRoots[i] != root)
            continue;
        m_queuedRoots.removeAt(i);
        if (i < m_queuedWorkBases.size())
            m_queuedWorkBases.removeAt(i);
    }
}

void CMainFrame::OnReportTask(int id)
{
    struct Report { int id; int kind; const char* title; const char* column1; };
    static const Report kReports[] = {
        {ID_REPORT_ITEM_TYPES, 1, "Total item types", "Class"},
        {ID_REPORT_BY_DATE, 2, "Mail flow density by date", "Date"},
        {ID_REPORT_BY_SENDER, 3, "Mail flow density by senders", "Sender"},
        {ID_REPORT_INTERACTION, 4, "Interaction between users", "Sender->Receiver"},
    };
    for (const Report& report : kReports) {
        if (report.id != id)
            continue;
        if (CMarrowbyApp* app = CMarrowbyApp::Get()) {
            app->m_strReportTitle = report.title;
            app->m_strReportColumn1 = report.column1;
            app->m_strReportColumn2 = "Count";
        }
        m_strReportTitle = report.title;
        m_strReportColumn1 = report.column1;
        m_nReportKind = report.kind;
        OnFindMessage();
        m_nReportKind = 0;
    }
}

// A Find result's window takes the store's rendering while the result is
// shown there; the caller hands back the view it got to end it.
void CMainFrame::RedirectStorePreview(uint8_t on, CPellurnMailPreviewView* view,
                                      CPellurnMailPreviewView** previous, const QString& sourcePath)
{
    m_bFindRedirect = on;
    m_pFindStore = nullptr;
    for (COstStore* store : m_openStores) {
        if (store->m_strSourcePath == sourcePath) {
            m_pFindStore = store;
            break;
        }
    }
    if (!m_pFindStore)
        return;
    if (on) {
        m_pFindView = view;
        if (previous)
            *previous = CPellurnMailPreviewView::ViewOf(m_pFindStore->m_pPreview);
        m_pFindStore->m_pPreview = view ? &view->GetModel() : nullptr;
    } else {
        m_pFindView = nullptr;
        // Without a view to go back to the store renders into the main one.
        m_pFindStore->m_pPreview = &(view ? view : m_pPreviewView)->GetModel();
        m_pFindStore = nullptr;
    }
}
