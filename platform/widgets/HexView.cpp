/*
 * Draws bytes as lines of kBytesPerLine each: an eight-digit hex offset, the hex bytes, then the
 * printable ones. The vertical scroll bar's value is the first line drawn. SetData resets it,
 * resizes recompute its range, and paintEvent draws only the lines that fit.
 */
#include "platform/widgets/HexView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

CHexView::CHexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    viewport()->setBackgroundRole(QPalette::Base);
}

void CHexView::SetData(int count, const uint8_t* bytes)
{
    // The bytes are copied, so the caller's buffer need not outlive the call.
    m_data = count > 0 && bytes ? QByteArray(reinterpret_cast<const char*>(bytes), count) : QByteArray();
    verticalScrollBar()->setValue(0);
    UpdateScrollBar();
    viewport()->update();
}

QString CHexView::LineText(qsizetype line) const
{
    const qsizetype start = line * kBytesPerLine;
    if (line < 0 || start >= m_data.size())
        return {};
    QString hex;
    QString text;
    for (qsizetype i = start; i < start + kBytesPerLine; ++i) {
        if (i < m_data.size()) {
            const auto byte = static_cast<uint8_t>(m_data[i]);
            hex += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
            text += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar('.');
        } else {
            // A short last line is padded so its text column lines up with the others.
            hex += QStringLiteral("   ");
        }
    }
    return QStringLiteral("%1  ").arg(start, 8, 16, QLatin1Char('0')).toUpper() + hex + QStringLiteral(" ") + text;
}

void CHexView::UpdateScrollBar()
{
    const int lineHeight = fontMetrics().height();
    const int visible = lineHeight > 0 ? viewport()->height() / lineHeight : 0;
    const qsizetype lines = LineCount();
    // The top line can go no further than a full last page: 100 lines with 30 visible give a range
    // of 0 to 70.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qsizetype>(0, std::min<qsizetype>(lines - visible, INT_MAX))));
    verticalScrollBar()->setPageStep(std::max(1, visible));
}

void CHexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void CHexView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int lineHeight = fontMetrics().height();
    const qsizetype first = verticalScrollBar()->value();
    for (int y = 0, i = 0; y < viewport()->height() && first + i < LineCount(); y += lineHeight, ++i)
        painter.drawText(4, y + fontMetrics().ascent(), LineText(first + i));
}
