/*
 * Holds the property rows as a Qt table model and fills three value pages from the file named in a
 * row's hidden path column. OnPropertyRowChanged reads at most kPageLimit bytes of that file and
 * keeps them as the hex page. It decodes an 8-bit text up to the first zero byte and a
 * little-endian UTF-16 text up to the first zero unit, then emits pagesChanged. RemoveAll resets
 * the last chosen row, so the next grid loads afresh.
 */
#include "platform/PropertyGridModel.h"

#include "platform/AnsiText.h"
#include "platform/BinaryFile.h"
#include "platform/ShownText.h"

namespace {

const char* const kColumnCaptions[CPropertyGridModel::kColumnCount] = {"Property Name", "Property Tag",
                                                                       "Property Type", "Data", "FIlePath"};

const QString kSeeTheBytes = QStringLiteral("The Hex Preview shows the value's bytes.");

} // namespace

QString ValueCutNote(qint64 shown, qint64 total)
{
    return QStringLiteral("\r\n\r\n[Only the first %1 of %2 bytes are shown.]").arg(shown).arg(total);
}

CPropertyGridModel::CPropertyGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void CPropertyGridModel::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_nLastRow = -1;
}

void CPropertyGridModel::AddRow(const Row& row)
{
    const int index = static_cast<int>(m_rows.size());
    beginInsertRows({}, index, index);
    m_rows.push_back(row);
    // The path column keeps its text as given, since it is later opened as a file; only the shown
    // columns go through ShownLine.
    for (int c = 0; c < kPathColumn; ++c)
        m_rows.back()[static_cast<size_t>(c)] = ShownLine(row[static_cast<size_t>(c)]);
    endInsertRows();
}

void CPropertyGridModel::ClearPages()
{
    m_hexData.clear();
    m_strText.clear();
    m_strUnicodeText.clear();
    m_nCutLength = -1;
    Q_EMIT pagesChanged();
}

void CPropertyGridModel::OnPropertyRowChanged(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || row == m_nLastRow)
        return;
    // The row is recorded before the file is opened, so choosing the same row again does not retry
    // even when the open failed.
    m_nLastRow = row;
    const QString path = m_rows[static_cast<size_t>(row)][kPathColumn];
    CBinaryFile file;
    if (path.isEmpty() || !file.OpenRead(path))
        return;
    const qint64 length = static_cast<qint64>(file.GetLength());
    const qint64 shown = std::min(length, kPageLimit);
    // Two zero bytes past the end, so the last (odd) byte forms a UTF-16 unit.
    QByteArray bytes(shown + 2, '\0');
    const qint64 read = static_cast<qint64>(file.Read(bytes.data(), static_cast<uint64_t>(shown)));
    // read may fall short of shown; the pages use only what was delivered.
    m_hexData = bytes.left(read);
    // The full length is kept only when the file is larger than the page limit.
    m_nCutLength = length > shown ? length : -1;
    const qsizetype firstZero = m_hexData.indexOf('\0');
    m_strText = AnsiToText(firstZero < 0 ? m_hexData : m_hexData.left(firstZero));
    QString unicode;
    // Units are read low byte first; with an odd count the last unit takes its high byte from the
    // zero padding, e.g. with read 3, byte 2 pairs with the 0 at index 3.
    for (qint64 i = 0; i < read; i += 2) {
        const char16_t unit = static_cast<char16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        unicode.append(QChar(unit));
    }
    m_strUnicodeText = unicode;
    // The cut note is added before ShownPage, so it is part of the text the page shows.
    if (m_nCutLength >= 0) {
        m_strText += ValueCutNote(read, length);
        m_strUnicodeText += ValueCutNote(read, length);
    }
    m_strText = ShownPage(m_strText, kSeeTheBytes);
    m_strUnicodeText = ShownPage(m_strUnicodeText, kSeeTheBytes);
    Q_EMIT pagesChanged();
}

int CPropertyGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CPropertyGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CPropertyGridModel::data(const QModelIndex& index, int role) const
{
    // Property names are longer than their column: the name column tells its
    // whole text as a tip.
    const bool tip = role == Qt::ToolTipRole && index.column() == 0;
    // Every cell gives display text; only the name column also gives a tooltip.
    if (!index.isValid() || (role != Qt::DisplayRole && !tip) || static_cast<size_t>(index.row()) >= m_rows.size()
        || index.column() >= kColumnCount)
        return {};
    return m_rows[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant CPropertyGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromLatin1(kColumnCaptions[section]);
}
