#include "platform/widgets/QtMessageBoxService.h"

#include "platform/WindowMessages.h"
#include "platform/widgets/PlaceClearOfDialogs.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

#include <utility>

namespace {

int AnswerOf(int button, bool yesNo)
{
    if (!yesNo)
        return IDOK;
    return button == QMessageBox::Yes ? IDYES : IDNO;
}

// The box sizes itself to its text; a short text ("Invalid file") left the
// title bar too narrow for the program's name. A row of the title's width
// under the box's own widens it.
void KeepCaptionWhole(QMessageBox& box, const QString& caption)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        const int room = TitleBarWidth(caption) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

void SetUpBox(QMessageBox& box, const QString& text, const QString& caption, bool yesNo)
{
    box.setIcon(yesNo ? QMessageBox::Question : QMessageBox::Information);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setStandardButtons(yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    KeepCaptionWhole(box, caption);
}

// A box is deleted with its owner, and a box that waits lives on the stack of
// the one who asked: its owner must not go while it waits. A window that
// deletes itself once closed (a box that did not wait, a modeless About) can:
// after a click closed it the window manager leaves it the active window for
// a moment, and its pending delete runs in the waiting box's own loop. Such a
// window, or one already hidden, owns no box.
QWidget* LastingWindow(QWidget* window)
{
    return window && window->isVisible() && !window->testAttribute(Qt::WA_DeleteOnClose) ? window : nullptr;
}

QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(GetMainWindow());
}

// A box that does not wait belongs to the dialog that holds the user's input
// now (it would be out of reach under it otherwise), else to the main
// window, so that it goes with the program.
QWidget* NoWaitOwner()
{
    if (QWidget* modal = LastingWindow(QApplication::activeModalWidget()))
        return modal;
    if (QWidget* main = MainWindow())
        return main;
    return LastingWindow(QApplication::activeWindow());
}

QWidget* WaitingOwner()
{
    if (QWidget* active = LastingWindow(QApplication::activeWindow()))
        return active;
    return MainWindow();
}

} // namespace

int CQtMessageBoxService::Show(const QString& text, const QString& caption, unsigned type)
{
    const bool yesNo = (type == MB_YESNO);
    QMessageBox box(WaitingOwner());
    SetUpBox(box, text, caption, yesNo);
    // Asked at the end of a scan ("Invalid file"), the box would cover the
    // scan's last status in the progress window.
    PlaceClearOfDialogs(box);
    return AnswerOf(box.exec(), yesNo);
}

void CQtMessageBoxService::ShowNoWait(const QString& text, const QString& caption, unsigned type,
                                      std::function<void(int)> answered)
{
    OpenNoWait(text, caption, type, std::move(answered));
}

void CQtMessageBoxService::ShowRunNoWait(const QString& text, const QString& caption, unsigned type,
                                         std::function<void(int)> answered)
{
    QMessageBox* box = OpenNoWait(text, caption, type, std::move(answered));
    m_runBoxes.removeIf([](const QPointer<QMessageBox>& run) { return run.isNull(); });
    if (!m_runBoxes.contains(box))
        m_runBoxes.append(box);
}

void CQtMessageBoxService::CloseRunBoxes()
{
    for (const QPointer<QMessageBox>& box : std::exchange(m_runBoxes, {})) {
        if (!box)
            continue;
        // Unanswered: the answer belonged to the operation that has ended.
        QObject::disconnect(box, &QDialog::finished, box, nullptr);
        box->hide();
        box->deleteLater();
    }
}

QMessageBox* CQtMessageBoxService::OpenNoWait(const QString& text, const QString& caption, unsigned type,
                                              std::function<void(int)> answered)
{
    m_noWaitBoxes.removeIf([](const QPointer<QMessageBox>& box) { return box.isNull(); });
    // Asked again and again (a click repeated while an operation runs), the
    // same words come to the front once more rather than piling up.
    for (QMessageBox* open : OpenNoWaitBoxes()) {
        if (open->text() == text) {
            open->raise();
            return open;
        }
    }
    const bool yesNo = (type == MB_YESNO);
    auto* box = new QMessageBox(NoWaitOwner());
    SetUpBox(*box, text, caption, yesNo);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [answered = std::move(answered), yesNo](int button) {
        if (answered)
            answered(AnswerOf(button, yesNo));
    });
    m_noWaitBoxes.append(box);
    PlaceClearOfDialogs(*box);
    box->show();
    box->raise();
    return box;
}

QList<QMessageBox*> CQtMessageBoxService::OpenNoWaitBoxes() const
{
    QList<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : m_noWaitBoxes)
        if (box && box->isVisible())
            open.append(box);
    return open;
}
