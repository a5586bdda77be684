#pragma once
// One row of a CItemGrid: typed cells (text, image, hidden 64-bit value,
// colours) and a bold flag. The engine builds a row, fills it, then adds it.
#include "platform/ColorRef.h"

#include <QString>
#include <cstdint>
#include <vector>

struct CItemGridCell
{
    QString text;
    int image = -1;  // index into the view's image list, -1 for none
    // A value the cell carries without showing it (the item list keeps node
    // and block ids this way); a cell with a payload draws nothing.
    uint64_t payload = 0;
    bool hasPayload = false;
    COLORREF textColor = kDefaultColor;
    COLORREF backColor = kDefaultColor;
};

class CItemGridRow
{
public:
    explicit CItemGridRow(size_t columnCount = 0) : m_cells(columnCount) {}

    size_t GetCellCount() const { return m_cells.size(); }
    // Null for a column the row does not have.
    const CItemGridCell* GetCell(size_t column) const;
    CItemGridCell* GetCell(size_t column);

    // The setters ignore a column the row does not have.
    void SetText(size_t column, const QString& text);
    void SetImage(size_t column, int image);
    void SetPayload(size_t column, uint64_t value);
    void SetTextColor(size_t firstColumn, size_t lastColumn, COLORREF color);
    void SetBackColor(size_t firstColumn, size_t lastColumn, COLORREF color);
    void SetBold(bool bold) { m_bold = bold; }

    QString GetText(size_t column) const;
    int GetImage(size_t column) const;
    // The hidden value, read without asking whether one was set (0 when none).
    uint64_t GetPayload(size_t column) const;
    bool IsBold() const { return m_bold; }

private:
    std::vector<CItemGridCell> m_cells;
    bool m_bold = false;
};
