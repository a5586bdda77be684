#pragma once
// A QTableView over a CItemGrid: row images and header images from image
// lists, colours and bold rows, columns of width 0 hidden. Rows have one
// fixed height, so a grid of many thousand rows lays out without measuring.
#include "platform/widgets/ControlViewProxy.h"

#include <QTableView>

class CItemGrid;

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

class CItemGridView : public QTableView
{
    Q_OBJECT
public:
    explicit CItemGridView(QWidget* parent = nullptr);

    void SetGrid(CItemGrid* grid, const QList<QIcon>& images, const QList<QIcon>& headerImages);
    CItemGrid* Grid() const { return m_grid; }

    // The grid row of the current index, -1 when none.
    int GetCurrentRow() const;
    // Makes the row current and selected (the view's selection signals follow).
    void SelectRow(int row);

private:
    void ApplyColumnWidths();

    CItemGrid* m_grid = nullptr;
    CItemGridProxy m_proxy;
};
