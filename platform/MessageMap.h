#pragma once
// A receiver's table of window-message handlers (On... operations), looked up
// by message id. The receiver's event() calls Dispatch for every event.
#include "platform/WindowMessages.h"

#include <QHash>
#include <functional>

class CMessageMap
{
public:
    using Handler = std::function<LRESULT(WPARAM, LPARAM)>;

    void Add(unsigned message, Handler handler);

    // True when event is a window message; unknown messages are consumed with result 0.
    bool Dispatch(QEvent* event) const;

private:
    QHash<unsigned, Handler> m_handlers;
};
