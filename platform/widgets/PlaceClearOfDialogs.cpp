#include "platform/widgets/PlaceClearOfDialogs.h"

#include "platform/widgets/FitOnScreen.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>
#include <optional>

namespace {

constexpr char kKeptInView[] = "quorlinKeptInView";
constexpr int kGap = 8;

// Where the window may go: its centred place, the screen's edges, and just
// beside each window already there, in each direction and their crossings;
// nearest to the centred place first.
QList<QRect> Places(const QRect& centred, const QRect& room, const QList<QRect>& taken)
{
    QList<int> lefts{centred.left(), room.left(), room.right() + 1 - centred.width()};
    QList<int> tops{centred.top(), room.top(), room.bottom() + 1 - centred.height()};
    for (const QRect& other : taken) {
        lefts << other.left() - kGap - centred.width() << other.right() + 1 + kGap;
        tops << other.top() - kGap - centred.height() << other.bottom() + 1 + kGap;
    }
    QList<QRect> places;
    for (int top : tops)
        for (int left : lefts)
            places << MovedInto(QRect(QPoint(left, top), centred.size()), room);
    const auto distance = [&centred](const QRect& place) {
        const QPoint d = place.topLeft() - centred.topLeft();
        return qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    };
    std::stable_sort(places.begin(), places.end(),
                     [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    return places;
}

std::optional<QRect> FirstClearOf(const QList<QRect>& places, const QList<QRect>& windows)
{
    for (const QRect& place : places)
        if (std::none_of(windows.begin(), windows.end(), [&place](const QRect& other) { return place.intersects(other); }))
            return place;
    return std::nullopt;
}

struct COpenDialog
{
    QWidget* window;
    QRect frame;
    bool kept;
};

QList<QRect> FramesOf(const QList<COpenDialog>& dialogs, bool keptOnly)
{
    QList<QRect> frames;
    for (const COpenDialog& dialog : dialogs)
        if (dialog.kept || !keptOnly)
            frames << dialog.frame;
    return frames;
}

// No place is clear (a small screen): a window kept in view makes room, moved
// to the nearest place that covers no dialog and leaves the new window one
// clear of every dialog (clearOfAll) or of those kept in view. Returns the
// new window's place, if any.
std::optional<QRect> MakeRoom(QList<COpenDialog>& open, const QRect& centred, const QRect& room, bool clearOfAll)
{
    for (COpenDialog& mover : open) {
        if (!mover.kept)
            continue;
        const QRect was = mover.frame;
        QList<QRect> others;
        for (const COpenDialog& other : open)
            if (&other != &mover)
                others << other.frame;
        for (const QRect& moved : Places(was, room, others)) {
            if (!FirstClearOf({moved}, others))
                continue;
            mover.frame = moved;
            if (const auto place = FirstClearOf(Places(centred, room, FramesOf(open, false)), FramesOf(open, !clearOfAll))) {
                MoveFrameTo(*mover.window, moved.topLeft());
                return place;
            }
        }
        mover.frame = was;
    }
    return std::nullopt;
}

} // namespace

void PlaceClearOfDialogs(QWidget& window)
{
    window.adjustSize();
    FitOnScreen(window);
    const QRect room = AvailableArea(window);
    if (room.isEmpty())
        return;
    QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    // Over its owner as a box belongs, unless the owner is kept in view
    // itself (a box asked while the progress window was the active one). A
    // window shown just before may not have its frame yet.
    QList<COpenDialog> open;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        const bool kept = other->property(kKeptInView).toBool();
        if (other != &window && (other != owner || kept) && other->isVisible() && qobject_cast<QDialog*>(other))
            open.append({other, FrameRect(*other), kept});
    }
    QRect centred(QPoint(), window.size().grownBy(ExpectedFrameMargins(window)));
    centred.moveCenter(owner ? FrameRect(*owner).center() : room.center());
    centred = MovedInto(centred, room);
    // Every window in view where the screen allows; moving the progress
    // window is better than hiding one under another, covering one opened
    // beside the run better than covering the progress window.
    const QList<QRect> places = Places(centred, room, FramesOf(open, false));
    std::optional<QRect> place = FirstClearOf(places, FramesOf(open, false));
    if (!place)
        place = MakeRoom(open, centred, room, true);
    if (!place)
        place = FirstClearOf(places, FramesOf(open, true));
    if (!place)
        place = MakeRoom(open, centred, room, false);
    MoveFrameTo(window, place.value_or(centred).topLeft());
}

void KeepInView(QWidget& window)
{
    window.setProperty(kKeptInView, true);
}
