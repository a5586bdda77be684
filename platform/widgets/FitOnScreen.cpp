#include "platform/widgets/FitOnScreen.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QMargins FrameMarginsOf(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

const QWidget* OwnerWindow(const QWidget& window)
{
    return window.parentWidget() ? window.parentWidget()->window() : nullptr;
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
    const QRect room = AvailableArea(window);
    if (room.isEmpty())
        return;
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize most = room.size().shrunkBy(frame);
    if (window.width() > most.width() || window.height() > most.height())
        window.resize(window.size().boundedTo(most));
    // A dialog not shown yet is put on the screen by its first show.
    if (!window.isVisible())
        return;
    window.move(MovedInto(window.geometry().marginsAdded(frame), room).topLeft());
}
