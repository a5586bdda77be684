#include "platform/widgets/FitOnScreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The window's handle asks the window system again whenever the frame may
// have changed; the widget's own copy (frameGeometry) is renewed only when the
// window moves or changes size, and a manager that frames a window where it
// asked to be does neither. Asked while the manager puts the window in a
// frame it has not sized yet, the answer has sides below zero: no frame yet.
QMargins FrameMarginsOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const bool sized = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
    return sized ? frame : QMargins();
}

const QWidget* OwnerWindow(const QWidget& window)
{
    return window.parentWidget() ? window.parentWidget()->window() : nullptr;
}

// The frame arrives with the window manager's answer to the show: it puts the
// window in its frame, tells the window's handle of its place (whether or not
// the window itself moves) and maps it. The window is placed again once it is
// mapped with its frame, after the manager's own moves of the window: placed
// earlier, one of those still on the way would undo the place. The handle
// hears of each before the widget takes it, hence the queued placing.
class CPlaceWhenFramed : public QObject
{
public:
    explicit CPlaceWhenFramed(QWidget& window)
        : QObject(&window), m_window(window), m_place([&window] { FitOnScreen(window); })
    {
        window.installEventFilter(this);
    }

    void SetPlace(std::function<void()> place) { m_place = std::move(place); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &m_window && type == QEvent::Show) {
            WatchHandle();
            m_bAwaitingFrame = FrameMarginsOf(m_window).isNull();
        } else if (watched == &m_window && type == QEvent::Hide) {
            m_bAwaitingFrame = false;
        } else if (watched == m_handle && m_bAwaitingFrame && !m_bPlaceQueued
                   && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose)) {
            m_bPlaceQueued = true;
            QMetaObject::invokeMethod(this, [this] { PlaceIfFramed(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void WatchHandle()
    {
        QWindow* handle = m_window.windowHandle();
        if (handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    void PlaceIfFramed()
    {
        m_bPlaceQueued = false;
        if (!m_bAwaitingFrame || !m_window.isVisible() || !m_handle || !m_handle->isExposed()
            || FrameMarginsOf(m_window).isNull())
            return;
        m_bAwaitingFrame = false;
        // A maximised or full-screen window has the place the manager gave it.
        if (!(m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            m_place();
    }

    QWidget& m_window;
    std::function<void()> m_place;
    QPointer<QWindow> m_handle;
    bool m_bAwaitingFrame = false;
    bool m_bPlaceQueued = false;
};

CPlaceWhenFramed& PlacerOf(QWidget& window)
{
    for (QObject* child : window.children())
        if (auto* placer = dynamic_cast<CPlaceWhenFramed*>(child))
            return *placer;
    return *new CPlaceWhenFramed(window);
}

} // namespace

QMargins ExpectedFrameMargins(const QWidget& window)
{
    if (window.isVisible() || window.testAttribute(Qt::WA_WState_Created)) {
        const QMargins own = FrameMarginsOf(window);
        if (!own.isNull())
            return own;
    }
    const QWidget* owner = OwnerWindow(window);
    return owner && owner->isVisible() ? FrameMarginsOf(*owner) : QMargins();
}

QRect FrameRect(const QWidget& window)
{
    return window.geometry().marginsAdded(ExpectedFrameMargins(window));
}

void MoveFrameTo(QWidget& window, const QPoint& topLeft)
{
    // A window not created yet takes the place as its frame's. One created
    // counts with the frame the widget last heard of, which may be older than
    // the one its handle knows: it is moved by where its inside goes.
    if (!window.testAttribute(Qt::WA_WState_Created)) {
        window.move(topLeft);
        return;
    }
    const QMargins frame = ExpectedFrameMargins(window);
    const QPoint inside = topLeft + QPoint(frame.left(), frame.top());
    window.move(window.pos() + inside - window.geometry().topLeft());
}

QRect AvailableArea(const QWidget& window)
{
    const QWidget* owner = OwnerWindow(window);
    const QScreen* screen = owner ? owner->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect MovedInto(QRect rect, const QRect& room)
{
    rect.moveLeft(std::max(room.left(), std::min(rect.left(), room.right() - rect.width() + 1)));
    rect.moveTop(std::max(room.top(), std::min(rect.top(), room.bottom() - rect.height() + 1)));
    return rect;
}

void FitOnScreen(QWidget& window)
{
    PlacerOf(window);
    const QRect room = AvailableArea(window);
    if (room.isEmpty())
        return;
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize size = window.size().boundedTo(room.size().shrunkBy(frame));
    // A dialog not shown yet is put on the screen by its first show.
    if (!window.isVisible()) {
        if (size != window.size())
            window.resize(size);
        return;
    }
    // One request to the window manager: its answer to a resize alone would
    // show the window at its old place with its new size for a moment.
    const QRect placed =
        MovedInto(QRect(window.geometry().topLeft(), size).marginsAdded(frame), room).marginsRemoved(frame);
    if (placed != window.geometry())
        window.setGeometry(placed);
}

void PlaceAgainWhenFramed(QWidget& window, std::function<void()> place)
{
    PlacerOf(window).SetPlace(std::move(place));
}
