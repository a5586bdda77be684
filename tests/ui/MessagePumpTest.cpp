#include "UiTestSupport.h"

#include "platform/widgets/MessagePump.h"

#include <gtest/gtest.h>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

class CInputRecorder : public QWidget
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
            e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::ContextMenu) {
            const auto* mouse = dynamic_cast<QMouseEvent*>(e);
            m_seen << QString("%1:%2").arg(int(e->type())).arg(mouse ? int(mouse->button()) : 0);
            return true;
        }
        return QWidget::event(e);
    }
    QStringList m_seen;
};

QMouseEvent* Mouse(QEvent::Type type, Qt::MouseButton button)
{
    return new QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
}

} // namespace

TEST(MessagePump, DropsRightButtonAndContextMenuInputButDeliversTheRest)
{
    UiTestApp();
    CInputRecorder widget;
    widget.show();
    struct Case { QEvent* event; bool delivered; };
    const Case cases[] = {
        {Mouse(QEvent::MouseButtonPress, Qt::RightButton), false},
        {Mouse(QEvent::MouseButtonRelease, Qt::RightButton), false},
        {Mouse(QEvent::MouseButtonDblClick, Qt::RightButton), false},
        {new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5)), false},
        {Mouse(QEvent::MouseButtonPress, Qt::LeftButton), true},
        {Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton), true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        if (c.delivered) {
            const auto* mouse = static_cast<QMouseEvent*>(c.event);
            expected << QString("%1:%2").arg(int(c.event->type())).arg(int(mouse->button()));
        }
        QCoreApplication::postEvent(&widget, c.event);
    }
    PumpWaitingMessages();
    EXPECT_EQ(widget.m_seen, expected);

    // Outside the pump a right click reaches the widget as usual.
    QCoreApplication::postEvent(&widget, Mouse(QEvent::MouseButtonPress, Qt::RightButton));
    QCoreApplication::sendPostedEvents(&widget);
    EXPECT_EQ(widget.m_seen.size(), expected.size() + 1);
}
