#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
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

void KeepTitleWhole(QWidget& window)
{
    window.setMinimumWidth(qMax(window.minimumWidth(), TitleBarWidth(window.windowTitle())));
}
