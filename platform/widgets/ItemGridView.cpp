#include "platform/widgets/ItemGridView.h"

#include "platform/ControlRoles.h"
#include "platform/ItemGrid.h"

#include <QHeaderView>

namespace {

constexpr int kRowHeight = 18;

} // namespace

QVariant CItemGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::DecorationRole)) {
        const int image = sourceModel() ? sourceModel()->headerData(section, orientation, ControlRole::Image).toInt() : -1;
        const bool hasImage = image >= 0 && image < m_headerImages.size();
        if (role == Qt::DecorationRole)
            return hasImage ? QVariant(m_headerImages[image]) : QVariant();
        if (hasImage)
            return QString();
    }
    return CControlViewProxy::headerData(section, orientation, role);
}

CItemGridView::CItemGridView(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // The image columns are 20 pixels wide, below the style's usual minimum.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CItemGridView::SetGrid(CItemGrid* grid, const QList<QIcon>& images, const QList<QIcon>& headerImages)
{
    if (m_grid)
        disconnect(m_grid, nullptr, this, nullptr);
    m_grid = grid;
    m_proxy.setSourceModel(grid);
    m_proxy.SetImageList(images);
    m_proxy.SetHeaderImageList(headerImages);
    setModel(&m_proxy);
    if (!grid)
        return;
    connect(grid, &QAbstractItemModel::headerDataChanged, this, &CItemGridView::ApplyColumnWidths);
    connect(grid, &QAbstractItemModel::columnsInserted, this, &CItemGridView::ApplyColumnWidths);
    ApplyColumnWidths();
}

void CItemGridView::ApplyColumnWidths()
{
    for (int column = 0; column < m_proxy.columnCount(); ++column) {
        const int width = m_grid->headerData(column, Qt::Horizontal, ControlRole::ColumnWidth).toInt();
        setColumnHidden(column, width == 0);
        if (width > 0)
            setColumnWidth(column, width);
    }
}

int CItemGridView::GetCurrentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CItemGridView::SelectRow(int row)
{
    if (row < 0 || row >= m_proxy.rowCount())
        return;
    int column = 0;
    while (column < m_proxy.columnCount() && isColumnHidden(column))
        ++column;
    setCurrentIndex(m_proxy.index(row, column));
    selectRow(row);
}
