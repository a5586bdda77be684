#pragma once
// Held while waiting events are dispatched from inside a running operation
// (the engine's cancel poll, a save run's waits): the operation below on the
// stack goes on only when the dispatch returns, so whatever is handled
// meanwhile must not wait on the user.
class CMessagePumpScope
{
public:
    CMessagePumpScope();
    ~CMessagePumpScope();
    CMessagePumpScope(const CMessagePumpScope&) = delete;
    CMessagePumpScope& operator=(const CMessagePumpScope&) = delete;
};

// True while some CMessagePumpScope lives (user-interface thread only).
bool IsInsideMessagePump();
