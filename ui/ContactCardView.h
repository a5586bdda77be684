#pragma once
// The contact card grid of the item list: a CContactCardGrid shown three
// cards to a row, each card drawn with its "FILE UNDER" name as the title
// over the contact's text.
#include "ui/TitleTipWnd.h"

#include <QPersistentModelIndex>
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
    CTitleTipWnd& GetTitleTip() { return m_titleTip; }

protected:
    // The pointer over a card shows its whole text in the title tip: the card
    // itself has room for part of it.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kTipHorizontalOffset = 100;
    void HideTitleTip();

    CContactCardGrid* m_grid = nullptr;
    CContactCardDelegate m_delegate;
    CTitleTipWnd m_titleTip;
    QPersistentModelIndex m_tipCard;
};
