/*
 * Keeps one handler per message id; a later Add for the same id replaces the earlier one. Dispatch
 * runs the matching handler and stores its result in the event.
 */
#include "platform/MessageMap.h"

void CMessageMap::Add(unsigned message, Handler handler)
{
    m_handlers.insert(message, std::move(handler));
}

bool CMessageMap::Dispatch(QEvent* event) const
{
    if (event->type() != CWindowMessageEvent::EventType())
        return false;
    auto* message = static_cast<CWindowMessageEvent*>(event);
    const auto it = m_handlers.constFind(message->m_message);
    if (it != m_handlers.constEnd()) {
        message->m_result = (*it)(message->m_wParam, message->m_lParam);
        message->m_handled = true;
    }
    return true;
}
