#pragma once
// The contact card grid of the item list: three columns of cards, filled a
// row at a time. It keeps a current row (none at start), a current column and
// a card count; AddCard is the only writer of cards.
#include "platform/ShownText.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class CContactCardGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumnCount = 3;
    static constexpr int kColumnWidth = 260;
    // A card is drawn a few lines deep, and its tip measures and shows it
    // whole: a card keeps the start of a long line (kShownLineLength,
    // platform/ShownText.h) and this many characters of its lines at most,
    // each cut with a mark that more follows.
    static constexpr qsizetype kShownCardLength = 4 * kShownLineLength;

    explicit CContactCardGrid(QObject* parent = nullptr);

    // Puts the card in the current row's current column, starting a row before
    // the first card and after every third, so a full row is always followed
    // by an empty one.
    // A lost card (a raw-recovered item) carries the item grid's mark. The
    // card keeps what it shows of text (kShownCardLength).
    void AddCard(const QString& text, bool lost = false);
    // Removes every row and zeroes the card count, current row and column.
    void RemoveAll();

    int GetCardCount() const { return m_cardCount; }
    // -1 when there is no current row.
    int GetCurrentRow() const { return m_currentRow; }
    int GetCurrentColumn() const { return m_currentColumn; }
    size_t GetRowCount() const { return m_rows.size(); }
    bool HasCard(size_t row, int column) const;
    // Empty for a cell without a card.
    QString GetCardText(size_t row, int column) const;
    bool IsCardLost(size_t row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // A lost card also gives ControlRole::TextColor (the lost rows' red) and
    // StatusRole ("Lost/Deleted").
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    static constexpr int StatusRole = Qt::UserRole + 100;
    // Empty captions; every column kColumnWidth wide (ControlRole::ColumnWidth).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Card
    {
        QString text;
        bool lost = false;
    };
    using CardRow = std::array<std::optional<Card>, kColumnCount>;
    void AppendRow();

    std::vector<CardRow> m_rows;
    int m_currentRow = -1;
    int m_currentColumn = 0;
    int m_cardCount = 0;
};
