#pragma once
// A window larger than the free area of its screen (the screen less its
// panels) would put its buttons out of reach, and the window manager does not
// shrink it: it is made to fit, its frame included, and moved onto the area.
// The window manager frames a window only some time after it is shown, so
// that a window is first fitted by a guess at its frame: it is fitted again
// once the frame is there.
#include <QMargins>

#include <functional>

class QPoint;
class QRect;
class QWidget;

// The frame the window system puts around window: its own once it has been
// shown; before that it has none yet, and gets the one its owner has.
QMargins ExpectedFrameMargins(const QWidget& window);

// Where window lies on the screen with that frame.
QRect FrameRect(const QWidget& window);

// Moves window so that its frame (as ExpectedFrameMargins has it) begins at
// topLeft.
void MoveFrameTo(QWidget& window, const QPoint& topLeft);

// The free area of the screen window opens on (its owner's).
QRect AvailableArea(const QWidget& window);

// rect moved by as little as needs be to lie within room (where it fits).
QRect MovedInto(QRect rect, const QRect& room);

// Shrinks window, frame included, to that area, and moves it onto the area if
// it is shown (its first show puts a dialog on the screen). After each show,
// once the window manager has framed it, it is fitted again.
void FitOnScreen(QWidget& window);

// For a window placed by more than FitOnScreen (centred over its owner):
// place is what is done again once the window manager has framed it after a
// show, instead of FitOnScreen alone. Once for each show, so that the user's
// own moves and resizes stay.
void PlaceAgainWhenFramed(QWidget& window, std::function<void()> place);
