#include "ui/PellurnFolderView.h"

#include "ui/CaptionStatic.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/ListImages.h"

#include "platform/MessageBoxService.h"
#include "platform/WindowMessages.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

namespace {

constexpr int kCaptionHeight = 21;
constexpr int kCaptionId = 3033;
constexpr int kTreeId = 4101;
const QColor kCaptionBack(205, 205, 205);

// The tree moves its highlight as a button goes down, before the click is
// known. While it is not ready, no press reaches it: a refused click leaves
// the highlight (and so what Save takes) on the folder listed.
bool IsButtonPress(const QEvent& event)
{
    return event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
}

// The keys with which the tree moves its highlight: the arrows (Left and
// Right also to the parent and the first child), the page keys, Home, End,
// and a typed name.
bool MovesHighlight(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return !key.text().isEmpty() && key.text().at(0).isPrint()
            && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
}

} // namespace

CPellurnFolderView::CPellurnFolderView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnFolderView");
    m_imageList = BuildFolderImageList();

    m_wndTree = new CFolderTreeView(this);
    m_wndTree->setObjectName(QString::number(kTreeId));
    m_wndTree->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_wndTree->SetTree(&m_treeCtrl, m_imageList);
    m_wndTree->installEventFilter(this);
    m_treeViewport = m_wndTree->viewport();
    m_treeViewport->installEventFilter(this);

    m_wndCaption = new CCaptionStatic(this);
    m_wndCaption->setObjectName(QString::number(kCaptionId));
    m_wndCaption->m_clrBack = kCaptionBack;
    m_wndCaption->m_clrText = Qt::black;
    m_wndCaption->SetText(kFolderListCaption);
}

// The tree view holds the model; it must go before the model does.
CPellurnFolderView::~CPellurnFolderView()
{
    delete m_wndTree;
}

void CPellurnFolderView::resizeEvent(QResizeEvent*)
{
    m_wndCaption->setGeometry(0, 0, width(), kCaptionHeight);
    m_wndTree->setGeometry(0, kCaptionHeight, width(), qMax(0, height() - kCaptionHeight));
}

QObject* CPellurnFolderView::MessageTarget()
{
    return m_pTarget ? m_pTarget.data() : static_cast<QObject*>(window());
}

bool CPellurnFolderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_treeViewport) {
        if (event->type() == QEvent::MouseMove)
            m_wndTree->setFocus();
        if (IsButtonPress(*event)) {
            m_bPressRefused = !m_bReady;
            return m_bPressRefused;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release of a refused press goes nowhere, whenever it comes.
            if (std::exchange(m_bPressRefused, false) && m_bReady)
                return true;
            const bool ready = m_bReady;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                OnClick(mouse->position().toPoint());
            return !ready;
        }
        return false;
    }
    if (watched == m_wndTree)
        return OnTreeKey(event);
    return QWidget::eventFilter(watched, event);
}

bool CPellurnFolderView::QueueParseIfPending(HTREEITEM item)
{
    const HTREEITEM child = item ? m_treeCtrl.GetChildItem(item) : nullptr;
    if (!child || m_treeCtrl.GetItemText(child) != kToParseText)
        return false;
    m_treeCtrl.DeleteItem(child);
    PostMessage(MessageTarget(), WMU_PARSE_QUEUED, WPARAM(item));
    return true;
}

void CPellurnFolderView::OnClick(const QPoint& point)
{
    unsigned flags = 0;
    const HTREEITEM item = m_wndTree->HitTest(point, &flags);
    if (!m_bReady) {
        if (item)
            AfxRunMessageBox(kWaitCurrentProcess);
        return;
    }
    // The tree highlights a folder wherever on its row the click lands (its
    // icon, its text, the room after it); the folder highlighted is the one
    // listed. An expand button only opens or closes the branch.
    if (!QueueParseIfPending(item) && item && !(flags & TVHT_ONITEMBUTTON) && item == m_wndTree->GetSelectedItem())
        PostMessage(MessageTarget(), WMU_FOLDER_SELECTED, WPARAM(item));
    m_wndTree->setFocus();
}

// Up and Down act on release, once the tree has moved its selection; so do
// the other keys that move it (Home, End, the page keys, Left to the parent,
// a typed name). They are refused while a file is parsed, as clicks are, so
// no folder load or open can start inside a running one; a refused key never
// reaches the tree, so the highlight stays where it was.
void CPellurnFolderView::OnArrowKeyUp()
{
    const HTREEITEM item = m_wndTree->GetSelectedItem();
    if (item && !QueueParseIfPending(item))
        SendMessage(MessageTarget(), WMU_FOLDER_SELECTED, WPARAM(item));
    m_wndTree->setFocus();
}

bool CPellurnFolderView::OnTreeKey(QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    const bool release = event->type() == QEvent::KeyRelease;
    if (!press && !release)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The space bar would toggle a check state nobody shows, and must not
    // reach the tree's type-ahead search either.
    if (key->key() == Qt::Key_Space)
        return true;
    if (!m_bReady && MovesHighlight(*key)) {
        m_bKeyDownSeen = false;
        if (release && !key->isAutoRepeat() && m_wndTree->GetSelectedItem())
            AfxRunMessageBox(kWaitCurrentProcess);
        return true;
    }
    if (key->isAutoRepeat())
        return false;
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    if (arrow && release) {
        OnArrowKeyUp();
        return true;
    }
    if (press) {
        m_bKeyDownSeen = true;
        m_hKeyDownItem = m_wndTree->GetSelectedItem();
    } else if (std::exchange(m_bKeyDownSeen, false) && m_wndTree->GetSelectedItem() != m_hKeyDownItem) {
        OnArrowKeyUp();
    }
    return false;
}
