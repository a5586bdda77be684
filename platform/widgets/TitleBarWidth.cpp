#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QFont>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace {

// The window manager's icon, close, maximise and minimise buttons and the
// gaps around the text: common title bars use about this much.
constexpr int kTitleBarRoom = 160;
// Title fonts are often a step larger than the program's own.
constexpr double kTitleFontScale = 1.15;

} // namespace

int TitleBarWidth(const QString& title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * kTitleFontScale);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

namespace {

// Follows the window's title: a wizard names each page in it.
class CTitleWidthKeeper : public QObject
{
public:
    explicit CTitleWidthKeeper(QWidget& window) : QObject(&window), m_window(window), m_nOwnMinimum(window.minimumWidth())
    {
        window.installEventFilter(this);
        Apply();
    }

    void Apply()
    {
        int width = TitleBarWidth(m_window.windowTitle());
        if (const QScreen* screen = m_window.screen())
            width = qMin(width, screen->availableGeometry().width());
        // A minimum of our own replaces the one the layout would give: the
        // controls keep the room they need too.
        const int controls = m_window.layout() ? m_window.layout()->totalMinimumSize().width() : 0;
        m_window.setMinimumWidth(qMax(qMax(m_nOwnMinimum, controls), width));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show))
            Apply();
        return false;
    }

private:
    QWidget& m_window;
    int m_nOwnMinimum;
};

} // namespace

void KeepTitleWhole(QWidget& window)
{
    for (QObject* child : window.children()) {
        if (auto* keeper = dynamic_cast<CTitleWidthKeeper*>(child)) {
            keeper->Apply();
            return;
        }
    }
    new CTitleWidthKeeper(window);
}
