#pragma once
// The item grid the engine lists messages into, held as a table model:
// columns with a caption, a width (0 hides the column) and a header image;
// rows of typed cells (CItemGridRow). Rows reach the views in batches: added
// rows are announced at the next AddRow with redraw set or at Flush, so a
// long listing does not re-lay the view out for every row.
#include "platform/ItemGridRow.h"

#include <QAbstractTableModel>
#include <vector>

struct CItemGridColumn
{
    QString caption;
    int width = 0;
    int headerImage = -1;
};

class CItemGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CItemGrid(QObject* parent = nullptr);

    // Appends a column; returns its index.
    size_t InsertColumn(const QString& caption, int width, int headerImage = -1);
    size_t GetColumnCount() const { return m_columns.size(); }
    // Null for a column the grid does not have.
    const CItemGridColumn* GetColumn(size_t column) const;
    bool SetColumnWidth(size_t column, int width);

    // A new row with one empty cell per column.
    CItemGridRow CreateRow() const { return CItemGridRow(m_columns.size()); }
    // Appends the row; returns its index.
    size_t AddRow(CItemGridRow row, bool redraw);
    // Announces every added row to the views.
    void Flush();
    bool ReplaceRow(size_t index, CItemGridRow row);
    bool RemoveRow(size_t index);
    void RemoveAll();

    // Every added row, announced or not.
    size_t GetRowCount() const { return m_rows.size(); }
    // Null past the end.
    const CItemGridRow* GetRow(size_t index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<CItemGridColumn> m_columns;
    std::vector<CItemGridRow> m_rows;
    size_t m_announced = 0;  // rows the views know of: the first m_announced of m_rows
};
