/*
 * Table model over a column vector and a row vector, where views see only the first m_announced
 * rows. AddRow appends without telling the views unless redraw is set, and Flush announces the
 * whole pending tail in one insertion. ReplaceRow and RemoveRow signal only for rows the views
 * already know, and RemoveAll resets the model.
 */
#include "platform/ItemGrid.h"

#include "platform/ControlRoles.h"

CItemGrid::CItemGrid(QObject* parent) : QAbstractTableModel(parent)
{
}

size_t CItemGrid::InsertColumn(const QString& caption, int width, int headerImage)
{
    const int column = int(m_columns.size());
    beginInsertColumns({}, column, column);
    m_columns.push_back({caption, width, headerImage});
    endInsertColumns();
    return size_t(column);
}

const CItemGridColumn* CItemGrid::GetColumn(size_t column) const
{
    return column < m_columns.size() ? &m_columns[column] : nullptr;
}

bool CItemGrid::SetColumnWidth(size_t column, int width)
{
    if (column >= m_columns.size())
        return false;
    m_columns[column].width = width;
    // The width is header data (ControlRole::ColumnWidth), so only the header is told of the
    // change.
    emit headerDataChanged(Qt::Horizontal, int(column), int(column));
    return true;
}

size_t CItemGrid::AddRow(CItemGridRow row, bool redraw)
{
    m_rows.push_back(std::move(row));
    if (redraw)
        Flush();
    // The index counts every added row, announced or not.
    return m_rows.size() - 1;
}

void CItemGrid::Flush()
{
    if (m_announced == m_rows.size())
        return;
    // One insertion covers every pending row: with 5 announced and 12 added, rows 5 to 11 are
    // announced together.
    beginInsertRows({}, int(m_announced), int(m_rows.size() - 1));
    m_announced = m_rows.size();
    endInsertRows();
}

bool CItemGrid::ReplaceRow(size_t index, CItemGridRow row)
{
    if (index >= m_rows.size())
        return false;
    m_rows[index] = std::move(row);
    // A row not yet announced gets no signal; the views read its new content when Flush announces
    // it.
    if (index < m_announced && !m_columns.empty())
        emit dataChanged(this->index(int(index), 0), this->index(int(index), int(m_columns.size() - 1)));
    return true;
}

bool CItemGrid::RemoveRow(size_t index)
{
    if (index >= m_rows.size())
        return false;
    // Unannounced rows all lie after the announced ones, so erasing one leaves the announced rows
    // where they are.
    const bool announced = index < m_announced;
    if (announced)
        beginRemoveRows({}, int(index), int(index));
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(index));
    if (announced) {
        // Keeps m_announced equal to the length of the announced rows after the erase shifts later
        // rows down.
        --m_announced;
        endRemoveRows();
    }
    return true;
}

void CItemGrid::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    m_announced = 0;
    endResetModel();
}

const CItemGridRow* CItemGrid::GetRow(size_t index) const
{
    return index < m_rows.size() ? &m_rows[index] : nullptr;
}

int CItemGrid::rowCount(const QModelIndex& parent) const
{
    // Views count only announced rows, while GetRowCount counts them all.
    return parent.isValid() ? 0 : int(m_announced);
}

int CItemGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant CItemGrid::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_announced)
        return {};
    const CItemGridRow& row = m_rows[size_t(index.row())];
    const CItemGridCell* cell = row.GetCell(size_t(index.column()));
    if (!cell)
        return {};
    switch (role) {
    // A cell with a payload shows no text; its value goes out under ControlRole::Payload instead.
    case Qt::DisplayRole: return cell->hasPayload ? QVariant() : QVariant(cell->text);
    case ControlRole::Image: return cell->image;
    case ControlRole::TextColor: return uint(cell->textColor);
    case ControlRole::BackColor: return uint(cell->backColor);
    // Bold belongs to the row, so every cell of a bold row answers true.
    case ControlRole::Bold: return row.IsBold();
    case ControlRole::Payload: return qulonglong(cell->payload);
    default: return {};
    }
}

QVariant CItemGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the columns fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const CItemGridColumn& column = m_columns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole: return column.caption;
    case ControlRole::ColumnWidth: return column.width;
    case ControlRole::Image: return column.headerImage;
    default: return {};
    }
}
