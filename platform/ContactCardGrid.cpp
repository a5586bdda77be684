/*
 * A table model that lays contact cards out row by row across kColumnCount columns. AddCard writes
 * the cell at a cursor (m_currentRow, m_currentColumn). When a row fills, it appends the next,
 * still empty, row at once. data serves a card's text, its colour and its status mark, and the
 * cards marked lost get kLostMarkColor and kLostMarkText. RemoveAll empties the rows and resets
 * the cursor and the count.
 */
#include "platform/ContactCardGrid.h"

#include "platform/ColorRef.h"
#include "platform/ControlRoles.h"
#include "platform/LostMark.h"
#include "platform/ShownText.h"

namespace {

// A list of 200,000 members, or a field of a megabyte, would take the card's
// tip seconds to measure.
QString ShownCardText(const QString& text)
{
    // The length is checked only before each line is appended, so the result can pass
    // kShownCardLength by one shown line plus kMoreMark. Empty text yields an empty string, and a
    // final newline adds no empty last line.
    QString shown;
    for (qsizetype start = 0; start < text.size();) {
        if (shown.size() >= CContactCardGrid::kShownCardLength) {
            shown += kMoreMark;
            break;
        }
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype stop = end < 0 ? text.size() : end;
        shown += ShownLine(text.mid(start, stop - start));
        if (end < 0)
            break;
        shown += QLatin1Char('\n');
        start = end + 1;
    }
    return shown;
}

} // namespace

CContactCardGrid::CContactCardGrid(QObject* parent) : QAbstractTableModel(parent)
{
}

void CContactCardGrid::AppendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.emplace_back();
    endInsertRows();
    // The cursor moves onto the new row; only AppendRow makes m_currentRow nonnegative.
    m_currentRow = row;
}

void CContactCardGrid::AddCard(const QString& text, bool lost)
{
    ++m_cardCount;
    // The first card after construction or RemoveAll, when m_currentRow is -1, creates row 0.
    if (m_currentRow < 0) {
        m_currentColumn = 0;
        AppendRow();
    }
    m_rows[size_t(m_currentRow)][size_t(m_currentColumn)] = Card{ShownCardText(text), lost};
    const QModelIndex cell = index(m_currentRow, m_currentColumn);
    emit dataChanged(cell, cell);
    // After kColumnCount cards, rowCount is 2, and the second row's cells report no card until the
    // next AddCard.
    if (++m_currentColumn == kColumnCount) {
        m_currentColumn = 0;
        AppendRow();
    }
}

void CContactCardGrid::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    m_currentRow = -1;
    m_currentColumn = 0;
    m_cardCount = 0;
    endResetModel();
}

bool CContactCardGrid::HasCard(size_t row, int column) const
{
    // The bounds test also covers negative columns and rows past the end, so the accessors and
    // data return defaults there.
    return row < m_rows.size() && column >= 0 && column < kColumnCount
        && m_rows[row][size_t(column)].has_value();
}

QString CContactCardGrid::GetCardText(size_t row, int column) const
{
    return HasCard(row, column) ? m_rows[row][size_t(column)]->text : QString();
}

bool CContactCardGrid::IsCardLost(size_t row, int column) const
{
    return HasCard(row, column) && m_rows[row][size_t(column)]->lost;
}

int CContactCardGrid::rowCount(const QModelIndex& parent) const
{
    // The table is flat: every child index has zero rows and zero columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CContactCardGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CContactCardGrid::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !HasCard(size_t(index.row()), index.column()))
        return {};
    const bool lost = IsCardLost(size_t(index.row()), index.column());
    switch (role) {
    case Qt::DisplayRole: return GetCardText(size_t(index.row()), index.column());
    // The colour goes out as a uint, and kDefaultColor means the view's default.
    case ControlRole::TextColor: return lost ? uint(kLostMarkColor) : uint(kDefaultColor);
    case StatusRole: return lost ? kLostMarkText : QString();
    default: return {};
    }
}

QVariant CContactCardGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections fall back to the base class; horizontal headers
    // show no text and give kColumnWidth as their width.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole: return QString();
    case ControlRole::ColumnWidth: return kColumnWidth;
    default: return {};
    }
}
