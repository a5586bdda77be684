#pragma once
// A window larger than the free area of its screen (the screen less its
// panels) would put its buttons out of reach, and the window manager does not
// shrink it: it is made to fit, its frame included, and moved onto the area.
#include <QMargins>

class QRect;
class QWidget;

// The frame the window system puts around window: its own once it has been
// shown; before that it has none yet, and gets the one its owner has.
QMargins ExpectedFrameMargins(const QWidget& window);

// The free area of the screen window opens on (its owner's).
QRect AvailableArea(const QWidget& window);

// rect moved by as little as needs be to lie within room (where it fits).
QRect MovedInto(QRect rect, const QRect& room);

// Shrinks window, frame included, to that area, and moves it onto the area if
// it is shown (its first show puts a dialog on the screen).
void FitOnScreen(QWidget& window);
