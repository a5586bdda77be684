/*
 * A global nesting counter: each scope raises it on construction and lowers it on destruction.
 */
#include "platform/MessagePumpScope.h"

namespace {

int g_nPumpDepth = 0;

} // namespace

CMessagePumpScope::CMessagePumpScope()
{
    ++g_nPumpDepth;
}

CMessagePumpScope::~CMessagePumpScope()
{
    --g_nPumpDepth;
}

bool IsInsideMessagePump()
{
    return g_nPumpDepth > 0;
}
