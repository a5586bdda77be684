/*
 * Paints the start-up banner: a fixed 420x140 widget filled top to bottom with a blue gradient,
 * with the application name in large bold white text centred on it.
 */
#include "ui/BannerDlg.h"

#include "ui/FrameTexts.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 140;

} // namespace

CBannerDlg::CBannerDlg(QWidget* parent) : QWidget(parent)
{
    // The picture covers the whole window: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kWidth, kHeight);
}

void CBannerDlg::paintEvent(QPaintEvent*)
{
    // Nothing is painted once the banner has been squeezed to zero size.
    if (width() == 0 || height() == 0)
        return;
    QPainter painter(this);
    QLinearGradient band(0, 0, 0, height());
    band.setColorAt(0, QColor(60, 96, 150));
    band.setColorAt(1, QColor(24, 48, 90));
    painter.fillRect(rect(), band);
    QFont title = font();
    title.setPointSize(28);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, kAppName);
}
