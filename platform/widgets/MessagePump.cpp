/*
 * Dispatches the UI thread's waiting posted and pending events once, for long engine loops. While
 * this runs, an application-wide filter swallows right-button clicks and context-menu requests,
 * and a CMessagePumpScope marks the dispatch.
 */
#include "platform/widgets/MessagePump.h"

#include "platform/MessagePumpScope.h"

#include <QApplication>
#include <QMouseEvent>
#include <QThread>

namespace {

class CRightButtonFilter : public QObject
{
public:
    // Returning true consumes the event before any object receives it.
    bool eventFilter(QObject*, QEvent* event) override { return IsDroppedWhilePumping(event); }
};

} // namespace

bool IsDroppedWhilePumping(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

void PumpWaitingMessages()
{
    // Only the window's thread has the window's events to dispatch; work
    // beside it (an item's render) never dispatches them.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // The scope lives until the function returns, covering both dispatch calls.
    const CMessagePumpScope pumping;
    CRightButtonFilter filter;
    // The filter is a local object, so it is removed before it is destroyed.
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&filter);
}
