#pragma once
// The contact card grid of the item list: a CContactCardGrid shown three
// cards to a row, each card drawn with its "FILE UNDER" name as the title
// over the contact's text.
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

class CContactCardGrid;

// The name a card shows as its title: what follows "FILE UNDER" and its
// separator on the same line; empty when the text has no such line.
QString CardTitle(const QString& cardText);

class CContactCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Shows a card's whole text over it: the card itself has room for part of it.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class CContactCardView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int kCardHeight = 175;
    static constexpr int kCardWidth = 259;

    explicit CContactCardView(QWidget* parent = nullptr);

    void SetCardGrid(CContactCardGrid* grid);
    CContactCardGrid* CardGrid() const { return m_grid; }

private:
    CContactCardGrid* m_grid = nullptr;
    CContactCardDelegate m_delegate;
};
