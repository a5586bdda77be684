#include "platform/widgets/PlaceClearOfDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>

#include <algorithm>

namespace {

// rect moved by as little as needs be to lie on the screen (where it fits).
QRect OnScreen(QRect rect, const QRect& room)
{
    rect.moveLeft(std::max(room.left(), std::min(rect.left(), room.right() - rect.width() + 1)));
    rect.moveTop(std::max(room.top(), std::min(rect.top(), room.bottom() - rect.height() + 1)));
    return rect;
}

} // namespace

void PlaceClearOfDialogs(QWidget& window)
{
    window.adjustSize();
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    QList<QRect> taken;
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other != owner && other->isVisible() && qobject_cast<QDialog*>(other))
            taken << other->frameGeometry();
    QRect centred(QPoint(), window.frameSize());
    centred.moveCenter(owner ? owner->frameGeometry().center() : room.center());
    // The centre, else the nearest place just above or below a dialog that
    // covers none; on the screen, all of them. With none such, the centre.
    constexpr int kGap = 8;
    centred = OnScreen(centred, room);
    QList<QRect> places{centred};
    for (const QRect& other : taken) {
        places << OnScreen(centred.translated(0, other.top() - kGap - centred.bottom()), room);
        places << OnScreen(centred.translated(0, other.bottom() + kGap - centred.top()), room);
    }
    std::stable_sort(places.begin(), places.end(), [&centred](const QRect& a, const QRect& b) {
        return std::abs(a.top() - centred.top()) < std::abs(b.top() - centred.top());
    });
    const auto clear = std::find_if(places.begin(), places.end(), [&](const QRect& place) {
        return std::none_of(taken.begin(), taken.end(), [&place](const QRect& other) { return place.intersects(other); });
    });
    window.move((clear != places.end() ? *clear : centred).topLeft());
}
