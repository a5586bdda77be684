/*
 * Shows a title's full text in a tooltip-style window over the parent when the title does not fit
 * or spans several lines. Show sizes and places the window from a measurement of the text.
 * OnParentMouseMove hides it once the pointer leaves the hover area. Mouse and wheel events that
 * reach the tip hide it and are then sent on to the parent in the parent's coordinates, so the tip
 * never takes a click itself.
 */
#include "ui/TitleTipWnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>

namespace {

constexpr int kBorder = 1;

} // namespace

CTitleTipWnd::CTitleTipWnd(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                          | Qt::WindowDoesNotAcceptFocus)
    , m_pParent(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

QString CTitleTipWnd::DisplayText(const QString& text)
{
    // Pads the text with a space on each side, drops carriage returns and turns ';' into line
    // breaks, so "a;b" gives " a\n b ".
    QString shown = ' ' + text + ' ';
    shown.remove('\r');
    shown.replace(';', '\n');
    return shown;
}

void CTitleTipWnd::Show(const QRect& titleRect, const QString& text, int xOffset, const QRect& hoverRect,
                        const QFont* font, const QColor& textColor, const QColor& backColor)
{
    // A tip that is already visible stays as it is until it is hidden.
    if (titleRect.isEmpty() || isVisible())
        return;
    // The rect grows by one pixel to the right and down, so a pointer on its last row or column
    // still counts as inside.
    m_hoverRect = (hoverRect.isEmpty() ? titleRect : hoverRect).adjusted(0, 0, 1, 1);
    // A program in the background shows no tips.
    if (!QGuiApplication::focusWindow())
        return;
    const QRect title(m_pParent->mapToGlobal(titleRect.topLeft()), titleRect.size());
    m_strText = DisplayText(text);
    setFont(font ? *font : m_pParent->font());
    // Measured over every line, the last one too.
    const QSize textSize = fontMetrics().boundingRect(QRect(0, 0, 0x7FFF, 0x7FFF), Qt::AlignLeft | Qt::AlignTop,
                                                      m_strText).size();
    const QRect tip(title.left() + kTipOffset, title.top() + kTipOffset, textSize.width() + xOffset + 2 * kBorder,
                    textSize.height() + 2 * kBorder);
    // A single line that fits leaves the tip unshown. Example: a title at x 100 that is 200 wide
    // has right 299; with xOffset 4 and text 150 wide the tip is 156 wide and shows only when 100
    // + kTipOffset + 156 exceeds 295.
    if (tip.left() + tip.width() <= title.right() - xOffset && !m_strText.contains('\n'))
        return;
    m_textColor = textColor;
    m_backColor = backColor;
    setGeometry(tip);
    show();
    raise();
}

void CTitleTipWnd::Hide()
{
    hide();
}

void CTitleTipWnd::OnParentMouseMove(const QPoint& parentPos)
{
    if (isVisible() && !m_hoverRect.contains(parentPos))
        Hide();
}

void CTitleTipWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnParentMouseMove(m_pParent->mapFromGlobal(event->globalPosition()).toPoint());
}

void CTitleTipWnd::PassOn(QMouseEvent* event)
{
    const QPointF global = event->globalPosition();
    Hide();
    // The copy's local position is mapped into the parent, and sendEvent delivers it at once, so
    // the parent reacts as if the tip were not there.
    QMouseEvent passed(event->type(), m_pParent->mapFromGlobal(global), global, event->button(), event->buttons(),
                       event->modifiers());
    QCoreApplication::sendEvent(m_pParent, &passed);
}

void CTitleTipWnd::mousePressEvent(QMouseEvent* event)
{
    PassOn(event);
}

void CTitleTipWnd::mouseReleaseEvent(QMouseEvent* event)
{
    PassOn(event);
}

void CTitleTipWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    PassOn(event);
}

void CTitleTipWnd::wheelEvent(QWheelEvent* event)
{
    const QPointF global = event->globalPosition();
    Hide();
    QWheelEvent passed(m_pParent->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(),
                       event->buttons(), event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(m_pParent, &passed);
}

void CTitleTipWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backColor.isValid() ? m_backColor : palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    // The frame is drawn one pixel in from the right and bottom edges so that it lies within the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(m_textColor.isValid() ? m_textColor : palette().color(QPalette::ToolTipText));
    // Plain text: store texts are never markup and '&' is never a mnemonic.
    painter.drawText(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     m_strText);
}
