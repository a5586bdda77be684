/*
 * Draws contact cards in a fixed-size table. The delegate paints each cell as a rounded card with
 * a coloured square, a bold title from the card's FILE UNDER line and as many body lines as fit.
 * The view keeps one title tip showing a card's whole text, and m_tipCard remembers which card it
 * belongs to, so moving within that card changes nothing. A press, key, wheel, hide, model change
 * or leaving off the tip hides it and forgets the card.
 */
#include "ui/ContactCardView.h"

#include "platform/ContactCardGrid.h"
#include "platform/LostMark.h"
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr char kFileUnderLabel[] = "FILE UNDER";
constexpr int kFileUnderSkip = 13;  // the label and the " : " after it
constexpr int kTextLeft = 50;
constexpr int kTitleTop = 30;
constexpr int kBodyTop = 60;
constexpr int kBodyRightMargin = 15;
constexpr int kBodyBottomMargin = 10;
constexpr int kCornerRadius = 8;
const QColor kCardBack(250, 250, 238);
const QColor kCardSelected(214, 230, 250);
const QColor kCardBorder(150, 150, 140);
const QColor kCardBand(96, 128, 170);

void DrawCardBackground(QPainter& painter, const QRect& cell, bool selected)
{
    const QRect card(cell.right() + 1 - CContactCardView::kCardWidth, cell.bottom() + 2 - CContactCardView::kCardHeight,
                     CContactCardView::kCardWidth, CContactCardView::kCardHeight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kCardBorder);
    painter.setBrush(selected ? kCardSelected : kCardBack);
    painter.drawRoundedRect(QRectF(card).adjusted(4.5, 4.5, -4.5, -4.5), kCornerRadius, kCornerRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCardBand);
    painter.drawRoundedRect(QRectF(card.left() + 12, card.top() + 24, 28, 28), 4, 4);
}

// Draws as many whole lines as fit; the last one ends with an ellipsis when
// text is left over.
void DrawElidedLines(QPainter& painter, const QRect& rect, const QString& text)
{
    const QFontMetrics metrics(painter.font());
    const QStringList lines = text.split('\n');
    const int fit = qMax(0, rect.height() / metrics.lineSpacing());
    for (int i = 0; i < lines.size() && i < fit; ++i) {
        QString line = lines[i];
        // Drops the carriage return that CRLF line ends leave on each line.
        line.remove('\r');
        if (i == fit - 1 && i < lines.size() - 1)
            line += QChar(0x2026);
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width());
        painter.drawText(QRect(rect.left(), rect.top() + i * metrics.lineSpacing(), rect.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
}

} // namespace

// Takes the first, case-sensitive match of the label and skips 13 characters from its start. The
// rest of that line becomes the title, without a trailing carriage return. Example: "FILE UNDER :
// Smith\r\nPhone" gives "Smith".
QString CardTitle(const QString& cardText)
{
    const int label = cardText.indexOf(kFileUnderLabel);
    if (label < 0)
        return {};
    const int start = label + kFileUnderSkip;
    if (start >= cardText.size())
        return {};
    const int end = cardText.indexOf('\n', start);
    QString title = cardText.mid(start, end < 0 ? -1 : end - start);
    if (title.endsWith('\r'))
        title.chop(1);
    return title;
}

void CContactCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const QVariant value = index.data();
    // A cell with no data is left unpainted rather than drawn as an empty card.
    if (!value.isValid())
        return;
    const QString text = value.toString();
    // A recovered card is drawn in the lost rows' red, its body opened by
    // the status the grid shows for such a row.
    const QString status = index.data(CContactCardGrid::StatusRole).toString();
    const QRect cell = option.rect;
    painter->save();
    DrawCardBackground(*painter, cell, option.state & QStyle::State_Selected);
    painter->setPen(status.isEmpty() ? QColor(Qt::black)
                                     : QColor(GetRValue(kLostMarkColor), GetGValue(kLostMarkColor),
                                              GetBValue(kLostMarkColor)));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    const QRect title(cell.left() + kTextLeft, cell.top() + kTitleTop, cell.width() - kTextLeft,
                      QFontMetrics(bold).height());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QFontMetrics(bold).elidedText(CardTitle(text), Qt::ElideRight, title.width()));
    painter->setFont(option.font);
    DrawElidedLines(*painter,
                    QRect(QPoint(cell.left() + kTextLeft, cell.top() + kBodyTop),
                          QPoint(cell.right() - kBodyRightMargin, cell.bottom() - kBodyBottomMargin)),
                    status.isEmpty() ? text : status + '\n' + text);
    painter->restore();
}

QSize CContactCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(CContactCardGrid::kColumnWidth, CContactCardView::kCardHeight);
}

// viewport() already exists here because the QTableView base is built before the members, so the
// tip is parented to the area the mouse events report in.
CContactCardView::CContactCardView(QWidget* parent) : QTableView(parent), m_titleTip(viewport())
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setFrameShape(QFrame::Box);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kCardHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(CContactCardGrid::kColumnWidth);
    setItemDelegate(&m_delegate);
    // Mouse tracking delivers move events with no button held, which the tip needs.
    setMouseTracking(true);
    // A selected card shows by its own colour; the cell around it stays plain.
    QPalette plain = palette();
    plain.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(plain);
}

void CContactCardView::SetCardGrid(CContactCardGrid* grid)
{
    // Cuts every connection from the old grid to this view, so a grid no longer shown cannot hide
    // the tip.
    if (m_grid)
        disconnect(m_grid, nullptr, this, nullptr);
    m_grid = grid;
    setModel(grid);
    // The tip tells a card's text: once the cards change it tells nothing.
    if (grid) {
        connect(grid, &QAbstractItemModel::modelReset, this, &CContactCardView::HideTitleTip);
        connect(grid, &QAbstractItemModel::rowsRemoved, this, &CContactCardView::HideTitleTip);
        connect(grid, &QAbstractItemModel::layoutChanged, this, &CContactCardView::HideTitleTip);
    }
}

void CContactCardView::HideTitleTip()
{
    m_titleTip.Hide();
    m_tipCard = QPersistentModelIndex();
}

void CContactCardView::mouseMoveEvent(QMouseEvent* event)
{
    QTableView::mouseMoveEvent(event);
    // Every move first goes to the tip. Space or a card without text hides it, staying on the card
    // whose tip is showing keeps it, and a new card replaces it. m_tipCard is set only when Show
    // actually opened the tip.
    const QPoint pos = event->position().toPoint();
    m_titleTip.OnParentMouseMove(pos);
    const QModelIndex card = indexAt(pos);
    const QString text = card.data().toString();
    if (text.isEmpty()) {
        HideTitleTip();
        return;
    }
    if (card == m_tipCard && m_titleTip.isVisible())
        return;
    HideTitleTip();
    m_titleTip.Show(visualRect(card), text, kTipHorizontalOffset);
    if (m_titleTip.isVisible())
        m_tipCard = card;
}

void CContactCardView::mousePressEvent(QMouseEvent* event)
{
    HideTitleTip();
    QTableView::mousePressEvent(event);
}

void CContactCardView::keyPressEvent(QKeyEvent* event)
{
    HideTitleTip();
    QTableView::keyPressEvent(event);
}

// A tip that opens under the pointer takes it from the view, which the view
// hears as the pointer leaving; the tip stays while the pointer is on its card.
void CContactCardView::leaveEvent(QEvent* event)
{
    if (!m_titleTip.Covers(viewport()->mapFromGlobal(QCursor::pos())))
        HideTitleTip();
    QTableView::leaveEvent(event);
}

// The tip is a window of its own: hiding the view (another folder's list
// takes its place) does not hide it.
void CContactCardView::hideEvent(QHideEvent* event)
{
    HideTitleTip();
    QTableView::hideEvent(event);
}

void CContactCardView::wheelEvent(QWheelEvent* event)
{
    HideTitleTip();
    QTableView::wheelEvent(event);
}
