#pragma once
// A window opened beside a running operation (a box that does not wait, a
// modeless About) would, centred over its owner, cover what the operation
// shows there: the progress window with its Cancel. It goes centred over its
// owner unless it would cover another dialog of the program, then just above
// that dialog, or below it when the screen has no room above.
class QWidget;

// Moves window (not shown yet) to that place; its owner is its parent.
void PlaceClearOfDialogs(QWidget& window);
