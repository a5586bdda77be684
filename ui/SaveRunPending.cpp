/*
 * Shows one message box saying that saving is not available.
 */
#include "ui/SaveRunPending.h"

#include "ui/FrameTexts.h"

#include "platform/MessageBoxService.h"

void ShowSaveRunPending()
{
    AfxMessageBox(kSaveNotAvailableText);
}
