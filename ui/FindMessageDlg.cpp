/*
 * Searches or analyses folders of the open stores from a dialog that copies the main frame's
 * folder tree into a checkable tree. The copy keeps two parallel lists, the main tree's items and
 * their dialog copies at the same indices, which is how each checked folder is traced back to the
 * main tree and its store. Find Now reads the criteria, lends the dialog's grid to every store
 * while each checked folder lists its matches into it, hands every store its own grid back, and
 * reports the counts the stores kept. For a report kind other than find, the criteria and grid are
 * hidden and an analyse page fills the pane. DoModal runs OnInitDialog before exec, and closing is
 * refused while a search runs or the frame is showing an item.
 */
#include "ui/FindMessageDlg.h"
#include "ui/FolderTreeView.h"

#include "ui/AnalyseDlg.h"
#include "ui/BusyIndicator.h"
#include "ui/FrameTexts.h"
#include "ui/ListImages.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PreviewHostDlg.h"

#include "store/OstStore.h"

#include "platform/MessageBoxService.h"
#include "platform/StringHelpers.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/FitOnScreen.h"
#include "platform/widgets/ItemGridView.h"
#include "platform/widgets/TreeCtrlView.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 1000;
constexpr int kDialogHeight = 680;
constexpr int kTreeWidth = 240;
constexpr int kMargin = 10;
constexpr int kGridTop = 194;
constexpr int kGridMargin = 20;
constexpr int kCriteriaHeight = 175;
// The pane beside "Look in" begins this far right of the splitter's handle,
// and its controls keep this much room, however far the handle is dragged.
constexpr int kPaneGap = 20;
constexpr int kDateColumnWidth = 265;  // a "Received ..." box and its date
// The pane's least width, 20 + 10 + 70 + 100 + 10 + 265 + 10 = 485: gap, margin, label room, the
// narrowest edit, margin, the date column and margin.
constexpr int kPaneMinimumWidth = kPaneGap + kMargin + 70 + 100 + kMargin + kDateColumnWidth + kMargin;
// "Look in" grows to its folder names as the dialog opens, up to this share
// of the dialog's width; wider only when the user drags it.
constexpr int kLookInMaxPercent = 40;

// A save run started from the results pumps this dialog's events while it
// runs: a search would list into the stores it reads, and a result's
// preview would render into them.
bool RefusedWhileFrameBusy(const CMainFrame& frame)
{
    // Callers return at once on true; the wait message has already been shown.
    if (!frame.IsBusy())
        return false;
    AfxRunMessageBox(kWaitCurrentProcess);
    return true;
}

struct ColumnSpec
{
    const char* caption;
    int width;
    // -1 on the text columns, which carry no header image.
    int headerImage;
};

// Width 0 hides a column: 8 to 10 carry the message's ids, 12 its store's path.
const ColumnSpec kResultColumns[] = {
    {"Importance", 20, 1},
    {"Icon", 20, 0},
    {"Attachment", 20, 2},
    {"From", 200, -1},
    {"Subject", 250, -1},
    {"Received", 250, -1},
    {"Folder", 200, -1},
    {"Message Id", 0, -1},
    {"row position in msg table", 0, -1},
    {"row position in msg ofset table", 0, -1},
    {"row position in msg table", 0, -1},
    {"HTREEITEM", 0, -1},
    {"PATH", 0, -1},
};

struct SaveOption
{
    // Put on each menu action and matched back in OnResultContextMenu to find formatCode, which is
    // what goes to the save run.
    int id;
    const char* text;
    int formatCode;
};

const SaveOption kSaveOptions[] = {
    {32884, "Save as Msg", 3},   {32885, "Save as Eml", 1024}, {32887, "Save as Txt", 0},
    {32888, "Save as Rtf", 1},   {32889, "Save as PDF", 2001}, {32890, "Save as Html", 5},
    {32891, "Save as Mhtml", 10},
};

QString WithoutTabs(QString text)
{
    // Tabs in a row's texts become spaces before they reach a window title or the preview header.
    return text.replace('\t', ' ');
}

QWidget* Named(QWidget* widget, int id)
{
    // Returns the widget so that the call can wrap its construction.
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace

CFindMessageDlg::CFindMessageDlg(CMainFrame* frame, QWidget* parent) : QDialog(parent), m_pFrame(frame)
{
    setWindowTitle(kFindCaption);
    setObjectName("245");
    m_tree.SetCheckBoxes(true);
    CreateControls();
    resize(kDialogWidth, kDialogHeight);
    FitOnScreen(*this);
    KeepTitleWhole(*this);
}

// Preview windows are children of the dialog and go with it.
CFindMessageDlg::~CFindMessageDlg() = default;

void CFindMessageDlg::CreateControls()
{
    // "Look in" and the rest share the width through a splitter, so that the
    // user can drag the tree wider for long folder names.
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    // Neither side can be dragged down to nothing; the pane's minimum width also holds its
    // controls' room.
    m_wndSplitter->setChildrenCollapsible(false);
    m_groupLookIn = new QGroupBox("Look in", m_wndSplitter);
    m_pPane = new QWidget(m_wndSplitter);
    m_pPane->setMinimumWidth(kPaneMinimumWidth);
    // The pane's resizes come back through eventFilter, which re-runs LayoutPane.
    m_pPane->installEventFilter(this);
    m_wndSplitter->setStretchFactor(0, 0);
    // Width the dialog gains or loses goes to the pane, and "Look in" keeps its own.
    m_wndSplitter->setStretchFactor(1, 1);
    m_groupCriteria = new QGroupBox(m_pPane);
    Named(m_groupCriteria, 1076);
    // The store paths read as in the folder pane: the file name kept in view,
    // the whole path as a tip.
    m_wndTree = new CFolderTreeView(m_groupLookIn);
    Named(m_wndTree, 1088);
    auto* lookIn = new QVBoxLayout(m_groupLookIn);
    lookIn->setContentsMargins(kMargin / 2, kMargin, kMargin / 2, kMargin / 2);
    lookIn->addWidget(m_wndTree);
    // The data tree, not the view, reports the click, and OnTreeClick spreads the new state below
    // the item.
    connect(&m_tree, &CTreeCtrl::checkClicked, this, &CFindMessageDlg::OnTreeClick);

    QWidget* pane = m_pPane;
    auto label = [pane](const char* text, int id) { return Named(new QLabel(text, pane), id); };
    // The three labels come first: LayoutPane reads indices 0 to 2 of this list as the labels.
    m_searchControls << label("From :", 1117) << label("To :", 1118) << label("Subject :", 1119);
    m_editFrom = new QLineEdit(pane);
    m_editTo = new QLineEdit(pane);
    m_editSubject = new QLineEdit(pane);
    m_checkBefore = new QCheckBox("Received before :", pane);
    m_checkAfter = new QCheckBox("Received after :", pane);
    m_checkAttachments = new QCheckBox("Message has attachments", pane);
    m_checkFlagged = new QCheckBox("Message is flagged", pane);
    m_dateBefore = new QDateEdit(QDate::currentDate(), pane);
    m_dateAfter = new QDateEdit(QDate::currentDate(), pane);
    for (QDateEdit* picker : {m_dateBefore, m_dateAfter}) {
        picker->setCalendarPopup(true);
        // Month first, as every list writes its dates.
        picker->setDisplayFormat("MM/dd/yyyy");
    }
    m_btnFindNow = new QPushButton("Find Now", pane);
    m_btnStop = new QPushButton("Stop", pane);
    m_btnNewSearch = new QPushButton("New Search", pane);
    const std::pair<QWidget*, int> ids[] = {
        {m_editFrom, 1042}, {m_editTo, 1043}, {m_editSubject, 1049}, {m_checkBefore, 1085},
        {m_checkAfter, 1086}, {m_checkAttachments, 1052}, {m_checkFlagged, 1084}, {m_dateBefore, 1104},
        {m_dateAfter, 1106}, {m_btnFindNow, 1034}, {m_btnStop, 1035}, {m_btnNewSearch, 1036},
    };
    for (const auto& [widget, id] : ids) {
        Named(widget, id);
        // Each control also joins the list so that a report kind hides all of them in one loop.
        m_searchControls << widget;
    }
    m_checkFlagged->hide();
    // Enter must not press these buttons; keyPressEvent also swallows Enter.
    m_btnFindNow->setAutoDefault(false);
    m_btnStop->setAutoDefault(false);
    m_btnNewSearch->setAutoDefault(false);
    connect(m_btnFindNow, &QPushButton::clicked, this, &CFindMessageDlg::OnFindNow);
    connect(m_btnStop, &QPushButton::clicked, this, &CFindMessageDlg::OnStop);
    connect(m_btnNewSearch, &QPushButton::clicked, this, &CFindMessageDlg::OnNewSearch);
    m_wndAnimate = new CBusyIndicator(pane);
    Named(m_wndAnimate, 1054);
    m_wndAnimate->hide();
}

void CFindMessageDlg::LayoutControls()
{
    const int top = kMargin / 2;
    // A 1000 x 680 dialog gives a splitter at (5, 5) of 1000 - 5 - 20 = 975 by 680 - 10 = 670.
    m_wndSplitter->setGeometry(top, top, qMax(0, width() - top - kGridMargin), qMax(0, height() - kMargin));
    // Until FitLookIn has run, every relayout gives the tree 250 pixels and the rest the
    // remainder, 725 at that width; afterwards the sizes are left to the user.
    if (!m_bLookInSized)
        m_wndSplitter->setSizes({kTreeWidth + kMargin, qMax(0, m_wndSplitter->width() - kTreeWidth - kMargin)});
}

// In the pane's own coordinates; its top is the dialog's y = kMargin / 2.
void CFindMessageDlg::LayoutPane()
{
    // The pane's event filter is installed before its controls exist, and the busy indicator is
    // made last, so its presence means every control is there.
    if (!m_wndAnimate)  // still being built
        return;
    const int shift = kMargin / 2;
    const int left = kPaneGap;
    const int right = m_pPane->width();
    const int height = m_pPane->height();
    m_groupCriteria->setGeometry(left, 0, right - left, kCriteriaHeight);
    if (m_wndGrid)
        m_wndGrid->setGeometry(left, kGridTop - shift, qMax(0, right - left),
                               qMax(0, height + shift - kGridMargin - kGridTop));
    if (m_pAnalysePage)
        m_pAnalysePage->setGeometry(left, 0, right - left, height);

    const int x = left + kMargin;
    const int editLeft = x + 70;
    // Half the room, less where the dates beside the fields would not fit.
    const int editWidth =
        qMax(100, qMin((right - editLeft) / 2 - kMargin, right - editLeft - 2 * kMargin - kDateColumnWidth));
    const int rows[] = {25 - shift, 55 - shift, 85 - shift};
    QWidget* labels[] = {m_searchControls[0], m_searchControls[1], m_searchControls[2]};
    QLineEdit* edits[] = {m_editFrom, m_editTo, m_editSubject};
    for (int i = 0; i < 3; ++i) {
        labels[i]->setGeometry(x, rows[i], 65, 22);
        edits[i]->setGeometry(editLeft, rows[i], editWidth, 22);
    }
    // The checkbox column starts after the edits, at 100 + 302 + 10 = 412 in the wide example,
    // with each date 145 pixels further right.
    const int x2 = editLeft + editWidth + kMargin;
    m_checkBefore->setGeometry(x2, rows[0], 140, 22);
    m_dateBefore->setGeometry(x2 + 145, rows[0], 120, 22);
    m_checkAfter->setGeometry(x2, rows[1], 140, 22);
    m_dateAfter->setGeometry(x2 + 145, rows[1], 120, 22);
    m_checkAttachments->setGeometry(x2, rows[2], 200, 22);
    m_checkFlagged->setGeometry(x2, 115 - shift, 200, 22);
    m_btnFindNow->setGeometry(x, 130 - shift, 90, 26);
    m_btnStop->setGeometry(x + 100, 130 - shift, 90, 26);
    m_btnNewSearch->setGeometry(x + 200, 130 - shift, 90, 26);
    m_wndAnimate->setGeometry(x + 300, 133 - shift, 19, 19);
}

// The folder names of the copied tree are read whole as the dialog opens,
// as far as a share of its width allows; after that the width is the user's.
void CFindMessageDlg::FitLookIn()
{
    if (m_bLookInSized)
        return;
    // Set first, so that LayoutControls stops resetting the sizes from here on.
    m_bLookInSized = true;
    // The room the group's border and margins take around the tree.
    const int frame = m_groupLookIn->width() - m_wndTree->width();
    const int wanted = m_wndTree->WidthForFolderNames() + frame;
    const int limit = m_wndSplitter->width() * kLookInMaxPercent / 100;
    const int current = m_wndSplitter->sizes().value(0);
    // Never narrower than now, and never past the limit unless already wider: with a limit of 390
    // and 250 now, a wanted 320 gives 320, 600 gives 390 and 200 stays 250.
    const int lookIn = qBound(current, wanted, qMax(current, limit));
    // The rest takes the splitter's width less the handle and "Look in".
    m_wndSplitter->setSizes({lookIn, qMax(0, m_wndSplitter->width() - m_wndSplitter->handleWidth() - lookIn)});
}

void CFindMessageDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CFindMessageDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the base show, when the splitter and tree have their real widths.
    FitLookIn();
}

// --- start ----------------------------------------------------------------------

void CFindMessageDlg::OnInitDialog()
{
    // Runs once, so a second DoModal neither recopies the tree nor builds the grid again.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    m_mainItems.clear();
    m_dialogItems.clear();
    m_btnStop->setEnabled(false);
    SetupResultGrid();
    CopyFolderTree();
    // Works on the copy and trims both item lists, so it must follow CopyFolderTree.
    RemoveQueuedRoots();
    m_wndAnimate->hide();
    if (m_nReportKind != kReportFind) {
        for (QWidget* widget : m_searchControls)
            widget->hide();
        m_groupCriteria->hide();
        // Made on the dialog, then moved into the pane so that LayoutPane's pane coordinates place
        // it.
        m_pAnalysePage = new CAnalyseDlg(this);
        m_pAnalysePage->setParent(m_pPane);
        m_pAnalysePage->show();
        m_wndGrid->hide();
    }
    // Controls were shown and hidden after the last layout, so both layouts run again.
    LayoutControls();
    LayoutPane();
}

int CFindMessageDlg::DoModal()
{
    OnInitDialog();
    exec();
    // IDOK whatever exec returned.
    return IDOK;
}

void CFindMessageDlg::SetupResultGrid()
{
    // Columns exist before the view is attached to the grid.
    for (const ColumnSpec& column : kResultColumns)
        m_grid.InsertColumn(column.caption, column.width, column.headerImage);
    m_wndGrid = new CItemGridView(m_pPane);
    Named(m_wndGrid, 500);
    m_wndGrid->SetGrid(&m_grid, BuildItemImageList(), BuildHeaderImageList());
    m_wndGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Right-clicks are handled on release by eventFilter, which is why the viewport is filtered.
    m_wndGrid->setContextMenuPolicy(Qt::PreventContextMenu);
    m_wndGrid->viewport()->installEventFilter(this);
    m_wndGrid->show();
}

// Pre-order copy of the main tree: each item the last child of its parent's
// copy, with the same text, images and boldness.
void CFindMessageDlg::CopyFolderTree()
{
    m_tree.DeleteAllItems();
    CTreeCtrl& main = m_pFrame->GetFolderView()->GetTreeCtrl();
    const HTREEITEM root = main.GetRootItem();
    // A root with empty text counts as no tree: the view is still attached, but to an empty copy.
    if (!root || main.GetItemText(root).isEmpty()) {
        m_wndTree->SetTree(&m_tree, m_pFrame->GetFolderView()->GetImageList());
        return;
    }
    QHash<HTREEITEM, HTREEITEM> copies;
    HTREEITEM item = root;
    while (item) {
        const HTREEITEM parent = main.GetParentItem(item);
        int image = 0;
        int selectedImage = 0;
        main.GetItemImage(item, image, selectedImage);
        const HTREEITEM copy =
            m_tree.InsertItem(main.GetItemText(item), image, selectedImage, parent ? copies.value(parent) : TVI_ROOT);
        m_tree.SetItemState(copy, main.GetItemState(item, TVIS_BOLD), TVIS_BOLD);
        // Each branch of the copy opens as soon as it has a child.
        if (parent)
            m_tree.Expand(copies.value(parent), TVE_EXPAND);
        copies.insert(item, copy);
        // Index i in both lists is the same folder; RemoveQueuedRoots and SearchCheckedFolders
        // depend on keeping them parallel.
        m_mainItems.append(item);
        m_dialogItems.append(copy);
        // Next in pre-order: first child, else next sibling, else the next
        // sibling of the nearest ancestor that has one.
        HTREEITEM next = main.GetChildItem(item);
        // From the last child of a last child this climbs until an ancestor has a next sibling;
        // past the last root next stays null and the walk ends.
        for (HTREEITEM up = item; !next && up; up = main.GetParentItem(up))
            next = main.GetNextSiblingItem(up);
        item = next;
    }
    m_wndTree->SetTree(&m_tree, m_pFrame->GetFolderView()->GetImageList());
}

void CFindMessageDlg::RemoveQueuedRoots()
{
    // Roots are gathered first and deleted afterwards, so the sibling walk never steps onto a
    // deleted root.
    QList<HTREEITEM> queued;
    for (HTREEITEM root = m_tree.GetRootItem(); root; root = m_tree.GetNextSiblingItem(root)) {
        const HTREEITEM child = m_tree.GetChildItem(root);
        if (child && m_tree.GetItemText(child) == kToParseText)
            queued.append(root);
    }
    for (HTREEITEM root : queued) {
        const HTREEITEM child = m_tree.GetChildItem(root);
        // Only the root and that first child leave the lists, at the same index in both; other
        // items under the root stay listed, and CollectCheckedFolders skips them once IsValidItem
        // fails.
        for (HTREEITEM gone : {root, child}) {
            const qsizetype at = m_dialogItems.indexOf(gone);
            if (at >= 0) {
                m_dialogItems.removeAt(at);
                m_mainItems.removeAt(at);
            }
        }
        m_tree.DeleteItem(root);
    }
}

// The tree toggled the clicked item; every item below it takes the state the
// clicked one did not have before.
void CFindMessageDlg::OnTreeClick(HTREEITEM item, bool wasChecked)
{
    // Breadth-first over every item below the clicked one; the clicked item itself was already
    // toggled by the tree. Clicking an unchecked folder checks all of its subfolders.
    QList<HTREEITEM> pending;
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        pending.append(child);
    while (!pending.isEmpty()) {
        const HTREEITEM next = pending.takeFirst();
        m_tree.SetCheck(next, !wasChecked);
        for (HTREEITEM child = m_tree.GetChildItem(next); child; child = m_tree.GetNextSiblingItem(child))
            pending.append(child);
    }
    m_wndTree->setFocus();
}

// --- searching ------------------------------------------------------------------

void CFindMessageDlg::CollectCheckedFolders()
{
    m_checkedItems.clear();
    // Order follows m_dialogItems, the tree's pre-order, so folders are searched top to bottom.
    for (HTREEITEM item : m_dialogItems)
        if (m_tree.IsValidItem(item) && m_tree.GetCheck(item))
            m_checkedItems.append(item);
}

void CFindMessageDlg::OnFindNow()
{
    // m_bBusy refuses a second search started from events pumped during the first.
    if (m_bBusy || RefusedWhileFrameBusy(*m_pFrame))
        return;
    CollectCheckedFolders();
    // Cleared on every run; a report carries only its kind.
    m_criteria.Reset();
    if (m_nReportKind != kReportFind) {
        if (m_checkedItems.isEmpty()) {
            AfxMessageBox(kCheckFoldersToAnalyseText);
            return;
        }
        m_criteria.m_nReportKind = m_nReportKind;
        m_bBusy = true;
        RunSearch();
        m_bBusy = false;
        return;
    }
    if (!ReadCriteria())
        return;
    // Only a find empties the grid before running.
    m_grid.RemoveAll();
    m_btnFindNow->setEnabled(false);
    m_btnNewSearch->setEnabled(false);
    // OnClose, eventFilter, OnSaveResults and OpenResultPreview all test this flag while the
    // search runs.
    m_bBusy = true;
    RunSearch();
    m_bBusy = false;
    m_btnFindNow->setEnabled(true);
    m_btnNewSearch->setEnabled(true);
}

// The pickers give days: "before" a day means before its first second, "after"
// a day after its last.
bool CFindMessageDlg::ReadCriteria()
{
    const QString from = UpperAscii(m_editFrom->text());
    const QString to = UpperAscii(m_editTo->text());
    const QString subject = UpperAscii(m_editSubject->text());
    if (m_checkedItems.isEmpty()) {
        AfxMessageBox(kCheckFoldersToFindText);
        return false;
    }
    // At least one criterion is needed; the hidden flagged box counts too.
    if (from.isEmpty() && to.isEmpty() && subject.isEmpty() && !m_checkAttachments->isChecked()
        && !m_checkFlagged->isChecked() && !m_checkBefore->isChecked() && !m_checkAfter->isChecked()) {
        AfxMessageBox(kEnterCriteriaText);
        return false;
    }
    m_criteria.m_strFrom = from;
    m_criteria.m_strTo = to;
    m_criteria.m_strSubject = subject;
    m_criteria.m_bHasAttachments = m_checkAttachments->isChecked() ? 1 : 0;
    m_criteria.m_bFlagged = m_checkFlagged->isChecked() ? 1 : 0;
    if (m_checkBefore->isChecked()) {
        const QDate day = m_dateBefore->date();
        m_criteria.m_dtBefore = COleDateTime(day.year(), day.month(), day.day(), 0, 0, 0);
        m_criteria.m_bUseBefore = 1;
    }
    if (m_checkAfter->isChecked()) {
        const QDate day = m_dateAfter->date();
        m_criteria.m_dtAfter = COleDateTime(day.year(), day.month(), day.day(), 23, 59, 59);
        m_criteria.m_bUseAfter = 1;
    }
    return true;
}

void CFindMessageDlg::RunSearch()
{
    m_wndAnimate->show();
    // Cleared first, so that an earlier Stop does not end this search at once.
    m_pFrame->m_bCancel = 0;
    m_btnStop->setEnabled(true);
    SearchCheckedFolders();
    m_wndAnimate->hide();
    m_btnStop->setEnabled(false);
    // The counts are shown after a cancelled search as well.
    ShowSearchResult();
}

// A search makes the dialog's grid each store's item grid; every store gets
// its own back afterwards, so no listing or rendering writes into a grid that
// dies with the dialog.
void CFindMessageDlg::SearchCheckedFolders()
{
    // A snapshot: stores closed while events are pumped are left out of the restore below.
    const QList<COstStore*> stores = m_pFrame->m_openStores;
    QList<CItemGrid*> ownGrids;
    for (COstStore* store : stores) {
        // Saved in the snapshot's order, so index i gets each store its own grid back.
        ownGrids.append(store->m_pItemGrid);
        // Zeroed for every store so that ShowSearchResult sums only this search.
        store->m_nFound = 0;
        store->m_nUnread = 0;
    }
    const CTreeCtrl& main = m_pFrame->GetFolderView()->GetTreeCtrl();
    for (HTREEITEM checked : m_checkedItems) {
        if (m_pFrame->m_bCancel)
            break;
        const qsizetype at = m_dialogItems.indexOf(checked);
        const HTREEITEM folder = at >= 0 ? m_mainItems.value(at) : nullptr;
        // A main-tree item that is gone since the copy was made is skipped.
        if (!main.IsValidItem(folder))
            continue;
        m_criteria.m_strFolder = main.GetItemText(folder);
        COstStore* store = m_pFrame->FindFolderStore(folder);
        // Only a store in the snapshot is searched, since only those get their grid back.
        if (!store || !stores.contains(store))
            continue;
        store->LoadFolderMessages(folder, &m_grid, 0, 1, &m_criteria);
    }
    // Once, after every folder has listed into the grid.
    m_grid.Flush();
    for (qsizetype i = 0; i < stores.size(); ++i) {
        // A store closed during the search is left alone.
        if (!m_pFrame->m_openStores.contains(stores[i]))
            continue;
        stores[i]->m_pItemGrid = ownGrids[i];
        stores[i]->m_bSearchMode = 0;
        stores[i]->m_pFindCriteria = nullptr;
    }
}

void CFindMessageDlg::ShowSearchResult()
{
    int found = 0;
    int unread = 0;
    // Summed over the stores open now: 3 found with 1 unread shows kFoundManyText with 3 and 1.
    for (const COstStore* store : m_pFrame->m_openStores) {
        found += store->m_nFound;
        unread += store->m_nUnread;
    }
    if (found == 1)
        AfxMessageBox(Format(kFoundOneText, found, unread));
    else if (found > 1)
        AfxMessageBox(Format(kFoundManyText, found, unread));
    else
        AfxMessageBox(kFoundNoneText);
}

// Only asks for the cancel: the search loop is still on the stack and clears
// the busy flag itself when it ends.
void CFindMessageDlg::OnStop()
{
    m_pFrame->OnCancelRequest();
}

void CFindMessageDlg::OnNewSearch()
{
    // The tree's checks and the dates chosen in the pickers stay as they are.
    m_editFrom->clear();
    m_editTo->clear();
    m_editSubject->clear();
    m_checkAttachments->setChecked(false);
    m_checkAfter->setChecked(false);
    m_checkBefore->setChecked(false);
    m_grid.RemoveAll();
    m_wndGrid->viewport()->update();
}

// --- closing and keys -----------------------------------------------------------

bool CFindMessageDlg::OnClose()
{
    if (m_bBusy) {
        AfxMessageBox(kCannotCloseFindText);
        return false;
    }
    // A result's window the item is being shown in goes with the dialog:
    // the render would fill a window no more, and open it afterwards.
    if (m_pFrame->IsShowingItem()) {
        AfxRunMessageBox(kWaitCurrentProcess);
        return false;
    }
    // A QPointer is null once its window is destroyed, so windows already gone are skipped.
    for (const QPointer<CPreviewHostDlg>& host : m_previews) {
        if (host) {
            host->close();
            delete host.data();
        }
    }
    m_previews.clear();
    return true;
}

void CFindMessageDlg::closeEvent(QCloseEvent* event)
{
    if (!OnClose()) {
        // The dialog stays open; OnClose has shown why.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape would end the dialog without its close handling.
void CFindMessageDlg::reject()
{
    if (OnClose())
        QDialog::reject();
}

// Enter and Escape never close the dialog.
void CFindMessageDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Swallowing Escape here also keeps it from reaching reject.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- result grid ----------------------------------------------------------------

const CItemGridRow* CFindMessageDlg::SelectedRow() const
{
    // The current row, which the preview uses; saving uses the selection instead.
    const int row = m_wndGrid->GetCurrentRow();
    return row >= 0 ? m_grid.GetRow(size_t(row)) : nullptr;
}

bool CFindMessageDlg::eventFilter(QObject* watched, QEvent* event)
{
    const bool mouseEvent =
        event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick;
    // Presses still reach the grid, so the row under the pointer is current before the release or
    // double-click is handled.
    if (m_wndGrid && watched == m_wndGrid->viewport() && mouseEvent) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
            if (SelectedRow() && !m_bBusy)
                OnResultContextMenu(mouse->globalPosition().toPoint());
            // Eaten even when there is no row or a search runs, so the grid never acts on a right
            // release itself.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            if (SelectedRow() && !m_bBusy)
                OpenResultPreview();
            return true;
        }
    }
    // Returns the base result, so the resize itself is not stopped.
    if (watched == m_pPane && event->type() == QEvent::Resize)
        LayoutPane();
    return QDialog::eventFilter(watched, event);
}

void CFindMessageDlg::OnResultContextMenu(const QPoint& screenPoint)
{
    int chosen = 0;
    // When set, this replaces the menu and gives the chosen id, 0 for none.
    if (m_runContextMenu) {
        chosen = m_runContextMenu(screenPoint);
    } else {
        QMenu menu(this);
        QMenu* popup = menu.addMenu("Save Options");
        for (const SaveOption& option : kSaveOptions)
            popup->addAction(option.text)->setData(option.id);
        // The submenu opens its own width to the left of the pointer.
        if (QAction* action = popup->exec(screenPoint - QPoint(popup->sizeHint().width(), 0)))
            chosen = action->data().toInt();
    }
    // An unknown id, or 0 when nothing was chosen, saves nothing.
    for (const SaveOption& option : kSaveOptions)
        if (option.id == chosen)
            OnSaveResults(option.formatCode);
}

// The selected results, each with its store, go to the save run.
void CFindMessageDlg::OnSaveResults(int formatCode)
{
    if (m_bBusy)
        return;
    QList<CFoundItem> items;
    const QModelIndexList selected = m_wndGrid->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        // Rows the view cannot map to the grid give -1 and are skipped; items go in the
        // selection's order.
        const int gridRow = m_wndGrid->GridRowOf(index);
        const CItemGridRow* row = gridRow >= 0 ? m_grid.GetRow(size_t(gridRow)) : nullptr;
        if (!row)
            continue;
        CFoundItem item;
        item.sourcePath = row->GetText(kFindColPath);
        item.row = {row->GetPayload(kFindColNid), row->GetPayload(kFindColBidData), row->GetPayload(kFindColBidSub)};
        // Any non-zero payload becomes 1.
        item.lost = row->GetPayload(kFindColLost) != 0 ? 1 : 0;
        items.append(item);
    }
    if (!items.isEmpty())
        m_pFrame->SaveFoundItems(formatCode, items);
}

void CFindMessageDlg::OpenResultPreview()
{
    // The current row is previewed, not the selection.
    if (m_bBusy || !SelectedRow() || RefusedWhileFrameBusy(*m_pFrame))
        return;
    auto* host = new CPreviewHostDlg(this);
    const QString sourcePath = SelectedRow()->GetText(kFindColPath);
    const bool created = host->Create();
    // Kept even when Create fails, so OnClose still closes and deletes it.
    m_previews.append(host);
    if (created) {
        ShowResultInHost(*host, sourcePath);
        host->show();
    }
}

void CFindMessageDlg::ShowResultInHost(CPreviewHostDlg& host, const QString& sourcePath)
{
    CPellurnMailPreviewView* previous = nullptr;
    // Only a host with a view takes the store's preview, and the view it replaces is given back
    // afterwards.
    const bool redirected = host.GetView() != nullptr;
    if (redirected)
        m_pFrame->RedirectStorePreview(1, host.GetView(), &previous, sourcePath);
    if (const CItemGridRow* row = SelectedRow()) {
        CItemRowRef ref{row->GetPayload(kFindColNid), row->GetPayload(kFindColBidData),
                        row->GetPayload(kFindColBidSub)};
        const QString from = WithoutTabs(row->GetText(kFindColFrom));
        const QString subject = WithoutTabs(row->GetText(kFindColSubject));
        const int kind = row->GetImage(kFindColIcon);
        host.setWindowTitle(subject);
        const QList<QIcon> images = BuildItemImageList();
        // The second image is used only when the list holds at least two.
        if (images.size() > 1)
            host.setWindowIcon(images[1]);
        m_pFrame->SetPreviewHeader(from, subject, kind, row->GetText(kFindColReceived));
        // Catching every exception lets the redirect below still be undone.
        try {
            SendMessage(m_pFrame, WMU_ITEM_SELECTED, WPARAM(kind), LPARAM(&ref));
        } catch (...) {
            // A result that cannot be rendered leaves its window empty.
        }
    }
    if (redirected)
        m_pFrame->RedirectStorePreview(0, previous, nullptr, sourcePath);
}
