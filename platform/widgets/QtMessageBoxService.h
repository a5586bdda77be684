#pragma once
// The message boxes the user sees: modal QMessageBox over the active window,
// or, for a box that must not wait, a modeless one that deletes itself when
// closed. Texts are shown as plain text, since some of them carry names from
// a store.
#include "platform/MessageBoxService.h"

#include <QList>
#include <QPointer>

class QMessageBox;

class CQtMessageBoxService : public IMessageBoxService
{
public:
    int Show(const QString& text, const QString& caption, unsigned type) override;
    void ShowNoWait(const QString& text, const QString& caption, unsigned type,
                    std::function<void(int)> answered) override;
    void ShowRunNoWait(const QString& text, const QString& caption, unsigned type,
                       std::function<void(int)> answered) override;
    void CloseRunBoxes() override;

    // The boxes shown by ShowNoWait that are still open.
    QList<QMessageBox*> OpenNoWaitBoxes() const;

private:
    // The box of that text that is open, brought to the front, or a new one.
    QMessageBox* OpenNoWait(const QString& text, const QString& caption, unsigned type,
                            std::function<void(int)> answered);

    QList<QPointer<QMessageBox>> m_noWaitBoxes;
    // Those of them that belong to the running operation.
    QList<QPointer<QMessageBox>> m_runBoxes;
};
