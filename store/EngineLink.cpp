#include "store/EngineLink.h"

void CEngineLink::Close()
{
    // The engine program is driven by the export side; with no title there is
    // no engine window to ask to close.
    if (m_strWindowTitle.isEmpty())
        return;
}
