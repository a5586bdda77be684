/*
 * Carries window messages as one custom QEvent type, registered once and shared by every
 * CWindowMessageEvent. PostMessage queues a heap event for later delivery, while SendMessage
 * delivers a stack event at once and reads the handler's result back from it.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QPointer<QObject>& MainWindow()
{
    static QPointer<QObject> window;
    return window;
}

} // namespace

CWindowMessageEvent::CWindowMessageEvent(unsigned message, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
{
}

QEvent::Type CWindowMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostMessage(QObject* receiver, unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
        return false;
    // Qt takes ownership of the posted event and deletes it after delivery.
    QCoreApplication::postEvent(receiver, new CWindowMessageEvent(message, wParam, lParam));
    return true;
}

LRESULT SendMessage(QObject* receiver, unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
        return 0;
    // On the stack, since sendEvent returns only after the handler has run.
    CWindowMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.m_result;
}

void SetMainWindow(QObject* window)
{
    MainWindow() = window;
}

QObject* GetMainWindow()
{
    return MainWindow().data();
}
