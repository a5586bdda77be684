#pragma once
// Helpers of the pane tests: a receiver that records window messages, and
// mouse and key input sent straight to a widget.
#include "UiTestSupport.h"

#include "platform/WindowMessages.h"
#include "platform/widgets/ItemGridView.h"
#include "store/ItemRowRef.h"
#include "ui/PellurnListView.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

struct CRecordedMessage
{
    unsigned message;
    WPARAM wParam;
    CItemRowRef row;  // the record a WMU_ITEM_SELECTED pointed to, copied
};

class CMessageRecorder : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != CWindowMessageEvent::EventType())
            return QObject::event(e);
        auto* message = static_cast<CWindowMessageEvent*>(e);
        CRecordedMessage copy{message->m_message, message->m_wParam, {}};
        if (message->m_message == WMU_ITEM_SELECTED && message->m_lParam)
            copy.row = *reinterpret_cast<const CItemRowRef*>(message->m_lParam);
        m_messages.push_back(copy);
        message->m_result = 1;
        return true;
    }

    std::vector<CRecordedMessage> m_messages;
};

inline void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(widget, QEvent::MouseButtonPress, at, button);
    SendMouse(widget, QEvent::MouseButtonRelease, at, button);
}

inline void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Opens the item list's context menu with a right-button release over row 0 and returns
// the entries of the menu that opened (empty when none did).
inline QStringList RightClickMenu(CItemGridView* grid)
{
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->close();
        }
    });
    SendMouse(grid->viewport(), QEvent::MouseButtonRelease, grid->visualRect(grid->model()->index(0, kColFrom)).center(),
              Qt::RightButton);
    FlushEvents();
    return entries;
}
