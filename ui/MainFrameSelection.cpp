// The frame's side of the two clicks: a folder in the tree lists its items,
// a row of the list names the item to show.
#include "ui/AdvancePropertyView.h"
#include "ui/FrameGlobals.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/PellurnOtherItemView.h"

#include "store/OstStore.h"

#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/RunBeside.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkStop.h"
#include "platform/widgets/ItemGridView.h"

#include <QScopeGuard>

namespace {

constexpr char kFolderLoadingStatus[] =
    "Loading item(s) \n\nPlease click on item in upper pane to see it's preview.";

} // namespace

// Folders of several stores share one tree; the first store that holds the
// item owns it.
COstStore* CMainFrame::FindFolderStore(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    if (m_findFolderStore)
        return m_findFolderStore(item);
    for (COstStore* store : m_openStores)
        if (store && store->FindFolderIndex(item) >= 0)
            return store;
    return nullptr;
}

void CMainFrame::ListFolder(COstStore& store, HTREEITEM item, int folderImage)
{
    CPellurnListView& list = *m_pListView;
    if (m_loadFolder) {
        m_loadFolder(store, item, list.GetItemGrid(), folderImage);
        return;
    }
    store.m_pCardGrid = &list.GetCardGrid();
    store.m_pPlanner = &list.GetPlanner();
    store.m_pEngineFlag = &m_bSaveSelection;
    store.LoadFolderMessages(item, &list.GetItemGrid(), folderImage, 0, nullptr);
}

// A click while a folder loads only records the request and stops the load;
// the load then posts the newest request, so the last folder clicked is the
// one listed in the end. Inside any other busy handler (a save run, an open)
// a load would list into the store it reads: the tree refuses the click, and
// a request that comes anyway starts nothing.
LRESULT CMainFrame::OnFolderSelected(WPARAM wParam, LPARAM)
{
    if (IsBusy() && !g_bFolderLoading)
        return 1;
    const auto item = reinterpret_cast<HTREEITEM>(wParam);
    g_hRequestedFolder = item;
    CHandlerScope scope(*this, true);
    if (!g_bFolderLoading) {
        LoadFolderItems(item);
        m_bCancel = 0;
    } else if (item != g_hLoadingFolder) {
        m_bCancel = 1;
    }
    return 1;
}

void CMainFrame::LoadFolderItems(HTREEITEM item)
{
    COstStore* store = FindFolderStore(item);
    if (!store)
        return;
    CPellurnListView& list = *m_pListView;
    CTreeCtrl& tree = m_pFolderView->GetTreeCtrl();
    g_bFolderLoading = true;
    list.GetItemGrid().RemoveAll();
    list.GetCardGrid().RemoveAll();
    g_hLoadingFolder = item;
    list.GetPlanner().RemoveAllAppointments();
    ResetPreviewForLoad();

    int image = 0;
    int selectedImage = 0;
    tree.GetItemImage(item, image, selectedImage);
    const QList<QIcon>& images = m_pFolderView->GetImageList();
    const QIcon icon = image >= 0 && image < images.size() ? images[image] : QIcon();
    const bool split = image == kAppointmentsFolderImage;
    list.SetFolderInfo(tree.GetItemText(item), icon, split, image);
    if (image == kContactsFolderImage)
        SetCalendarLayout();
    else
        SetNormalLayout();
    m_bAppointmentFolder = split;
    m_nListRowCount = 0;
    list.SetBusy(true);

    m_bCancel = 0;
    m_pListedStore = store;
    m_hListedFolder = item;
    list.SetListSource(store);
    ListFolder(*store, item, image);

    // A load stopped for a newer request leaves nothing half-listed behind:
    // the newer folder may belong to no store and list nothing.
    m_pPreviewView->ShowStatusText(QString());
    const bool superseded = g_hRequestedFolder != item;
    if (superseded) {
        list.GetItemGrid().RemoveAll();
        list.GetCardGrid().RemoveAll();
        list.GetPlanner().RemoveAllAppointments();
    }
    m_nListRowCount = list.UpdateCaptionCount(icon);
    list.SetBusy(false);
    g_bFolderLoading = false;
    if (superseded)
        PostMessage(this, WMU_FOLDER_SELECTED, WPARAM(g_hRequestedFolder));
    else if (list.GetItemGrid().GetRowCount() > 0)
        list.SelectFirstRow();
}

void CMainFrame::ResetPreviewForLoad()
{
    // The last item's attachment rows would still open its files.
    m_pPreviewView->ClearItem();
    ForgetSelectedItem();
    m_pPreviewView->ShowStatusText(kFolderLoadingStatus);
    // The last item's properties are no item of this folder's; a folder
    // with no items shows none.
    CPropertyGridModel& properties = m_pPreviewTabs->GetPropertyView()->GetModel();
    properties.RemoveAll();
    properties.ClearPages();
}

// Renders the row's item into the preview (or into a Find result's window
// while the Find dialog redirects it there). The row belongs to the store
// that listed it, whatever the tree shows meanwhile. The item's long work is
// done beside the window's thread, which serves the window's events
// meanwhile (RunItemWorkBeside): a row chosen then is not rendered inside
// the render under way, which stops for it; the newest row chosen is
// rendered once it has.
LRESULT CMainFrame::OnItemSelected(WPARAM wParam, LPARAM lParam)
{
    // A render during a save would wipe the item being saved.
    if (m_pSaveRun)
        return 1;
    CPellurnMailPreviewView* target = m_bFindRedirect ? m_pFindView : m_pPreviewView;
    if (target)
        target->SetDateText(m_strHeaderDate);
    const auto* ref = reinterpret_cast<const CItemRowRef*>(lParam);
    COstStore* store = m_bFindRedirect ? m_pFindStore : m_pListedStore;
    if (!ref || !store)
        return 1;
    if (m_bRendering) {
        m_waitingItem = CWaitingItem{*ref, int(wParam), store};
        m_bRenderStop = true;
        return 1;
    }
    CHandlerScope scope(*this, false);
    RenderItem(*store, *ref, int(wParam));
    // A waiting row's store is still open: no store closes while an item's
    // work runs, the frame being busy.
    while (m_waitingItem && !m_bCloseRequested) {
        const CWaitingItem next = *std::exchange(m_waitingItem, std::nullopt);
        RenderItem(*next.store, next.row, next.kind);
    }
    m_waitingItem.reset();
    return 1;
}

void CMainFrame::RenderItem(COstStore& store, const CItemRowRef& row, int kind)
{
    m_selectedItem = row;
    m_nSelectedKind = kind;
    m_pSelectedStore = &store;
    m_hSelectedFolder = m_bFindRedirect ? nullptr : m_hListedFolder;
    CItemGrid& grid = m_pListView->GetItemGrid();
    // A search or save run on this store keeps its own grid afterwards.
    CItemGrid* previousGrid = store.m_pItemGrid;
    store.SetPreviewMode(&grid);
    // An item rendered while a file opens leaves the tree locked as it was.
    // The item list stays open to a click: the row chosen waits for the
    // render under way.
    const bool ready = m_pFolderView->m_bReady;
    m_pFolderView->m_bReady = false;
    m_pOtherItemView->setEnabled(false);
    try {
        store.ShowItem(kind, &row);
    } catch (...) {
        // The preview keeps whatever rendering had shown.
    }
    store.SetPreviewMode(previousGrid);
    m_pFolderView->m_bReady = ready;
    m_pOtherItemView->setEnabled(true);
    if (!m_bFindRedirect)
        m_pListView->GetGridView()->setFocus();
}

// The frame is busy while the work runs: no folder load, open, save,
// search or snapshot starts, and a close waits for the render's end, so
// nothing the window's events do reads the store or writes its work folder
// meanwhile. The store's reads are not safe from two threads at once; the
// work has it to itself until it ends. What the work throws is thrown here
// once it has ended.
bool CMainFrame::RunItemWorkBeside(COstStore& store, const std::function<void()>& work)
{
    CHandlerScope scope(*this, true);
    m_bRendering = true;
    m_bRenderStop = false;
    const auto renderEnded = qScopeGuard([this] { m_bRendering = false; });
    bool polled = false;
    RunBeside(
        [this, &work] {
            const CWorkStop stop(m_bRenderStop);
            work();
        },
        [this, &store, &polled] {
            // Only an item whose work outlasts a poll lets the item before
            // it go; a quick one replaces it at once.
            if (!std::exchange(polled, true))
                LetGoOfShownItem(store);
            PumpMessages();
            // A close confirmed meanwhile needs the item no more.
            if (m_bCloseRequested)
                m_bRenderStop = true;
        });
    return !m_bRenderStop;
}

void CMainFrame::LetGoOfShownItem(COstStore& store)
{
    // The header lines of the row chosen are its own already.
    if (CMailPreviewModel* preview = store.m_pPreview) {
        preview->SetSourceMail(QString());
        preview->FillAttachmentList({});
        preview->SetHeaderTexts(QString(), QString(), QString());
        preview->SetItemText(QString());
        preview->ShowStatusText(QString());
    }
    if (CPropertyGridModel* properties = store.m_pPropertyGrid) {
        properties->RemoveAll();
        properties->ClearPages();
    }
}

void CMainFrame::ForgetSelectedItem()
{
    m_selectedItem = CItemRowRef();
    m_nSelectedKind = -1;
    m_pSelectedStore = nullptr;
    m_hSelectedFolder = nullptr;
}

QString CMainFrame::GetSelectedStoreWorkFolder() const
{
    return m_pSelectedStore ? m_pSelectedStore->m_strWorkFolder : QString();
}

// The date reaches the preview only when the row is delivered.
void CMainFrame::SetPreviewHeader(const QString& from, const QString& subject, int kind, const QString& date)
{
    m_strHeaderDate = date;
    CPellurnMailPreviewView* target = m_bFindRedirect ? m_pFindView : m_pPreviewView;
    if (target)
        target->SetFromSubjectKind(from, subject, kind, QString());
}
