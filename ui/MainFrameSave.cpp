// The frame's save commands: File > Save, 57603 and the "Save as" entries
// open the saving wizard, and the run it chose goes with the progress window
// shown and ends in one box.
#include "export/ItemComposer.h"
#include "export/RunHandOver.h"
#include "export/SaveRun.h"
#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "store/OstStore.h"
#include "store/SaveOptions.h"
#include "ui/DlgImapSettings.h"
#include "ui/FolderTreeView.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/ProgressDlg.h"
#include "ui/SavingWizard.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

const QString kSelectFolderText = QStringLiteral("Please select a folder to save.");
const QString kStopProcessText = QStringLiteral("Please stop the current process.");

// The output type page's row for a "Save as" format code.
int PreselectFromFormat(int formatCode)
{
    switch (formatCode) {
    case kFormatMsg: return 4;
    case kFormatEml: return 5;
    case kFormatText: return 6;
    case kFormatRtf: return 7;
    case kFormatHtml: return 8;
    case kFormatMht: return 9;
    case kFormatPdf: return 10;
    default: return 0;
    }
}

} // namespace

void CMainFrame::OnFileSave()
{
    if (IsBusy()) {
        AfxRunMessageBox(kStopProcessText);
        return;
    }
    const HTREEITEM item = m_pFolderView && m_pFolderView->GetTreeView() ? m_pFolderView->GetTreeView()->GetSelectedItem() : nullptr;
    COstStore* store = nullptr;
    for (COstStore* open : m_openStores)
        if (open && item && open->m_hRootItem == item)
            store = open;
    if (!store)
        store = FindFolderStore(item);
    if (!store) {
        AfxMessageBox(kSelectFolderText);
        return;
    }
    CSavingWizard wizard(this, 0);
    if (!(m_runSavingWizard ? m_runSavingWizard(wizard) : wizard.DoModal()))
        return;
    RunSave(wizard, store, item, {});
}

void CMainFrame::SaveItemRows(int formatCode, const QList<CSaveItemRef>& items)
{
    if (IsBusy()) {
        AfxRunMessageBox(kStopProcessText);
        return;
    }
    if (items.isEmpty())
        return;
    CSavingWizard wizard(this, PreselectFromFormat(formatCode));
    if (!(m_runSavingWizard ? m_runSavingWizard(wizard) : wizard.DoModal()))
        return;
    RunSave(wizard, nullptr, nullptr, items);
}

void CMainFrame::RunSave(CSavingWizard& wizard, COstStore* store, HTREEITEM folder, const QList<CSaveItemRef>& items)
{
    // The IMAP password is held no longer than this run, whatever ends it.
    struct CForgetPassword
    {
        CDlgImapSettings* page;
        ~CForgetPassword()
        {
            if (page)
                page->ClearPassword();
        }
    } forget{wizard.GetImapPage()};

    // Rows go to their own store's run, in the order the stores first appear.
    std::vector<std::pair<COstStore*, std::vector<CSaveRow>>> runs;
    if (store) {
        runs.push_back({store, {}});
    } else {
        for (const CSaveItemRef& item : items) {
            if (!item.store || !m_openStores.contains(item.store))
                continue;
            auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return run.first == item.store; });
            if (it == runs.end()) {
                runs.push_back({item.store, {}});
                it = runs.end() - 1;
            }
            it->second.push_back({item.row, item.lost});
        }
    }
    if (runs.empty())
        return;

    // Busy from here: the account's login waits on the server with the
    // window alive, and Stop ends it.
    CHandlerScope scope(*this, true);
    // The run pumps the window's events while it waits. A folder click or
    // key would list into the store being saved (its items would be listed
    // instead of saved): the tree refuses them as it does during an open.
    const bool ready = m_pFolderView && m_pFolderView->m_bReady;
    if (m_pFolderView)
        m_pFolderView->m_bReady = false;
    const auto readyAgain = qScopeGuard([this, ready] {
        if (m_pFolderView)
            m_pFolderView->m_bReady = ready;
    });
    m_bCancel = 0;
    // What the runs write to is opened once, before the first item, and
    // closed when the last run ends; a target that cannot be opened ends
    // here with its reason and nothing saved.
    CRunHandOver handOver(*runs.front().first);
    handOver.m_imapPump = [this] { return PumpMessages() != 0; };
    QString error;
    if (wizard.m_nSaveType == kSaveTypeDbx && !handOver.OpenStoreFolderById(wizard.m_nOeFolder, error)) {
        AfxMessageBox(error);
        return;
    }
    // The account is logged in as the IMAP page's test login was, with its
    // values; the page forgets the password as the run's client takes it.
    if (wizard.m_nSaveType == kSaveTypeImap
        && !(wizard.GetImapPage() && ConnectImapForRun(handOver, *wizard.GetImapPage(), error))) {
        AfxMessageBox(error);
        return;
    }

    QStringList reports;
    for (auto& [runStore, rows] : runs) {
        if (m_bCancel)
            break;
        handOver.MoveTo(*runStore);
        CSaveRun run(*runStore);
        run.m_hStartItem = rows.empty() ? folder : nullptr;
        run.m_rows = rows;
        run.m_nSaveType = wizard.m_nSaveType;
        run.m_strSaveFolder = wizard.m_strSaveFolder;
        run.m_bExcludeDeleted = wizard.m_bExcludeDeleted;
        run.m_nSplitCode = wizard.m_saveOptions.m_nSplitCode;
        run.m_strNamePrefix = wizard.m_saveOptions.m_strNamePrefix;
        run.m_pSaveFilters = wizard.GetSaveFilters();
        const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
        run.m_pComposer = composer.get();
        run.m_cancel = [this] { return PumpMessages() != 0; };

        m_pSavingStore = runStore;
        m_pSaveFilters = run.m_pSaveFilters;
        m_pSaveRun = &run;
        if (m_pProgressDlg) {
            m_pProgressDlg->ClearStatus();
            m_pProgressDlg->m_bKeepVisible = true;
            m_pProgressDlg->show();
        }
        const CSaveRunResult result = run.Run();
        if (m_pProgressDlg) {
            m_pProgressDlg->m_bKeepVisible = false;
            m_pProgressDlg->hide();
        }
        m_pSaveRun = nullptr;
        m_pSaveFilters = nullptr;
        m_pSavingStore = nullptr;
        reports << FormatSaveReport(result);
    }
    // Logged out before the end box, so closing it is the run's very end.
    handOver.Release();
    // The end box stands alone: what was asked about the run is moot now.
    AfxCloseRunMessageBoxes();
    AfxMessageBox(reports.join(QStringLiteral("\n\n")));
}

void CMainFrame::SaveFoundItems(int formatCode, const QList<CFoundItem>& items)
{
    QList<CSaveItemRef> refs;
    for (const CFoundItem& item : items) {
        for (COstStore* store : m_openStores) {
            if (store && store->m_strSourcePath == item.sourcePath) {
                refs.append({store, item.row, item.lost});
                break;
            }
        }
    }
    // The same entry as the item list's "Save as" (PDF's Ghostscript check included).
    if (m_pListView)
        m_pListView->SaveSelectedItems(formatCode, refs);
}
