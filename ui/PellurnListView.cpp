/*
 * Shows the items of the listed folder. A top strip holds a list toolbar, a save-as toolbar, a
 * busy indicator and a caption with the folder name and item count. Below it sits the item grid,
 * or contact cards for a contacts folder, with the calendar planner beside the grid when split. A
 * change of the grid's current row delivers that item once to the frame for preview. The save
 * commands, from the toolbar or a right-click menu, collect the selected rows and hand them to the
 * frame's SaveItemRows; messages go to the set target or else to the containing window.
 */
#include "ui/PellurnListView.h"

#include "ui/BusyIndicator.h"
#include "ui/CaptionStatic.h"
#include "ui/ContactCardView.h"
#include "ui/ListImages.h"
#include "ui/FrameGlobals.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PlannerWidget.h"
#include "export/PdfOutput.h"
#include "ui/GhostscriptInfoDlg.h"

#include "platform/WindowMessages.h"
#include "platform/widgets/ItemGridView.h"

#include "store/ItemRowRef.h"
#include "store/SaveOptions.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QLayout>
#include <QToolBar>

namespace {

constexpr int kCaptionHeight = 21;
// The strip is laid out from x = 0: the list bar runs from 0 to 170 and the save-as bar from 160
// to 330. The caption starts at 330, or at 349 when the 19-pixel busy indicator takes 330 to 349.
constexpr int kCaptionLeft = 330;
constexpr int kAnimationSize = 19;
constexpr int kListBarWidth = 170;
constexpr int kSaveAsBarLeft = 160;
constexpr int kMenuHeaderSkip = 20;   // rows start below the grid's header
constexpr int kMenuOffsetX = 100;
constexpr int kCaptionId = 1030;
constexpr int kGridId = 400;
constexpr int kAnimationId = 500;
constexpr int kPlannerId = 600;
const QColor kCaptionBack(205, 205, 205);
constexpr char kFilterPrompt[] = "<FILTER>";

struct ColumnSpec
{
    const char* caption;
    int width;
    int headerImage;
};

// Width 0 hides a column: it carries a message's ids, never shown.
const ColumnSpec kColumns[] = {
    {"Importance", 20, 1},
    {"Icon", 20, 0},
    {"Attachment", 20, 2},
    {"From", 150, -1},
    {"Subject", 200, -1},
    {"Message Id", 0, -1},
    {"row position in msg table", 0, -1},
    {"Date/Time", 200, -1},
    {"Lost/Deleted", 200, -1},
    {"row position in msg ofset table", 0, -1},
    {"row position in msg table", 0, -1},
    {"Folder name", 0, -1},
};

// id is the command id of both the toolbar button and the menu entry, and OnCommand's default
// branch maps it back to formatCode. It must therefore differ from every ListCommand id, which the
// switch would take first.
struct SaveAsEntry
{
    int id;
    const char* menuText;
    const char* tip;
    int formatCode;
};

const SaveAsEntry kSaveAsEntries[] = {
    {32884, "Save as Msg", "Save in MSG", kFormatMsg},
    {32885, "Save as Eml", "Save in EML", kFormatEml},
    {32887, "Save as Txt", "Save in TXT", kFormatText},
    {32888, "Save as Rtf", "Save in RTF", kFormatRtf},
    {32889, "Save as PDF", "Save in PDF", kFormatPdf},
    {32890, "Save as Html", "Save in HTML", kFormatHtml},
    {32891, "Save as Mhtml", "Save in MHTML", kFormatMht},
};

struct ListCommand
{
    int id;
    const char* tip;
    QStyle::StandardPixmap icon;
};

const ListCommand kListCommands[] = {
    {ID_LIST_HTML_REPORT, "Save list information to HTML file", QStyle::SP_FileDialogDetailedView},
    {ID_LIST_STOP, "Stop current process ", QStyle::SP_BrowserStop},
    {ID_CALENDAR_TOGGLE, "Show/hide Calendar view", QStyle::SP_FileDialogInfoView},
    {ID_CALENDAR_DAY, "Show one day", QStyle::SP_ArrowDown},
    {ID_CALENDAR_WORK_WEEK, "Show working days", QStyle::SP_ArrowRight},
    {ID_CALENDAR_WEEK, "Show week days ", QStyle::SP_ArrowForward},
    {ID_CALENDAR_MONTH, "Show month days ", QStyle::SP_FileDialogListView},
};

QString WithoutTabs(QString text)
{
    return text.replace('\t', ' ');
}

} // namespace

CPellurnListView::CPellurnListView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnListView");
    CreateGrids();
    m_wndCaption = new CCaptionStatic(this);
    m_wndCaption->setObjectName(QString::number(kCaptionId));
    m_wndCaption->m_clrBack = kCaptionBack;
    m_wndCaption->m_clrText = Qt::black;
    m_wndAnimate = new CBusyIndicator(this);
    m_wndAnimate->setObjectName(QString::number(kAnimationId));
    m_wndAnimate->hide();
    m_wndPlanner = new CPlannerWidget(this);
    m_wndPlanner->setObjectName(QString::number(kPlannerId));
    m_wndPlanner->SetPlanner(&m_planner);
    m_wndPlanner->SetViewType(CPlannerWidget::WeekView);
    m_wndPlanner->hide();
    // Must come before UpdateCommandStates, which looks up and dereferences these actions.
    CreateToolBars();
    UpdateCommandStates();
}

// The views go before the models they show.
CPellurnListView::~CPellurnListView()
{
    // Qt deletes child widgets only in QWidget's destructor, which runs after the members, models
    // included, are destroyed; deleting the views here keeps them from outliving those models.
    delete m_wndGrid;
    delete m_wndCards;
    delete m_wndPlanner;
}

void CPellurnListView::CreateGrids()
{
    for (const ColumnSpec& column : kColumns)
        m_itemGrid.InsertColumn(column.caption, column.width, column.headerImage);
    m_wndGrid = new CItemGridView(this);
    m_wndGrid->setObjectName(QString::number(kGridId));
    m_wndGrid->SetGrid(&m_itemGrid, BuildItemImageList(), BuildHeaderImageList());
    m_wndGrid->EnableFilterBar(kFilterPrompt);
    m_gridViewport = m_wndGrid->viewport();
    m_gridViewport->installEventFilter(this);
    // PreventContextMenu keeps right-button presses and releases with the grid instead of turning
    // them into a context-menu event, so the viewport's release reaches eventFilter, which opens
    // the save menu.
    m_wndGrid->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(m_wndGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CPellurnListView::OnGridSelChanged);
    // After a reset the same message may come back in the new rows; forgetting the last one lets
    // OnGridSelChanged deliver it again.
    connect(&m_itemGrid, &QAbstractItemModel::modelReset, this, [this] { m_lastSelected.reset(); });

    m_wndCards = new CContactCardView(this);
    m_wndCards->SetCardGrid(&m_cardGrid);
    m_wndCards->hide();
}

QAction* CPellurnListView::AddCommand(QToolBar* bar, int id, const QString& tip, const QIcon& icon)
{
    // Text and tooltip are trimmed, so the trailing blanks in some tips survive only in the status
    // tip; the id kept in data and in m_commands lets FindCommand reach the action later.
    QAction* action = bar->addAction(icon, tip.trimmed());
    action->setToolTip(tip.trimmed());
    action->setStatusTip(tip);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commands.insert(id, action);
    return action;
}

void CPellurnListView::CreateToolBars()
{
    m_wndToolBar = new QToolBar(this);
    m_wndSaveAsBar = new QToolBar(this);
    for (QToolBar* bar : {m_wndToolBar, m_wndSaveAsBar}) {
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(false);
        bar->setFloatable(false);
        // Seven buttons share 170 pixels, so the buttons sit without padding.
        bar->setContentsMargins(0, 0, 0, 0);
        bar->layout()->setSpacing(0);
        bar->setStyleSheet("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"
                           " QToolButton { padding: 1px; margin: 0px; }");
    }
    for (const ListCommand& command : kListCommands)
        AddCommand(m_wndToolBar, command.id, command.tip, style()->standardIcon(command.icon));
    const QIcon saveIcon = style()->standardIcon(QStyle::SP_DialogSaveButton);
    for (const SaveAsEntry& entry : kSaveAsEntries)
        AddCommand(m_wndSaveAsBar, entry.id, entry.tip, saveIcon);
}

QAction* CPellurnListView::FindCommand(int id) const
{
    // Ids passed by UpdateCommandStates must have been added by CreateToolBars, since it
    // dereferences the result.
    return m_commands.value(id, nullptr);
}

QObject* CPellurnListView::MessageTarget()
{
    // m_pTarget is a QPointer, so a destroyed target reads as null and messages fall back to the
    // window.
    return m_pTarget ? m_pTarget.data() : static_cast<QObject*>(window());
}

// --- layout --------------------------------------------------------------------

void CPellurnListView::resizeEvent(QResizeEvent*)
{
    OnSize();
}

void CPellurnListView::OnSize()
{
    m_wndToolBar->setGeometry(0, -1, kListBarWidth, kCaptionHeight + 1);
    m_wndSaveAsBar->setGeometry(kSaveAsBarLeft, -1, kCaptionLeft - kSaveAsBarLeft, kCaptionHeight + 2);
    const int captionLeft = m_bBusy ? kCaptionLeft + kAnimationSize : kCaptionLeft;
    // When idle the indicator gets zero size and is hidden, and the caption starts at 330 again.
    m_wndAnimate->setGeometry(kCaptionLeft, 0, m_bBusy ? kAnimationSize : 0, m_bBusy ? kAnimationSize : 0);
    m_wndAnimate->setVisible(m_bBusy);
    m_wndCaption->setGeometry(captionLeft, 0, qMax(0, width() - captionLeft), kCaptionHeight);
    m_wndCaption->raise();
    LayoutGrids();
    // The cards take the grid's place, so the grid must be laid out first.
    m_wndCards->setGeometry(m_wndGrid->geometry());
}

// The grid over the whole width, or beside the calendar in its left half.
void CPellurnListView::LayoutGrids()
{
    const int height = qMax(0, this->height() - kCaptionHeight);
    // With a width of 801, split gives the grid 0 to 400 and the planner 400 to 801; unsplit, the
    // planner shrinks to zero and is hidden.
    const int gridWidth = m_bSplit ? width() / 2 : width();
    m_wndGrid->setGeometry(0, kCaptionHeight, gridWidth, height);
    m_wndPlanner->setGeometry(gridWidth, kCaptionHeight, m_bSplit ? width() - gridWidth : 0, m_bSplit ? height : 0);
    m_wndPlanner->setVisible(m_bSplit);
}

void CPellurnListView::SetFolderInfo(const QString& folderName, const QIcon& icon, bool split, int folderImage)
{
    m_wndCaption->SetText(folderName);
    m_wndCaption->SetIcon(icon);
    m_strFolderName = folderName;
    m_bSplit = split;
    LayoutGrids();
    // The count stays zero until UpdateCaptionCount runs, so the HTML report is disabled while the
    // new folder loads.
    m_nItemCount = 0;
    // A contacts folder swaps the grid for the card view; the other view stays hidden.
    const bool contacts = folderImage == kContactsFolderImage;
    m_wndGrid->setVisible(!contacts);
    m_wndCards->setVisible(contacts);
    UpdateCommandStates();
}

int CPellurnListView::UpdateCaptionCount(const QIcon& icon)
{
    m_itemGrid.Flush();
    m_wndGrid->viewport()->update();
    m_wndCaption->SetIcon(icon);
    m_nItemCount = int(m_itemGrid.GetRowCount());
    // An empty grid falls back to the card count, so a folder with 12 cards reads Contacts ( 12 ),
    // while a count of zero shows the bare name; the return value stays the grid's row count.
    const int shown = m_nItemCount != 0 ? m_nItemCount : m_cardGrid.GetCardCount();
    // One arg() call: the folder name comes from the store, and a "%1" in it
    // must show as it is, not take the count's place.
    m_wndCaption->SetText(shown != 0 ? QString("%1 ( %2 )").arg(m_strFolderName, QString::number(shown)) : m_strFolderName);
    UpdateCommandStates();
    return m_nItemCount;
}

void CPellurnListView::SetBusy(bool busy)
{
    m_bBusy = busy;
    OnSize();
    UpdateCommandStates();
}

// --- commands ------------------------------------------------------------------

void CPellurnListView::UpdateCommandStates()
{
    // The report needs rows, Stop needs a running job and the four calendar views need the planner
    // shown; the toggle itself stays enabled here.
    FindCommand(ID_LIST_HTML_REPORT)->setEnabled(m_nItemCount != 0);
    FindCommand(ID_LIST_STOP)->setEnabled(m_bBusy);
    for (int id : {ID_CALENDAR_DAY, ID_CALENDAR_WORK_WEEK, ID_CALENDAR_WEEK, ID_CALENDAR_MONTH})
        FindCommand(id)->setEnabled(m_bSplit);
}

void CPellurnListView::OnCommand(int id)
{
    switch (id) {
    case ID_LIST_HTML_REPORT: OnListReport(); break;
    case ID_LIST_STOP: SendMessage(MessageTarget(), WMU_CANCEL_REQUEST); break;
    case ID_CALENDAR_TOGGLE:
        m_bSplit = !m_bSplit;
        // Only a CMainFrame target learns the new state; the layout and the calendar buttons
        // follow it either way.
        if (auto* frame = qobject_cast<CMainFrame*>(MessageTarget()))
            frame->m_bAppointmentFolder = m_bSplit;
        LayoutGrids();
        UpdateCommandStates();
        break;
    case ID_CALENDAR_DAY: m_wndPlanner->SetViewType(CPlannerWidget::DayView); break;
    case ID_CALENDAR_WORK_WEEK: m_wndPlanner->SetViewType(CPlannerWidget::WorkWeekView); break;
    case ID_CALENDAR_WEEK: m_wndPlanner->SetViewType(CPlannerWidget::WeekView); break;
    case ID_CALENDAR_MONTH: m_wndPlanner->SetViewType(CPlannerWidget::MonthView); break;
    default:
        // Each save-as id maps to its format; an id matching no entry does nothing.
        for (const SaveAsEntry& entry : kSaveAsEntries)
            if (entry.id == id)
                SaveSelectedItems(entry.formatCode);
        break;
    }
}

void CPellurnListView::SaveSelectedItems(int formatCode)
{
    auto* frame = qobject_cast<CMainFrame*>(MessageTarget());
    // Without a CMainFrame target the store is null and nothing is saved, though the PDF check
    // still runs.
    COstStore* store = frame ? frame->m_pListedStore : nullptr;
    QList<CSaveItemRef> items;
    const QModelIndexList selected = m_wndGrid->selectionModel()->selectedRows();
    QList<int> rows;
    for (const QModelIndex& index : selected)
        rows << m_wndGrid->GridRowOf(index);
    // Selection order follows the user's clicks; sorting hands the items over in grid row order,
    // and rows that GridRowOf maps to -1 are skipped.
    std::sort(rows.begin(), rows.end());
    for (int gridRow : rows) {
        const CItemGridRow* row = gridRow >= 0 ? m_itemGrid.GetRow(size_t(gridRow)) : nullptr;
        // Rows without a message (debris, headings) name nothing to save.
        if (!row || !row->GetCell(kColMessageId))
            continue;
        const CItemRowRef ref{row->GetPayload(kColNid), row->GetPayload(kColBidData), row->GetPayload(kColBidSub)};
        const uint8_t lost = row->GetText(kColStatus) == QLatin1String("Lost/Deleted") ? 1 : 0;
        items.append({store, ref, lost});
    }
    SaveSelectedItems(formatCode, items);
}

void CPellurnListView::SaveSelectedItems(int formatCode, const QList<CSaveItemRef>& items)
{
    auto* frame = qobject_cast<CMainFrame*>(MessageTarget());
    // During another save the frame refuses this one; the Ghostscript
    // dialog must not open first, inside the running save, and hold it.
    if (formatCode == kFormatPdf && !(frame && frame->IsBusy()) && FindGhostscript() <= 0) {
        CGhostscriptInfoDlg dialog(window());
        // When m_runGhostscriptInfo is set, it runs the dialog in place of exec; either way this
        // save is dropped, not resumed.
        if (m_runGhostscriptInfo)
            m_runGhostscriptInfo(dialog);
        else
            dialog.exec();
        return;
    }
    m_nSaveFormat = formatCode;
    if (frame)
        frame->SaveItemRows(formatCode, items);
}

// --- row selection and the context menu ------------------------------------------

void CPellurnListView::SelectFirstRow()
{
    m_lastSelected.reset();
    // Selecting the row that is already current emits no currentRowChanged, so row 0 is delivered
    // directly; m_lastSelected was reset just before, so it is not skipped as a repeat.
    if (m_wndGrid->currentIndex().row() == 0)
        OnGridSelChanged();
    else
        m_wndGrid->SelectShownRow(0);
}

void CPellurnListView::OnGridSelChanged()
{
    // The item's render serves the window's events: a click it served
    // inside the grid's own handling of the last click or key would be
    // undone when that handling goes on to select the last row.
    if (m_wndGrid->IsHandlingInput()) {
        // std::exchange lets only one queued retry wait at a time; the retry clears the flag
        // first, so if the grid is still handling input it posts another.
        if (!std::exchange(m_bDeliveryPosted, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_bDeliveryPosted = false;
                    OnGridSelChanged();
                },
                Qt::QueuedConnection);
        return;
    }
    const int current = m_wndGrid->GetCurrentRow();
    const CItemGridRow* row = current >= 0 ? m_itemGrid.GetRow(size_t(current)) : nullptr;
    if (row) {
        const CSelectedRow selected{m_pListSource, row->GetPayload(kColNid), row->GetPayload(kColBidData)};
        // A row is delivered once per source and pair of ids; coming back to it after another row
        // delivers it again, but a repeated signal for the same row does not.
        if (m_lastSelected != selected) {
            m_lastSelected = selected;
            if (row->GetCell(kColMessageId))
                DeliverRow(*row);
        }
    }
    m_wndGrid->setFocus();
}

void CPellurnListView::DeliverRow(const CItemGridRow& row)
{
    // ref lives on this stack frame and its address goes out as LPARAM, so the receiver may use it
    // only during the call.
    CItemRowRef ref{row.GetPayload(kColNid), row.GetPayload(kColBidData), row.GetPayload(kColBidSub)};
    const int kind = row.GetImage(kColIcon);
    QObject* target = MessageTarget();
    if (auto* frame = qobject_cast<CMainFrame*>(target))
        frame->SetPreviewHeader(WithoutTabs(row.GetText(kColFrom)), WithoutTabs(row.GetText(kColSubject)), kind,
                                row.GetText(kColDateTime));
    try {
        SendMessage(target, WMU_ITEM_SELECTED, WPARAM(kind), LPARAM(&ref));
    } catch (...) {
        // Rendering a damaged item must not take the list down with it.
    }
}

// Saving from the menu runs a whole save; it must not start inside a folder
// load or a scan, whose loops pump the events that would open it.
bool CPellurnListView::OperationRunning() const
{
    if (m_bBusy || g_bFolderLoading)
        return true;
    auto* frame = qobject_cast<CMainFrame*>(m_pTarget ? m_pTarget.data() : window());
    return frame && (frame->IsBusy() || !frame->GetFolderView()->m_bReady);
}

void CPellurnListView::ShowContextMenu(const QPoint& point)
{
    // point is in viewport coordinates, so adding the viewport's y measures from the grid's top.
    // With the viewport at y 0, releases in its top 20 pixels are refused; at y 24, none are.
    if (point.y() <= kMenuHeaderSkip - m_wndGrid->viewport()->y() || m_wndGrid->GetCurrentRow() < 0
        || OperationRunning())
        return;
    QMenu menu(this);
    for (const SaveAsEntry& entry : kSaveAsEntries)
        menu.addAction(entry.menuText)->setData(entry.id);
    // Shifting right by 100 and then left by the menu's width puts the menu's right edge 100
    // pixels right of the click, so a 140-pixel menu opens 40 pixels left of it.
    const QPoint global = m_wndGrid->viewport()->mapToGlobal(point) + QPoint(kMenuOffsetX, 0);
    if (QAction* chosen = menu.exec(global - QPoint(menu.sizeHint().width(), 0)))
        OnCommand(chosen->data().toInt());
}

bool CPellurnListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_gridViewport && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            ShowContextMenu(mouse->position().toPoint());
            // The release is consumed whether or not a menu opened.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
