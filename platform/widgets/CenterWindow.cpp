#include "platform/widgets/CenterWindow.h"

#include "platform/widgets/FitOnScreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

class CCenterOnOwner : public QObject
{
public:
    CCenterOnOwner(QWidget* dialog, QWidget* owner) : QObject(dialog), m_dialog(dialog), m_owner(owner)
    {
        dialog->installEventFilter(this);
        owner->installEventFilter(this);
        // Centred before its frame was known, it is centred again with it.
        PlaceAgainWhenFramed(*dialog, [this] { Centre(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A dialog can still grow to its contents once it is shown.
        if (watched == m_dialog && (type == QEvent::Show || (type == QEvent::Resize && m_dialog->isVisible())))
            Centre();
        else if (watched == m_owner && (type == QEvent::Move || type == QEvent::Resize) && m_dialog->isVisible())
            Centre();
        return false;
    }

private:
    void Centre()
    {
        if (!m_owner)
            return;
        FitOnScreen(*m_dialog);
        QRect placed = FrameRect(*m_dialog);
        placed.moveCenter(FrameRect(*m_owner).center());
        // The whole dialog stays on the owner's screen, made no larger than it.
        if (const QScreen* screen = m_owner->screen())
            placed = MovedInto(placed, screen->availableGeometry());
        MoveFrameTo(*m_dialog, placed.topLeft());
    }

    QWidget* m_dialog;
    QPointer<QWidget> m_owner;
};

} // namespace

void CenterWindow(QWidget* dialog)
{
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    if (!parent)
        return;
    new CCenterOnOwner(dialog, parent->window());
}
