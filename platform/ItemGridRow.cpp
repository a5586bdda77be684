/*
 * Cell accessors of one grid row. Every setter and getter goes through GetCell's bounds check, so
 * a column past the row's end is ignored on write and reads back as an empty text, image -1 or
 * payload 0.
 */
#include "platform/ItemGridRow.h"

#include <algorithm>

const CItemGridCell* CItemGridRow::GetCell(size_t column) const
{
    return column < m_cells.size() ? &m_cells[column] : nullptr;
}

CItemGridCell* CItemGridRow::GetCell(size_t column)
{
    return column < m_cells.size() ? &m_cells[column] : nullptr;
}

void CItemGridRow::SetText(size_t column, const QString& text)
{
    if (CItemGridCell* cell = GetCell(column))
        cell->text = text;
}

void CItemGridRow::SetImage(size_t column, int image)
{
    if (CItemGridCell* cell = GetCell(column))
        cell->image = image;
}

void CItemGridRow::SetPayload(size_t column, uint64_t value)
{
    if (CItemGridCell* cell = GetCell(column)) {
        cell->payload = value;
        // From here the grid stops showing the cell's text, even when the payload is 0.
        cell->hasPayload = true;
    }
}

void CItemGridRow::SetTextColor(size_t firstColumn, size_t lastColumn, COLORREF color)
{
    // An inclusive range clipped to the row: columns 2 to 9 on a 5-cell row colour cells 2 to 4; a
    // first column after the last colours nothing.
    for (size_t c = firstColumn; c <= lastColumn && c < m_cells.size(); ++c)
        m_cells[c].textColor = color;
}

void CItemGridRow::SetBackColor(size_t firstColumn, size_t lastColumn, COLORREF color)
{
    for (size_t c = firstColumn; c <= lastColumn && c < m_cells.size(); ++c)
        m_cells[c].backColor = color;
}

QString CItemGridRow::GetText(size_t column) const
{
    const CItemGridCell* cell = GetCell(column);
    return cell ? cell->text : QString();
}

int CItemGridRow::GetImage(size_t column) const
{
    const CItemGridCell* cell = GetCell(column);
    return cell ? cell->image : -1;
}

uint64_t CItemGridRow::GetPayload(size_t column) const
{
    const CItemGridCell* cell = GetCell(column);
    return cell ? cell->payload : 0;
}
