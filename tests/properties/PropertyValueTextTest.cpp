/*
 * Checks how property values become text. FormatPropValue formats one value of each type from a
 * one-property list, GetPropTypeName gives a type's label, and GetOneOffEntryIds reads a
 * multi-valued binary of one-off entries. Small byte builders produce doubles, zero-ended UTF-16
 * text and count-and-offset tables, so each case states exactly the bytes the code reads,
 * including short, padded and malformed ones.
 */
#include "properties/OneOffEntryIds.h"
#include "properties/PropertyValueText.h"
#include "store/PropertyList.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <cstring>

namespace {

void Add(CPropertyList& props, uint16_t id, uint16_t type, const QByteArray& bytes)
{
    // Adds any byte length, so cases can give fewer or more bytes than their type needs.
    props.AddValue(id, type, reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()));
}

QByteArray Double(double value)
{
    // The double's eight bytes in the host's own byte order.
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

QByteArray Utf16z(const QString& text)
{
    // text.size() counts UTF-16 units of two bytes each, and two zero bytes end the string: "Ann"
    // gives 8 bytes.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
}

// A one-off entry: 24 header bytes, then name, type and address.
QByteArray OneOff(const QString& name, const QString& type, const QString& address)
{
    // The 24-byte header is the same filler in every entry, so only the three strings after it
    // vary.
    return QByteArray(24, '\x01') + Utf16z(name) + Utf16z(type) + Utf16z(address);
}

// Lays out a 4-byte count, one 4-byte offset per entry measured from the value's start, then the
// entries. For entries of 10 and 20 bytes the offsets are 12 and 22.
QByteArray MultiBinary(const QList<QByteArray>& entries)
{
    QByteArray header;
    const quint32 count = static_cast<quint32>(entries.size());
    header.append(reinterpret_cast<const char*>(&count), 4);
    quint32 offset = 4 + 4 * count;
    QByteArray body;
    for (const QByteArray& entry : entries) {
        header.append(reinterpret_cast<const char*>(&offset), 4);
        offset += static_cast<quint32>(entry.size());
        body += entry;
    }
    return header + body;
}

} // namespace

TEST(PropertyValueText, ValuesAsTheGridShowsThem)
{
    // Date and time values are formatted in local time, so the zone is fixed to UTC to keep the
    // expected text stable.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case { uint16_t type; QByteArray bytes; const char* text; };
    // Short or padded values are read from their first bytes. A 2-byte 0x0003 value gives 0, a
    // 2-byte boolean 01 00 gives FALSE, and a 1-byte 01 gives TRUE.
    const Case cases[] = {
        {0x0002, QByteArray("\xFF\xFF", 2), "-1"},
        {0x0003, QByteArray("\x01\x00", 2), "0"},
        {0x000B, QByteArray("\x01\x00", 2), "FALSE"},
        {0x000B, QByteArray("\x01", 1), "TRUE"},
        // The store's inline records: four bytes, the value at the start.
        {0x000B, QByteArray("\x01\x00\x00\x00", 4), "TRUE"},
        {0x000B, QByteArray("\x00\x00\x00\x00", 4), "FALSE"},
        {0x0002, QByteArray("\xFE\xFF\x00\x00", 4), "-2"},
        {0x0005, Double(1.5), "1.500000"},
        {0x0004, QByteArray("\x00\x00\x80\x3F", 4), "1.000000"},
        {0x0006, QByteArray("\x2A\0\0\0\0\0\0\0", 8), "00042"},
        {0x0040, QByteArray::fromHex("0000c5790aaed901"), "7/4/2023 12:00:00 AM"},
        {0x0007, Double(45000.75), "3/15/2023 6:00:00 PM"},
        {0x0007, Double(1e300), ""},
        {0x0008, QByteArray("\x01\x02", 2), ""},
        {0x0102, QByteArray(17, '\xAB'), nullptr},
    };
    for (const Case& c : cases) {
        CPropertyList props;
        Add(props, 0x6001, c.type, c.bytes);
        const QString text = FormatPropValue(*props.head, props, 0x6001, c.type);
        // A null text marks the binary case: 17 bytes show as 16 "AB " groups, then CRLF, then the
        // 17th, so each line holds 16 bytes.
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << std::hex << c.type;
        else
            EXPECT_EQ(text, QString(QStringLiteral("AB ")).repeated(16) + QStringLiteral("\r\nAB "));
    }
    // Type 0x0008 has no label, and its value formats as empty text above.
    EXPECT_EQ(GetPropTypeName(0x0008), QStringLiteral("Unknown"));
    EXPECT_EQ(GetPropTypeName(0x101F), QStringLiteral("Array of UTF-16 Unicode string values"));
}

TEST(OneOffEntryIds, MembersOnceAndNothingReadPastTheValue)
{
    // Two entries share an address, one has none, and one is of another type. Only the first entry
    // per address comes back, in input order, and an entry with an empty address is dropped.
    const QByteArray value = MultiBinary({OneOff(QStringLiteral("Ann"), QStringLiteral("SMTP"), QStringLiteral("ann@x.org")),
                                          OneOff(QStringLiteral("Ann again"), QStringLiteral("SMTP"), QStringLiteral("ann@x.org")),
                                          OneOff(QStringLiteral("No address"), QStringLiteral("SMTP"), QString()),
                                          OneOff(QStringLiteral("Bob"), QStringLiteral("EX"), QStringLiteral("/o=x/cn=bob"))});
    CPropertyList props;
    Add(props, 0x8054, 0x1102, value);
    QStringList names, types, addresses;
    ASSERT_TRUE(GetOneOffEntryIds(props, 0x8054, names, types, addresses));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("ann@x.org"), QStringLiteral("/o=x/cn=bob")}));

    // Garbage: counts and offsets that point anywhere, strings without an end.
    const QByteArray garbage[] = {
        QByteArray("\x05\0\0\0\xFF\xFF\xFF\x7F", 8),
        QByteArray("\x02\0\0\0\x0C\0\0\0\x0D\0\0\0", 12),
        MultiBinary({QByteArray(24, '\x01') + QByteArray("N\0a\0m\0e", 7)}),
        QByteArray("\x01\0\0", 3),
    };
    // Each value must be refused with no address collected. The cases are an entry count beyond
    // the value, offsets at or past its end, a name of odd length with no terminator, and a value
    // shorter than its own count field.
    for (const QByteArray& bytes : garbage) {
        CPropertyList bad;
        Add(bad, 0x8054, 0x1102, bytes);
        QStringList n, t, a;
        EXPECT_FALSE(GetOneOffEntryIds(bad, 0x8054, n, t, a));
        EXPECT_TRUE(a.isEmpty());
    }
}
