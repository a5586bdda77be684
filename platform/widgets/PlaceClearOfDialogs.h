#pragma once
// A window opened beside a running operation (a box that does not wait, a
// modeless About) would, centred over its owner, cover what the operation
// shows there: the progress window with its Cancel. It goes centred over its
// owner unless it would cover another dialog of the program, then to the
// nearest place on the screen that covers none. With no such place left (a
// small screen, several open beside the operation) it may cover those opened
// beside it, never a window kept in view: where the screen leaves no room
// beside that window, the window moves aside to make some. It never opens
// larger than the screen's free area.
class QWidget;

// Moves window (not shown yet) to that place; its owner is its parent.
void PlaceClearOfDialogs(QWidget& window);

// window (a progress window with its Cancel) is never covered by a window
// placed beside it, where the screen has room for both.
void KeepInView(QWidget& window);
