// ReadRecipientTable: the recipients' names, addresses and types read row by
// row from an item's recipient table (a table context).
#include "export/ItemComposition.h"

#include "export/MimeHeaderText.h"

#include "platform/LittleEndian.h"
#include "platform/WorkStop.h"
#include "store/OstStore.h"
#include "store/StoreIds.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kNidRecipientTable = 0x692;
constexpr uint8_t kHeapSignature = 0xEC;
constexpr uint8_t kTableContextSignature = 0x7C;
constexpr uint64_t kHeapHeaderSize = 12;
constexpr uint32_t kTableInfoSize = 22;
constexpr uint32_t kColumnSize = 8;
constexpr uint32_t kHnidTypeMask = 0x1F;
constexpr uint16_t kPtypInteger32 = 0x0003;
constexpr uint16_t kPtypString8 = 0x001E;
constexpr uint16_t kPtypString = 0x001F;
constexpr uint16_t kPropRecipientType = 0x0C15;
constexpr uint16_t kPropDisplayName = 0x3001;
constexpr uint16_t kPropAddressType = 0x3002;
constexpr uint16_t kPropEmailAddress = 0x3003;
constexpr uint16_t kPropSmtpAddress = 0x39FE;
constexpr uint16_t kPropRecipientDisplayName = 0x5FF6;
// The recipient type's flags (a resend's P1 recipient, one already sent to)
// stand above the type itself.
constexpr uint32_t kRecipientTypeFlags = 0x10000000 | 0x80000000;
constexpr uint32_t kRecipientCc = 2;
constexpr uint32_t kRecipientBcc = 3;

// The rows of a row matrix as its data tree gives them, a block at a time
// (rows never span blocks, and a block may end with room no row took), each
// handed on as it passes and none kept: a table costs one block of rows
// however many it holds or claims. A row its taker refuses ends the reading.
class CRowSieve : public QIODevice
{
public:
    CRowSieve(uint16_t rowSize, std::function<bool(const char* row)> take) : m_rowSize(rowSize), m_take(std::move(take))
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        // The block lies in the store's buffer for data blocks, which a
        // row's long value, read from a subnode of its own, fills anew.
        m_block.assign(data, data + length);
        for (qint64 at = 0; at + m_rowSize <= length; at += m_rowSize)
            if (!m_take(m_block.data() + at))
                return -1;
        return length;
    }

private:
    uint16_t m_rowSize;
    std::function<bool(const char* row)> m_take;
    std::vector<char> m_block;
};

struct TableColumn
{
    uint16_t type = 0;
    uint16_t offset = 0;
    uint8_t size = 0;
    uint8_t bit = 0;
};

// One table context of a node's subnodes: its heap and its columns; its
// rows handed over one at a time as they are read, each cell read only
// within the bytes it was given.
class CTableReader
{
public:
    // A value larger than valueCap bytes is read only up to it (Capped()).
    CTableReader(COstStore& store, const CSubnodeList& subnodes, uint32_t nid, uint64_t valueCap = UINT64_MAX);

    // Gives take each row with a value in one of the kept columns, in the
    // table's order, until take answers false.
    void ForEachRow(std::initializer_list<uint16_t> kept, const std::function<bool(const char* row)>& take) const;
    // The cell of the column with that property id in the row, as its
    // value's bytes and type; false when the table has no such column or
    // the row gives the cell no value.
    bool Cell(const char* row, uint16_t propId, QByteArray& value, uint16_t& type) const;
    // Whether a value was cut at the cap.
    bool Capped() const { return m_capped; }

private:
    bool Resolve(uint32_t hid, QByteArray& bytes) const;
    bool ReadValue(uint32_t hnid, QByteArray& bytes) const;
    bool HasCell(const char* row, const TableColumn& column) const;

    COstStore& m_store;
    std::vector<uint8_t> m_heap;
    uint64_t m_length = 0;
    CHeapBlockMap m_blockMap;
    uint16_t m_ibHnpm = 0;
    CSubnodeList m_ownSubnodes;
    uint16_t m_bitmapOffset = 0;
    uint16_t m_rowSize = 0;
    uint32_t m_hnidRows = 0;
    QHash<uint16_t, TableColumn> m_columns;
    uint64_t m_valueCap = UINT64_MAX;
    mutable bool m_capped = false;
};

CTableReader::CTableReader(COstStore& store, const CSubnodeList& subnodes, uint32_t nid, uint64_t valueCap)
    : m_store(store), m_valueCap(valueCap)
{
    const long long row = subnodes.FindRow(nid);
    if (row < 0)
        return;
    const auto bidData = static_cast<uint64_t>(subnodes.m_bidData.GetAt(static_cast<size_t>(row))) & ~kBidReservedBit;
    const auto bidSub = static_cast<uint64_t>(subnodes.m_bidSub.GetAt(static_cast<size_t>(row))) & ~kBidReservedBit;
    CBlockRef block;
    if (!store.FetchBlock(bidData, m_heap, block))
        return;
    m_length = static_cast<uint64_t>(block.cb);
    store.DecodeBlock(m_heap, m_length, bidData, &m_blockMap, &block);
    if (m_length < kHeapHeaderSize || m_length > m_heap.size() || m_heap[2] != kHeapSignature
        || m_heap[3] != kTableContextSignature)
        return;
    m_ibHnpm = ReadLE16(m_heap.data());
    store.LoadSubnodeList(bidSub, m_ownSubnodes);

    QByteArray info;
    if (!Resolve(ReadLE32(m_heap.data() + 4), info) || info.size() < static_cast<qsizetype>(kTableInfoSize)
        || static_cast<uint8_t>(info[0]) != kTableContextSignature)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(info.constData());
    const uint8_t count = bytes[1];
    if (info.size() < static_cast<qsizetype>(kTableInfoSize + kColumnSize * count))
        return;
    m_bitmapOffset = ReadLE16(bytes + 6);
    m_rowSize = ReadLE16(bytes + 8);
    if (m_rowSize == 0 || m_bitmapOffset > m_rowSize)
        return;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t* desc = bytes + kTableInfoSize + kColumnSize * i;
        const uint32_t tag = ReadLE32(desc);
        const TableColumn column{static_cast<uint16_t>(tag & 0xFFFF), ReadLE16(desc + 4), desc[6], desc[7]};
        if (column.offset + column.size <= m_bitmapOffset && m_bitmapOffset + column.bit / 8 < m_rowSize)
            m_columns.insert(static_cast<uint16_t>(tag >> 16), column);
    }
    m_hnidRows = ReadLE32(bytes + 14);
}

// The tables of 4K files address a heap block's allocations with 14 bits,
// not the property contexts' 11.
bool CTableReader::Resolve(uint32_t hid, QByteArray& bytes) const
{
    if (m_store.m_b4KPages) {
        const uint32_t index = (hid >> 5) & 0x3FFF;
        if (index > 0x7FF)
            return false;
        hid = ((hid >> 19) << 16) | (index << 5);
    }
    uint32_t start = 0;
    uint32_t end = 0;
    if (!m_store.ResolveHid(m_length, m_heap.data(), m_ibHnpm, hid, &m_blockMap, start, end))
        return false;
    bytes = QByteArray(reinterpret_cast<const char*>(m_heap.data()) + start, end - start);
    return true;
}

// A value too large for the heap lies in a subnode of the table.
bool CTableReader::ReadValue(uint32_t hnid, QByteArray& bytes) const
{
    if ((hnid & kHnidTypeMask) == 0)
        return Resolve(hnid, bytes);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    uint64_t bidSub = 0;
    m_store.FindSubnode(hnid, m_ownSubnodes, buffer, bidSub, m_valueCap);
    bytes = buffer.data();
    if (static_cast<uint64_t>(bytes.size()) >= m_valueCap)
        m_capped = true;
    return true;
}

bool CTableReader::HasCell(const char* row, const TableColumn& column) const
{
    return (static_cast<uint8_t>(row[m_bitmapOffset + column.bit / 8]) & (0x80 >> (column.bit % 8))) != 0;
}

void CTableReader::ForEachRow(std::initializer_list<uint16_t> kept,
                              const std::function<bool(const char* row)>& take) const
{
    std::vector<TableColumn> keptColumns;
    for (const uint16_t id : kept)
        if (const auto found = m_columns.constFind(id); found != m_columns.cend())
            keptColumns.push_back(*found);
    if (m_hnidRows == 0 || keptColumns.empty())
        return;
    const auto named = [&](const char* row) {
        return std::none_of(keptColumns.begin(), keptColumns.end(),
                            [&](const TableColumn& column) { return HasCell(row, column); })
            || take(row);
    };
    if ((m_hnidRows & kHnidTypeMask) == 0) {
        QByteArray matrix;
        if (!Resolve(m_hnidRows, matrix))
            return;
        for (qsizetype at = 0; at + m_rowSize <= matrix.size(); at += m_rowSize)
            if (!named(matrix.constData() + at))
                return;
        return;
    }
    CRowSieve rows(m_rowSize, named);
    uint64_t bidSub = 0;
    m_store.FindSubnode(m_hnidRows, m_ownSubnodes, rows, bidSub);
}

bool CTableReader::Cell(const char* row, uint16_t propId, QByteArray& value, uint16_t& type) const
{
    const auto found = m_columns.constFind(propId);
    if (found == m_columns.cend())
        return false;
    const TableColumn& column = *found;
    if (!HasCell(row, column))
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row);
    type = column.type;
    if (column.type == kPtypString || column.type == kPtypString8) {
        if (column.size != 4)
            return false;
        return ReadValue(ReadLE32(bytes + column.offset), value);
    }
    value = QByteArray(row + column.offset, column.size);
    return true;
}

// The cell's text as the table holds it, blanks at its ends included.
QString StoredText(const CTableReader& table, const char* row, uint16_t propId, uint32_t codePage)
{
    QByteArray value;
    uint16_t type = 0;
    if (!table.Cell(row, propId, value, type))
        return {};
    QString text;
    if (type == kPtypString)
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.constData()), value.size() / 2);
    else if (type == kPtypString8)
        text = CPropertyList::DecodeString8(value, codePage, {});
    else
        return {};
    const qsizetype zero = text.indexOf(QChar(0));
    return zero >= 0 ? text.left(zero) : text;
}

QString CellText(const CTableReader& table, const char* row, uint16_t propId, uint32_t codePage)
{
    return StoredText(table, row, propId, codePage).trimmed();
}

uint32_t CellLong(const CTableReader& table, const char* row, uint16_t propId)
{
    QByteArray value;
    uint16_t type = 0;
    if (!table.Cell(row, propId, value, type) || type != kPtypInteger32 || value.size() < 4)
        return 0;
    return ReadLE32(reinterpret_cast<const uint8_t*>(value.constData()));
}

// The row's address: its SMTP address when that is a plain internet
// address, else its e-mail address as it stands (an Exchange path, which the
// message then carries as the name alone).
QString RowAddress(const QString& smtp, const QString& address)
{
    return IsPlainMailAddress(smtp) ? smtp : address;
}

// The row's internet address as the store holds it, whatever its syntax: its
// SMTP address, else its e-mail address when the row says it is an SMTP one
// (or, saying nothing, when it looks like one); empty for one known by
// another kind of address only (an Exchange path).
QString RowInternetAddress(const QString& type, const QString& smtp, const QString& address)
{
    if (!smtp.isEmpty())
        return smtp;
    if (type.isEmpty())
        return IsPlainMailAddress(address) ? address : QString();
    return type.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) == 0 ? address : QString();
}

// A row known by an address of a kind other than internet or Exchange (a
// fax number, an X.400 address): the engine's files keep that address and
// its type as they stand.
bool IsOtherAddressType(const QString& type)
{
    return !type.trimmed().isEmpty() && type.trimmed().compare(QLatin1String("SMTP"), Qt::CaseInsensitive) != 0
        && type.trimmed().compare(QLatin1String("EX"), Qt::CaseInsensitive) != 0;
}

// A row's recipient as the conversion engine takes it: every row, a person
// in both To and Cc in both, so that the engine's files keep the table as it
// is.
CItemRecipient EngineRow(const CTableReader& table, const char* row, uint32_t codePage, uint32_t type,
                         const QString& smtp, const QString& emailAddress, const QString& storedName)
{
    CItemRecipient recipient;
    recipient.m_nType = type == kRecipientCc || type == kRecipientBcc ? type : 1;
    recipient.m_strName = storedName.trimmed().isEmpty() ? QString() : storedName;
    const QString addressType = StoredText(table, row, kPropAddressType, codePage);
    if (smtp.isEmpty() && IsOtherAddressType(addressType)) {
        recipient.m_strAddressType = addressType;
        recipient.m_strAddress = StoredText(table, row, kPropEmailAddress, codePage);
    } else {
        recipient.m_strAddress = RowInternetAddress(addressType.trimmed(), smtp, emailAddress);
    }
    // A row with neither name nor internet address is known by its other
    // address alone, as the composed message names it.
    if (recipient.m_strName.isEmpty() && recipient.m_strAddress.isEmpty())
        recipient.m_strName = RowAddress(smtp, emailAddress);
    return recipient;
}

// A value read for the engine's rows is read no further than this many
// bytes: one that long passes the engine's text limit whatever it holds.
constexpr uint64_t kEngineValueCap = (uint64_t(kMaxEngineRecipientText) + 1) * 2;

} // namespace

bool CItemComposer::TakeEngineRow(const CItemRecipient& recipient, bool capped)
{
    if (!m_strRecipientError.isEmpty())
        return false;
    m_nEngineRowText += recipient.m_strName.size() + recipient.m_strAddress.size() + recipient.m_strAddressType.size();
    if (++m_nEngineRows > kMaxEngineRecipients)
        m_strRecipientError = kTooManyRecipientsText;
    else if (capped || m_nEngineRowText > kMaxEngineRecipientText)
        m_strRecipientError = kRecipientTextTooLongText;
    return m_strRecipientError.isEmpty();
}

CRecipientLists CItemComposer::ReadRecipientTable(const CSubnodeList& subnodes, uint32_t codePage, bool withRows)
{
    CRecipientLists lists;
    if (subnodes.FindRow(kNidRecipientTable) < 0)
        return lists;
    // The rows are taken as they are read, never all held. Those for the
    // conversion engine stop at its limits: the item fails there (see
    // TakeEngineRow), and a longer value would only be read to be refused.
    const CTableReader table(m_store, subnodes, kNidRecipientTable, withRows ? kEngineValueCap : UINT64_MAX);
    QSet<QString> seen;
    // A row with neither a name nor an address is no recipient. A table of a
    // million rows takes a while even in memory: work no longer wanted ends
    // here too.
    const auto take = [&](const char* row) {
        if (CWorkStop::Requested())
            return false;
        const QString smtp = CellText(table, row, kPropSmtpAddress, codePage);
        const QString emailAddress = CellText(table, row, kPropEmailAddress, codePage);
        const QString address = RowAddress(smtp, emailAddress).toLower();
        QString storedName = StoredText(table, row, kPropDisplayName, codePage);
        if (storedName.trimmed().isEmpty())
            storedName = StoredText(table, row, kPropRecipientDisplayName, codePage);
        QString name = storedName.trimmed();
        // ";" ends an entry of the list: inside a name it would make a
        // recipient of its own of the name's end.
        name.replace(QLatin1Char(';'), QLatin1Char(','));
        while (name.endsWith(QLatin1Char(',')) || name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        if (address.isEmpty() && name.isEmpty())
            return true;
        const uint32_t type = CellLong(table, row, kPropRecipientType) & ~kRecipientTypeFlags;
        if (withRows) {
            CItemRecipient recipient = EngineRow(table, row, codePage, type, smtp, emailAddress, storedName);
            if (!TakeEngineRow(recipient, table.Capped()))
                return false;
            lists.rows.append(std::move(recipient));
        }
        // Each recipient once in the header fields: by its address, else by
        // its name.
        const QString key = address.isEmpty() ? QStringLiteral("name:") + name.toCaseFolded() : address;
        if (seen.contains(key))
            return true;
        seen.insert(key);
        QString& list = type == kRecipientCc ? lists.cc : type == kRecipientBcc ? lists.bcc : lists.to;
        // "<>" closes a name without an address, so that a name that looks
        // like one is never taken for it.
        if (!list.isEmpty())
            list += QLatin1Char(';');
        list += name + QLatin1Char('<') + address + QLatin1Char('>');
        return true;
    };
    table.ForEachRow({kPropDisplayName, kPropRecipientDisplayName, kPropEmailAddress, kPropSmtpAddress}, take);
    return lists;
}
