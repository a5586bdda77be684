#pragma once
// A QTableView over a CItemGrid: row images and header images from image
// lists, colours and bold rows, columns of width 0 hidden, and an optional
// filter bar under the header that shows only rows whose texts contain what
// is typed. Rows have one fixed height, so a grid of many thousand rows lays
// out without measuring.
#include "platform/widgets/ControlViewProxy.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QTableView>

class CItemGrid;
class QLineEdit;

// Adds the grid's header images: a header with an image shows it instead of its caption.
class CItemGridProxy : public CControlViewProxy
{
    Q_OBJECT
public:
    using CControlViewProxy::CControlViewProxy;

    void SetHeaderImageList(const QList<QIcon>& images) { m_headerImages = images; }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<QIcon> m_headerImages;
};

// Keeps the rows whose text in every filtered column contains that column's
// filter text, compared without case.
class CItemGridFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetColumnFilter(int column, const QString& text);
    bool IsFiltering() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QList<QString> m_filters;  // by column; empty texts filter nothing
};

class CItemGridView : public QTableView
{
    Q_OBJECT
public:
    explicit CItemGridView(QWidget* parent = nullptr);

    void SetGrid(CItemGrid* grid, const QList<QIcon>& images, const QList<QIcon>& headerImages);
    CItemGrid* Grid() const { return m_grid; }

    // Shows an edit under each text column's header, prompt in empty ones.
    void EnableFilterBar(const QString& prompt);
    // Null for a column without an edit.
    QLineEdit* FilterEdit(int column) const;

    // The grid row of the current index, -1 when none.
    int GetCurrentRow() const;
    // The grid row shown at an index of this view, -1 for none.
    int GridRowOf(const QModelIndex& viewIndex) const;
    // Makes the n-th shown row current and selected (the selection signals follow).
    void SelectShownRow(int shownRow);
    // The same for a grid row; nothing when the filter hides it.
    void SelectRow(int gridRow);
    // True while the view handles a mouse or key event: a change of the
    // current row it signals may be followed, inside that handling, by the
    // selection the input makes.
    bool IsHandlingInput() const { return m_nInputDepth > 0; }

protected:
    void updateGeometries() override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void ApplyColumnWidths();
    void PlaceFilterEdits();
    void UseFilter(bool on);

    CItemGrid* m_grid = nullptr;
    CItemGridFilter m_filter;
    CItemGridProxy m_proxy;
    QWidget* m_filterBar = nullptr;
    QList<QLineEdit*> m_filterEdits;
    bool m_bPlacing = false;
    int m_nInputDepth = 0;
};
