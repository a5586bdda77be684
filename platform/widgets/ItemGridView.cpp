/*
 * Shows a grid model through two proxies. CItemGridFilter keeps only the rows whose cells contain
 * each column's filter text, ignoring case. CItemGridProxy adds images and swaps captions for
 * header images. The view's proxy reads the filter only while some filter text is set, and the
 * grid directly otherwise, so view rows are mapped back through one or two layers in GridRowOf and
 * SelectRow. The filter bar is a strip of line edits that updateGeometries places between the
 * header and the rows, and that follows the header sections. event and viewportEvent count nested
 * mouse and key events for IsHandlingInput.
 */
#include "platform/widgets/ItemGridView.h"

#include "platform/ControlRoles.h"
#include "platform/ItemGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopeGuard>
#include <QLineEdit>
#include <QScrollBar>

namespace {

// Used with the Fixed resize mode below, so every row has this one height and nothing is measured.
constexpr int kRowHeight = 18;
// Added to the header height in the top viewport margin while the filter bar exists.
constexpr int kFilterBarHeight = 20;

} // namespace

QVariant CItemGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The source's Image role is an index into m_headerImages. A valid index gives that icon as
    // the decoration and an empty caption. For example, image 2 with three header images shows
    // icon 2 and no text. An index of -1 or one out of range, or no source model at all, falls
    // through to the base caption.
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

// --- filter --------------------------------------------------------------------

void CItemGridFilter::SetColumnFilter(int column, const QString& text)
{
    // Negative columns are ignored. The list is padded with empty texts up to the column, so
    // setting column 3 on an empty list adds four entries.
    if (column < 0)
        return;
    while (m_filters.size() <= column)
        m_filters << QString();
    m_filters[column] = text;
    // Reruns filterAcceptsRow over every row, because the filter does not refresh itself here.
    invalidateRowsFilter();
}

// UseFilter routes the view through the filter only while this is true.
bool CItemGridFilter::IsFiltering() const
{
    for (const QString& text : m_filters)
        if (!text.isEmpty())
            return true;
    return false;
}

// A row passes only when every non-empty filter text occurs in its cell's display text. Columns
// past the end of m_filters are not checked, and an empty list accepts every row.
bool CItemGridFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    for (int column = 0; column < m_filters.size(); ++column) {
        if (m_filters[column].isEmpty())
            continue;
        const QString text = sourceModel()->index(sourceRow, column, sourceParent).data().toString();
        if (!text.contains(m_filters[column], Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// --- view ----------------------------------------------------------------------

CItemGridView::CItemGridView(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    // Fixed sections with kRowHeight as the default give all rows one height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // The image columns are 20 pixels wide, below the style's usual minimum.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The filter is not redone on its own when grid data changes. SetColumnFilter invalidates it
    // explicitly.
    m_filter.setDynamicSortFilter(false);
}

// While no filter text is set the view reads the grid directly: a folder of
// many thousand rows lists without a mapping kept beside it.
void CItemGridView::UseFilter(bool on)
{
    // The filter when on, the grid itself when off.
    QAbstractItemModel* source = on ? static_cast<QAbstractItemModel*>(&m_filter) : m_grid;
    if (m_proxy.sourceModel() == source)
        return;
    m_proxy.setSourceModel(source);
    if (!on)
        m_filter.invalidate();  // drops its row mapping until it is used again
}

void CItemGridView::SetGrid(CItemGrid* grid, const QList<QIcon>& images, const QList<QIcon>& headerImages)
{
    // Cuts every connection from the old grid to this view, so its header signals stop reaching
    // ApplyColumnWidths.
    if (m_grid)
        disconnect(m_grid, nullptr, this, nullptr);
    m_grid = grid;
    m_filter.setSourceModel(grid);
    // Clearing the source makes UseFilter set it afresh even when it picks the same model as
    // before.
    m_proxy.setSourceModel(nullptr);
    // Filter texts outlast a change of grid, so the new grid is shown filtered when any text is
    // set.
    UseFilter(m_filter.IsFiltering());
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
    // A width of 0 hides the column, and so does a missing value, because an invalid variant
    // converts to 0. A positive width is applied. A negative width leaves the column shown at its
    // current width. The edits are placed again afterwards, since widths and hidden columns have
    // changed.
    for (int column = 0; column < m_proxy.columnCount(); ++column) {
        const int width = m_grid->headerData(column, Qt::Horizontal, ControlRole::ColumnWidth).toInt();
        setColumnHidden(column, width == 0);
        if (width > 0)
            setColumnWidth(column, width);
    }
    PlaceFilterEdits();
}

void CItemGridView::EnableFilterBar(const QString& prompt)
{
    // Built only once and only with a grid. The edits match the columns that exist at this call.
    if (m_filterBar || !m_grid)
        return;
    m_filterBar = new QWidget(this);
    for (int column = 0; column < m_proxy.columnCount(); ++column) {
        QLineEdit* edit = nullptr;
        // Image columns hold no text to filter.
        if (m_grid->headerData(column, Qt::Horizontal, ControlRole::Image).toInt() < 0) {
            edit = new QLineEdit(m_filterBar);
            edit->setPlaceholderText(prompt);
            edit->setFrame(false);
            // Each edit sets its own column's filter. The view then switches to the filter once
            // any text is set, and back to the grid once all edits are empty.
            connect(edit, &QLineEdit::textChanged, this, [this, column](const QString& text) {
                m_filter.SetColumnFilter(column, text);
                UseFilter(m_filter.IsFiltering());
            });
        }
        // Image columns store a null entry, so each list index equals its column number.
        m_filterEdits << edit;
    }
    // Keeps the edits under their sections while columns are resized or scrolled sideways.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &CItemGridView::PlaceFilterEdits);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CItemGridView::PlaceFilterEdits);
    m_filterBar->show();
    // Lays out the strip at once instead of waiting for the next layout.
    updateGeometries();
}

QLineEdit* CItemGridView::FilterEdit(int column) const
{
    return column >= 0 && column < m_filterEdits.size() ? m_filterEdits[column] : nullptr;
}

// The filter bar takes a strip between the header and the rows.
void CItemGridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_filterBar || m_bPlacing)
        return;
    // Guards against re-entry while margins and geometries are being changed from here.
    m_bPlacing = true;
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    // Reserves header plus bar at the top. For example, a 24-pixel header gives a 44-pixel margin.
    // It is set only when different.
    if (viewportMargins().top() != headerHeight + kFilterBarHeight)
        setViewportMargins(0, headerHeight + kFilterBarHeight, 0, 0);
    const QRect area = viewport()->geometry();
    // With the viewport top at 44, the header covers 0 to 23 and the bar covers 24 to 43.
    horizontalHeader()->setGeometry(area.left(), area.top() - kFilterBarHeight - headerHeight, area.width(),
                                    headerHeight);
    m_filterBar->setGeometry(area.left(), area.top() - kFilterBarHeight, area.width(), kFilterBarHeight);
    PlaceFilterEdits();
    m_bPlacing = false;
}

void CItemGridView::PlaceFilterEdits()
{
    if (!m_filterBar)
        return;
    const QHeaderView* header = horizontalHeader();
    // Each edit takes its section's viewport x and width, so horizontal scrolling shifts it. Edits
    // of hidden columns are hidden, and null entries are skipped.
    for (int column = 0; column < m_filterEdits.size(); ++column) {
        QLineEdit* edit = m_filterEdits[column];
        if (!edit)
            continue;
        edit->setVisible(!isColumnHidden(column));
        edit->setGeometry(header->sectionViewportPosition(column), 0, header->sectionSize(column), kFilterBarHeight);
    }
}

int CItemGridView::GetCurrentRow() const
{
    return GridRowOf(currentIndex());
}

int CItemGridView::GridRowOf(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    // While filtering, the proxy's source index is a filter index that needs a second mapping to
    // reach the grid row.
    const QModelIndex source = m_proxy.mapToSource(viewIndex);
    return m_proxy.sourceModel() == &m_filter ? m_filter.mapToSource(source).row() : source.row();
}

void CItemGridView::SelectShownRow(int shownRow)
{
    // Rows out of range are ignored, including the -1 that SelectRow passes for a row the filter
    // hides.
    if (shownRow < 0 || shownRow >= m_proxy.rowCount())
        return;
    // Starts at the first visible column, so the current cell is not in a hidden column.
    int column = 0;
    while (column < m_proxy.columnCount() && isColumnHidden(column))
        ++column;
    // One change, the selection before the current row: whatever the
    // current row's signal leads to (a row chosen meanwhile while its item is
    // shown) is not undone afterwards.
    selectionModel()->setCurrentIndex(m_proxy.index(shownRow, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

namespace {

// Mouse presses, releases, double-clicks and moves, and key presses and releases, count as input.
bool IsInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CItemGridView::event(QEvent* event)
{
    // Adds 1 for input before handling it. The guard subtracts it on every return path, so nested
    // handling stacks up and the depth always returns to its previous value.
    const int input = IsInput(event) ? 1 : 0;
    m_nInputDepth += input;
    const auto done = qScopeGuard([this, input] { m_nInputDepth -= input; });
    return QTableView::event(event);
}

bool CItemGridView::viewportEvent(QEvent* event)
{
    // Mouse events reach the view through its viewport, so they are counted here as well as in
    // event.
    const int input = IsInput(event) ? 1 : 0;
    m_nInputDepth += input;
    const auto done = qScopeGuard([this, input] { m_nInputDepth -= input; });
    return QTableView::viewportEvent(event);
}

void CItemGridView::SelectRow(int gridRow)
{
    if (!m_grid || gridRow < 0)
        return;
    int shown = gridRow;
    // While filtering, a grid row maps to its row in the filter. A row the filter rejects maps to
    // an invalid index, which gives row -1.
    if (m_proxy.sourceModel() == &m_filter)
        shown = m_filter.mapFromSource(m_grid->index(gridRow, 0)).row();
    SelectShownRow(shown);
}
