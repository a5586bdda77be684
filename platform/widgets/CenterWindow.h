#pragma once
// CWnd::CenterWindow: a dialog opens centred over its owner's window. The
// main window is maximised by the window manager only some time after it is
// shown, so a dialog opened at start-up would be centred over where the
// window was; the dialog therefore keeps to the owner's centre while it is
// shown and it or the owner moves or changes size. It never opens larger
// than the screen's free area (a wizard's buttons would be out of reach).
class QWidget;

void CenterWindow(QWidget* dialog);
