#pragma once
// The advanced-properties grid and its three value pages, held without a
// window: item rendering adds one row per property (name, tag, type, value
// text and, hidden, the path of the file holding the raw value), and choosing
// a row loads that file into the hex, 8-bit text and UTF-16 text pages. The
// grid's cells and the two text pages hold what a widget takes of a value
// (platform/ShownText.h); the hex page and the value file hold its bytes.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class CPropertyGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;
    static constexpr int kPathColumn = 4;
    // A value page shows at most this much of a value; a crafted value of
    // gigabytes must not be read whole into a widget.
    static constexpr qint64 kPageLimit = qint64(1) << 20;

    using Row = std::array<QString, kColumnCount>;

    explicit CPropertyGridModel(QObject* parent = nullptr);

    void RemoveAll();
    void AddRow(const Row& row);
    size_t GetRowCount() const { return m_rows.size(); }
    const Row* GetRow(size_t index) const { return index < m_rows.size() ? &m_rows[index] : nullptr; }

    // Empties the three pages.
    void ClearPages();
    // A row chosen: its value file fills the pages, unless it is the row
    // chosen last, or its file is missing (the pages then stay as they were).
    void OnPropertyRowChanged(int row);
    // The row chosen last; -1 after RemoveAll, so the same position of the
    // next item's grid loads again.
    int GetLastSelectedRow() const { return m_nLastRow; }

    const QByteArray& GetHexData() const { return m_hexData; }
    QString GetText() const { return m_strText; }
    QString GetUnicodeText() const { return m_strUnicodeText; }
    // The value's full length when the pages show only its start; else -1.
    qint64 GetCutLength() const { return m_nCutLength; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void pagesChanged();

private:
    std::vector<Row> m_rows;
    int m_nLastRow = -1;
    QByteArray m_hexData;
    QString m_strText;
    QString m_strUnicodeText;
    qint64 m_nCutLength = -1;
};

// The note a page adds when it shows only the start of a value.
QString ValueCutNote(qint64 shown, qint64 total);
