/*
 * Animates eight spokes. A 100 ms timer, running only while the widget is shown, advances the step
 * and repaints.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>

namespace {

constexpr int kSpokes = 8;
constexpr int kStepMs = 100;

} // namespace

CBusyIndicator::CBusyIndicator(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void CBusyIndicator::showEvent(QShowEvent*)
{
    m_timer.start();
}

void CBusyIndicator::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void CBusyIndicator::paintEvent(QPaintEvent*)
{
    if (width() == 0 || height() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = qMin(width(), height()) / 2.0 - 1;
    for (int i = 0; i < kSpokes; ++i) {
        // Age 0 is the spoke at the current step and is fully opaque; each older spoke loses 28
        // alpha, so age 7 has 255-196 = 59. Rotating 45 degrees after each line puts spoke i at
        // i*45 degrees from the top.
        const int age = (m_step - i + kSpokes) % kSpokes;
        painter.setPen(QPen(QColor(40, 90, 160, 255 - age * 28), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius / 2), QPointF(0, -radius));
        painter.rotate(360.0 / kSpokes);
    }
}
