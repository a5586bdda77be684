// ReadRecipientTable: the recipients' names and addresses found in the raw
// bytes of an item's recipient table.
#include "export/ItemComposition.h"

#include "store/OstStore.h"

#include <QBuffer>
#include <QSet>

namespace {

constexpr uint32_t kNidRecipientTable = 0x692;

// A text ends at its zero byte or at the end of the data.
QByteArrayView Text8At(const QByteArray& data, qsizetype start)
{
    if (start >= data.size())
        return {};
    qsizetype end = data.indexOf('\0', start);
    if (end < 0)
        end = data.size();
    return QByteArrayView(data.constData() + start, end - start);
}

QString Text16At(const QByteArray& data, qsizetype start)
{
    QString text;
    for (qsizetype i = start; i + 1 < data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool Matches(const QByteArray& data, qsizetype at, QByteArrayView marker)
{
    return at + marker.size() <= data.size() && QByteArrayView(data.constData() + at, marker.size()) == marker;
}

// The name stands right after the flags that end a one-off entry id, the
// nearest before the marker: 01 10 in 8-bit tables; in Unicode ones the
// same flags carry the Unicode bit (01 80, 01 90).
qsizetype NameStart(const QByteArray& data, qsizetype i, bool unicode)
{
    for (qsizetype j = i; j >= 2; --j) {
        const auto flags = static_cast<uint8_t>(data[j]);
        const bool match = unicode ? (flags == 0x80 || flags == 0x90) : flags == 0x10;
        if (match && static_cast<uint8_t>(data[j - 1]) == 0x01)
            return j + 1;
    }
    return -1;
}

struct RecipientList
{
    QSet<QString> seen;
    QString text;

    void Add(const QString& name, const QString& address)
    {
        const QString lower = address.toLower();
        if (seen.contains(lower))
            return;
        seen.insert(lower);
        text += name + QLatin1Char('<') + lower + QStringLiteral(">;");
    }
};

// 8-bit tables: a zero byte, "SMTP" or "EX" and a zero byte, then the address.
void ScanAnsiTable(const QByteArray& data, uint32_t codePage, RecipientList& list)
{
    static const QByteArray smtp("\0SMTP\0", 6);
    static const QByteArray ex("\0EX\0", 4);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\0')
            continue;
        qsizetype addressAt = -1;
        if (Matches(data, i, smtp))
            addressAt = i + smtp.size();
        else if (Matches(data, i, ex))
            addressAt = i + ex.size();
        if (addressAt < 0)
            continue;
        const qsizetype nameAt = NameStart(data, i, false);
        const QString name = nameAt < 0 ? QString() : CPropertyList::DecodeString8(Text8At(data, nameAt), codePage, {});
        list.Add(name, CPropertyList::DecodeString8(Text8At(data, addressAt), codePage, {}));
    }
}

// Unicode tables hold the same texts in UTF-16.
void ScanUnicodeTable(const QByteArray& data, RecipientList& list)
{
    static const QByteArray smtp("\0\0S\0M\0T\0P\0\0\0", 12);
    static const QByteArray ex("\0\0E\0X\0\0\0", 8);
    for (qsizetype i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != '\0' || data[i + 1] != '\0')
            continue;
        qsizetype addressAt = -1;
        if (Matches(data, i, smtp))
            addressAt = i + smtp.size();
        else if (Matches(data, i, ex))
            addressAt = i + ex.size();
        if (addressAt < 0)
            continue;
        const qsizetype nameAt = NameStart(data, i, true);
        list.Add(nameAt < 0 ? QString() : Text16At(data, nameAt), Text16At(data, addressAt));
    }
}

} // namespace

QString CItemComposer::ReadRecipientTable(const CSubnodeList& subnodes, uint32_t codePage)
{
    if (subnodes.FindRow(kNidRecipientTable) < 0)
        return {};
    QBuffer table;
    table.open(QIODevice::ReadWrite);
    uint64_t bidSub = 0;
    m_store.FindSubnode(kNidRecipientTable, subnodes, table, bidSub);
    const QByteArray& data = table.data();
    if (data.isEmpty())
        return {};
    RecipientList list;
    if (m_store.IsAnsi())
        ScanAnsiTable(data, codePage, list);
    else
        ScanUnicodeTable(data, list);
    QString text = list.text;
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}
