/*
 * Paints a caption band: the text rectangle filled with the back colour and the text in bold, 3
 * pixels down. When an icon is set, a 20-pixel strip at the left holds the 16-pixel icon, centred
 * vertically. Both setters repaint at once.
 */
#include "ui/CaptionStatic.h"

#include <QPainter>

namespace {

constexpr int kIconRoom = 20;
constexpr int kTextTopMargin = 3;
constexpr int kIconSize = 16;

} // namespace

CCaptionStatic::CCaptionStatic(QWidget* parent) : QWidget(parent)
{
}

void CCaptionStatic::SetText(const QString& text)
{
    m_strText = text;
    update();
}

void CCaptionStatic::SetIcon(const QIcon& icon)
{
    m_hIcon = icon;
    update();
}

QRect CCaptionStatic::TextRect() const
{
    QRect rect = this->rect();
    if (!m_hIcon.isNull())
        rect.setLeft(rect.left() + kIconRoom);
    return rect;
}

void CCaptionStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect band = TextRect();
    painter.fillRect(band, m_clrBack);
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_clrText);
    painter.drawText(band.translated(0, kTextTopMargin), Qt::AlignLeft | Qt::AlignTop, m_strText);
    if (!m_hIcon.isNull()) {
        painter.fillRect(QRect(0, 0, kIconRoom, height()), m_clrBack);
        // qMax keeps the icon at the top when the widget is shorter than the icon: a height of 12
        // gives (12-16)/2 = -2, clamped to 0.
        const int top = qMax(0, (height() - kIconSize) / 2);
        m_hIcon.paint(&painter, QRect(0, top, kIconSize, kIconSize));
    }
}
