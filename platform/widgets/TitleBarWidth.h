#pragma once
// A window's title is drawn by the window manager, in its own bold font and
// beside its own icon and buttons; a small window cut it to its first letter
// ("Q..."). These give a window the width its whole title needs there.
class QString;
class QWidget;

// The width a title bar needs for the title whole, its icon and buttons.
int TitleBarWidth(const QString& title);

// The window never gets narrower than its title needs (nor than it was
// made), now and whenever its title changes; a title wider than the screen
// gets the screen's width.
void KeepTitleWhole(QWidget& window);
