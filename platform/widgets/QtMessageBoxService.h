#pragma once
// The message boxes the user sees: modal QMessageBox over the active window.
// Texts are shown as plain text, since some of them carry names from a store.
#include "platform/MessageBoxService.h"

class CQtMessageBoxService : public IMessageBoxService
{
public:
    int Show(const QString& text, const QString& caption, unsigned type) override;
};
