// The frame's client area: folder tree over other items on the left, item list
// over preview on the right, the fixed pane heights the frame keeps, and the
// way Tab goes from pane to pane.
#include "ui/ContactCardView.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameGlobals.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/TasksPane.h"

#include "platform/widgets/ItemGridView.h"

#include <QAbstractItemView>
#include <QSplitter>
#include <functional>

namespace {

constexpr int kLeftColumnWidth = 215;
constexpr int kOtherItemsCollapsed = 120;   // height kept below the folder tree
constexpr int kOtherItemsExpanded = 300;
constexpr int kListTopOffset = 60;          // the list's first height: half the client less this
constexpr int kNormalListOffset = 100;      // the list's height after the full-height layout
// The left column grows to the folder names up to this share of the window
// (in percent): the item list and the calendar beside it keep the rest.
constexpr int kFolderColumnMaxPercent = 30;

// A splitter that tells its owner after it has laid itself out for a new size.
class CNotifyingSplitter : public QSplitter
{
public:
    CNotifyingSplitter(Qt::Orientation orientation, std::function<void()> onResize)
        : QSplitter(orientation), m_onResize(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QSplitter::resizeEvent(event);
        m_onResize();
    }

private:
    std::function<void()> m_onResize;
};

bool CanTakeTabFocus(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->visibleRegion().isEmpty();
}

// The controls inside area that Tab can reach, in the focus chain's order.
QList<QWidget*> TabStopsIn(QWidget* area)
{
    QList<QWidget*> stops;
    if (CanTakeTabFocus(area))
        stops.append(area);
    for (QWidget* widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain())
        if (area->isAncestorOf(widget) && CanTakeTabFocus(widget))
            stops.append(widget);
    return stops;
}

} // namespace

void CMainFrame::CreateClient()
{
    m_wndSplitMain = new QSplitter(Qt::Horizontal, this);
    m_wndSplitLeft = new CNotifyingSplitter(Qt::Vertical, [this] { OnSize(); });
    m_wndSplitRight = new QSplitter(Qt::Vertical);
    m_pFolderView = new CPellurnFolderView;
    m_pOtherItemView = new CPellurnOtherItemView;
    m_pListView = new CPellurnListView;
    m_pPreviewTabs = new CPellurnMailPreviewViewEX;
    m_pPreviewView = m_pPreviewTabs->GetPreviewView();
    g_pPreviewView = m_pPreviewView;
    g_hFolderTree = &m_pFolderView->GetTreeCtrl();
    m_pOtherItemView->GetForm()->SetFolderView(m_pFolderView, this);
    m_pOtherItemView->GetForm()->SetPaneSizers([this] { ExpandOtherItemsPane(); },
                                               [this] { CollapseOtherItemsPane(); });
    m_wndSplitLeft->addWidget(m_pFolderView);
    m_wndSplitLeft->addWidget(m_pOtherItemView);
    m_wndSplitRight->addWidget(m_pListView);
    m_wndSplitRight->addWidget(m_pPreviewTabs);
    m_wndSplitMain->addWidget(m_wndSplitLeft);
    m_wndSplitMain->addWidget(m_wndSplitRight);
    m_wndSplitMain->setStretchFactor(0, 0);
    m_wndSplitMain->setStretchFactor(1, 1);
    m_wndSplitRight->setStretchFactor(0, 0);
    m_wndSplitRight->setStretchFactor(1, 1);
    // The bar between the folder tree and the other items never moves by hand.
    m_wndSplitLeft->handle(1)->setEnabled(false);
    setCentralWidget(m_wndSplitMain);
    connect(m_wndSplitMain, &QSplitter::splitterMoved, this, [this] { m_bLeftColumnSet = true; });
    connect(m_wndSplitRight, &QSplitter::splitterMoved, this, [this] { m_bListHeightSet = true; });
    // Tab leaves a grid for the next pane instead of walking its cells.
    for (QAbstractItemView* view : m_wndSplitMain->findChildren<QAbstractItemView*>())
        view->setTabKeyNavigation(false);
}

// The folder tree, the item list and the preview are one stop each; the
// buttons of the other-items pane and the tasks of the task pane keep a stop
// of their own, so the keyboard still reaches every one of them.
QList<std::pair<QWidget*, QWidget*>> CMainFrame::PaneStops() const
{
    QList<std::pair<QWidget*, QWidget*>> stops;
    auto add = [&stops](QWidget* area, QWidget* target) {
        if (CanTakeTabFocus(target))
            stops.append(std::pair<QWidget*, QWidget*>(area, target));
    };
    add(m_pFolderView, m_pFolderView->GetTreeView());
    QWidget* grid = m_pListView->GetGridView();
    add(m_pListView, grid->isVisible() ? grid : static_cast<QWidget*>(m_pListView->GetCardView()));
    if (QWidget* page = m_pPreviewTabs->currentWidget())
        add(m_pPreviewTabs, TabStopsIn(page).value(0));
    for (QWidget* control : TabStopsIn(m_pOtherItemView))
        add(control, control);
    if (m_wndTaskPane)
        for (QWidget* control : TabStopsIn(m_wndTaskPane))
            add(control, control);
    return stops;
}

bool CMainFrame::focusNextPrevChild(bool next)
{
    const QList<std::pair<QWidget*, QWidget*>> stops = PaneStops();
    if (stops.isEmpty())
        return QMainWindow::focusNextPrevChild(next);
    QWidget* focus = focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (focus && (stops[i].first == focus || stops[i].first->isAncestorOf(focus)))
            at = i;
    const qsizetype count = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to].second->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int CMainFrame::ClientHeight() const
{
    return m_wndSplitMain->height();
}

void CMainFrame::SetRow0Height(QSplitter* splitter, int height)
{
    const int total = splitter->height() - splitter->handleWidth();
    const int row0 = qBound(0, height, qMax(0, total));
    splitter->setSizes({row0, total - row0});
}

// The first layout follows the window until it has its final size (a window
// manager maximises it after it is shown) or until the list's height is chosen.
void CMainFrame::ApplyInitialLayout(int clientHeight)
{
    if (!m_bLeftColumnSet) {
        const int width = m_wndSplitMain->width() - m_wndSplitMain->handleWidth();
        const int left = qMax(kLeftColumnWidth, m_nFolderColumnWidth);
        m_wndSplitMain->setSizes({left, qMax(0, width - left)});
    }
    if (!m_bListHeightSet)
        SetRow0Height(m_wndSplitRight, clientHeight / 2 - kListTopOffset);
}

// The folder names a store shows as it opens are read whole: the left column
// grows to them, up to a share of the window, unless the user has sized it.
// It never shrinks: the names of stores opened before keep their room.
void CMainFrame::FitFolderColumn()
{
    if (m_bLeftColumnSet)
        return;
    const int limit = m_wndSplitMain->width() * kFolderColumnMaxPercent / 100;
    const int wanted = qMin(limit, m_pFolderView->GetTreeView()->WidthForFolderNames());
    if (wanted <= qMax(kLeftColumnWidth, m_nFolderColumnWidth))
        return;
    m_nFolderColumnWidth = wanted;
    ApplyInitialLayout(ClientHeight());
}

void CMainFrame::OnSize()
{
    const int height = ClientHeight();
    ApplyInitialLayout(height);
    SetRow0Height(m_wndSplitLeft,
                  height - (m_bOtherItemsCollapsed ? kOtherItemsCollapsed : kOtherItemsExpanded));
}

void CMainFrame::ExpandOtherItemsPane()
{
    SetRow0Height(m_wndSplitLeft, ClientHeight() - kOtherItemsExpanded);
    m_bOtherItemsCollapsed = 0;
}

void CMainFrame::CollapseOtherItemsPane()
{
    SetRow0Height(m_wndSplitLeft, ClientHeight() - kOtherItemsCollapsed);
    m_bOtherItemsCollapsed = 1;
}

void CMainFrame::SetCalendarLayout()
{
    SetRow0Height(m_wndSplitRight, ClientHeight());
    m_bListHeightSet = true;
    g_bListFullHeight = true;
    m_wndSplitRight->handle(1)->setEnabled(false);
}

void CMainFrame::SetNormalLayout()
{
    if (!g_bListFullHeight)
        return;
    SetRow0Height(m_wndSplitRight, ClientHeight() / 2 - kNormalListOffset);
    g_bListFullHeight = false;
    m_wndSplitRight->handle(1)->setEnabled(true);
}
