#pragma once
// The pump that long engine loops run through their cancel callback: handles
// every waiting event of the user-interface thread except right-button presses
// and releases, right double-clicks and context-menu requests, which are
// dropped so that no context menu opens inside a running operation. While it
// dispatches, IsInsideMessagePump is true: an OK box asked for then does not
// wait for the user (platform/MessageBoxService.h).
class QObject;

void PumpWaitingMessages();

// True for the events the pump drops (also used by its tests).
bool IsDroppedWhilePumping(const class QEvent* event);
