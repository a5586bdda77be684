// Values as the property list gives them back, the block encodings, and HIDs
// resolved against a heap's allocation table.
#include "HeapWriter.h"
#include "StoreTestSupport.h"

#include "platform/ItemGrid.h"
#include "platform/LittleEndian.h"
#include "store/BlockCrypt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// One case for GetString: the raw bytes go in under the given property type, and expected is what
// comes back when strip is passed as GetString's second argument.
struct StringCase
{
    const char* name;
    uint16_t type;
    std::vector<uint8_t> bytes;
    // In the cases, strip drops a leading 0x01 0x05 marker, in UTF-16 or in 8-bit text, but keeps
    // 0x01 followed by any other byte (0x01 0x04 reads as U+0401).
    bool strip;
    QString expected;
};

// The cases show that text ends at the first zero, an odd trailing byte of UTF-16 is dropped,
// 8-bit text reads as Windows-1252 (0x80 gives U+20AC), and a binary type gives an empty string.
TEST(PropertyValues, GetStringRules)
{
    const StringCase cases[] = {
        {"unicode marker stripped", 0x001F, {0x01, 0x00, 0x05, 0x00, 'H', 0x00}, true, "H"},
        {"U+0401 is a letter", 0x001F, {0x01, 0x04, 'A', 0x00}, true, QString::fromUtf16(u"\u0401A")},
        {"U+0101 is a letter", 0x001F, {0x01, 0x01, 'A', 0x00}, true, QString::fromUtf16(u"\u0101A")},
        {"odd length unicode", 0x001F, {'A', 0x00, 'B'}, false, "A"},
        {"ansi marker stripped", 0x001E, {0x01, 0x05, 'H', 'i'}, true, "Hi"},
        {"ansi marker kept", 0x001E, {0x01, 0x05, 'H'}, false, QString::fromUtf16(u"\u0001\u0005H")},
        {"ansi 01 02 is text", 0x001E, {0x01, 0x02, 'H'}, true, QString::fromUtf16(u"\u0001\u0002H")},
        {"ansi is windows-1252", 0x001E, {0x80, 0xE9, 0x9F}, false, QString::fromUtf16(u"\u20AC\u00E9\u0178")},
        {"stops at zero", 0x001E, {'A', 0x00, 'B'}, false, "A"},
        {"not a string type", 0x0102, {'A', 'B'}, false, ""},
    };
    // Each case gets a fresh list, because a second value under 0x0037 would be hidden behind the
    // first one.
    for (const StringCase& c : cases) {
        CPropertyList props;
        props.AddValue(0x0037, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(props.GetString(0x0037, c.strip), c.expected) << c.name;
    }
}

struct CodePageCase
{
    const char* name;
    uint32_t itemCodePage;  // 0: the item has no PR_MESSAGE_CODEPAGE
    uint32_t parentCodePage;
    // The charset name passed to DecodeString8 (null passes an empty view).
    const char* fallback;
    std::vector<uint8_t> bytes;
    QString expected;
};

// 8-bit texts follow the item's code page, else the message's, else the
// caller's fallback charset when the bytes fit it, else Windows-1252.
TEST(PropertyValues, String8FollowsTheItemsCodePage)
{
    // For example, 0xC0 under page 1252 gives U+00C0 even with a parent page of 1251. Page 1200,
    // an unknown page, or a fallback the bytes do not fit, all end in Windows-1252.
    const CodePageCase cases[] = {
        {"cyrillic 1251", 1251, 0, nullptr, {0xC0, 0xC1}, QString::fromUtf16(u"\u0410\u0411")},
        {"japanese 932", 932, 0, nullptr, {0x93, 0xFA, 0x96, 0x7B}, QString::fromUtf16(u"\u65E5\u672C")},
        {"utf-8 65001", 65001, 0, nullptr, {0xC3, 0xA9}, QString::fromUtf16(u"\u00E9")},
        {"korean johab, iconv only", 1361, 0, nullptr, {0x88, 0x61}, QString::fromUtf16(u"\uAC00")},
        {"utf-16 is no 8-bit page", 1200, 0, nullptr, {0x80}, QString::fromUtf16(u"\u20AC")},
        {"unknown page", 99999, 0, nullptr, {0x80}, QString::fromUtf16(u"\u20AC")},
        {"parent's page", 0, 1251, nullptr, {0xC0}, QString::fromUtf16(u"\u0410")},
        {"own page before parent's", 1252, 1251, nullptr, {0xC0}, QString::fromUtf16(u"\u00C0")},
        {"fallback charset", 0, 0, "koi8-r", {0xC1}, QString::fromUtf16(u"\u0430")},
        {"page before fallback", 1251, 0, "koi8-r", {0xC1}, QString::fromUtf16(u"\u0411")},
        {"fallback that does not fit", 0, 0, "us-ascii", {'a', 0xE9}, QString::fromUtf16(u"a\u00E9")},
        {"stops at zero", 932, 0, nullptr, {0x82, 0xA0, 0x00, 0x82, 0xA0}, QString::fromUtf16(u"\u3042")},
    };
    for (const CodePageCase& c : cases) {
        CPropertyList props;
        // The parent page is set directly on the list, standing for the message's page.
        props.m_nParentCodePage = c.parentCodePage;
        // Zero means no code-page property at all; otherwise the page goes in as a 4-byte
        // little-endian value of type 0x0003.
        if (c.itemCodePage != 0) {
            uint8_t page[4];
            WriteLE32(page, c.itemCodePage);
            props.AddValue(kPropMessageCodePage, 0x0003, page, 4);
        }
        const QByteArrayView bytes(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
        EXPECT_EQ(props.DecodeString8(bytes, c.fallback ? QByteArrayView(c.fallback) : QByteArrayView()),
                  c.expected)
            << c.name;
        // GetString takes no fallback, so only cases without one can also be checked through a
        // stored kPtypString8 property.
        if (!c.fallback) {
            props.AddValue(0x0037, kPtypString8, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
            EXPECT_EQ(props.GetString(0x0037, false), c.expected) << c.name;
        }
    }
}

// A value held in a file (the path given to Add) comes before a second value added later under the
// same ID.
TEST(PropertyValues, FileHeldValuesAndFirstOfTwo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.Bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The bytes are UTF-16LE "AB".
    file.write("A\0B\0", 4);
    file.close();
    CPropertyList props;
    props.Add(0x3001, 0x001F, path);
    const uint8_t second[] = {'Z', 0};
    props.AddValue(0x3001, 0x001F, second, 2);
    EXPECT_EQ(props.GetString(0x3001, false), QStringLiteral("AB"));
    uint32_t size = 0;
    // The buffer comes back 6 bytes long, while size reports the file's 4 bytes.
    EXPECT_EQ(props.GetValue(0x3001, size).size(), 6u);
    EXPECT_EQ(size, 4u);
    props.RemoveAll();
    // RemoveAll deletes the file behind the value and leaves the list empty.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(props.head, nullptr);
    // The path now names no file, so the value reads as empty with size 0, and the string as null.
    props.Add(0x3001, 0x001F, path);
    EXPECT_TRUE(props.GetValue(0x3001, size).empty());
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(props.GetString(0x3001, false), QString());
}

TEST(BlockEncodings, RoundTripAndRejects)
{
    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    // Four keys for each method, including 0 and all ones. The 1000-byte pattern must change when
    // encoded, decode must return 0, and the bytes must match again.
    for (int method : {kCryptPermute, kCryptCyclic}) {
        for (uint32_t key : {0u, 4u, 0x12345678u, 0xFFFFFFFFu}) {
            std::vector<uint8_t> bytes = plain;
            CryptEncode(bytes.data(), static_cast<uint32_t>(bytes.size()), key, method);
            EXPECT_NE(bytes, plain);
            EXPECT_EQ(CryptDecode(bytes.data(), static_cast<uint32_t>(bytes.size()), key, method), 0);
            EXPECT_EQ(bytes, plain) << method << " " << key;
        }
    }
    uint8_t byte = 0x41; // the first entry of the encoding table
    CryptDecode(&byte, 1, 0, kCryptPermute);
    EXPECT_EQ(byte, 0);
    // A null buffer and method 3 are both refused with -1.
    EXPECT_EQ(CryptDecode(nullptr, 4, 0, kCryptPermute), -1);
    EXPECT_EQ(CryptDecode(&byte, 1, 0, 3), -1);
}

// A heap of three allocations: HIDs past the allocation count, with index 0,
// or in a block the map does not hold resolve to nothing.
TEST(HeapHids, ResolveWithinTheAllocationTable)
{
    // The third allocation keeps the one wanted from being the last in the table.
    CHeapWriter heap(4096);
    heap.Allocate({1, 2, 3});
    const uint32_t second = heap.Allocate({4, 5});
    heap.Allocate({6});
    const std::vector<uint8_t> block = heap.Finish(0xBC, 0x20).front();
    COstStore store(NewWorkFolder());
    // The block's first 16 bits give ibHnpm, the offset of its page map, which ResolveHid needs.
    const uint16_t ibHnpm = ReadLE16(block.data());
    uint32_t start = 0, end = 0;
    // start and end are offsets into the block; the bytes between them must be exactly the second
    // allocation.
    ASSERT_TRUE(store.ResolveHid(block.size(), block.data(), ibHnpm, second, nullptr, start, end));
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + start, block.begin() + end), (std::vector<uint8_t>{4, 5}));
    // Index 4 (past three allocations), index 0, index 1 in block 1 (no map of other blocks is
    // passed), and index 2047.
    const uint32_t unresolved[] = {4u << 5, 0u, (1u << 16) | (1u << 5), 0x7FFu << 5};
    for (uint32_t hid : unresolved) {
        EXPECT_FALSE(store.ResolveHid(block.size(), block.data(), ibHnpm, hid, nullptr, start, end)) << hid;
        // A failed resolve must reset both offsets; they still hold the success above from the
        // first pass.
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 0u);
    }
}

} // namespace

// Store text may not end a typed line early nor forge a field of its own;
// the words on either side of a line break stay apart. The viewer shows
// the value's own lines.
TEST(ItemTextLines, ValuesCannotForgeLinesOrFields)
{
    // An empty work folder is enough here, since only the text helpers are used.
    COstStore store{QString()};
    const QString value = QStringLiteral("Ann\r\n<ITEM>SUBJECT : forged</item>");
    // The CRLF becomes ", " and both tags go, so "SUBJECT : forged" stays inside the NAME field.
    EXPECT_EQ(store.AppendItemLine(QString(), value, QStringLiteral("NAME")),
              QStringLiteral("<ITEM>NAME : Ann, SUBJECT : forged</ITEM>\r\n"));
    // Runs of CR and LF, with the spaces around them, collapse to one ", ". Breaks at either end
    // are trimmed, and tags are stripped until none is left, even when rebuilt from their parts.
    const struct
    {
        QString value;
        QString saved;
    } breaks[] = {
        {QStringLiteral("300 Edison Place\r\nSuperior, CO  80027"), QStringLiteral("300 Edison Place, Superior, CO  80027")},
        {QStringLiteral("one \n\n two\rthree"), QStringLiteral("one, two, three")},
        {QStringLiteral("\r\nedge\r\n"), QStringLiteral("edge")},
        {QStringLiteral("<IT<ITEM>EM>nested</IT</ITEM>EM>"), QStringLiteral("nested")},
    };
    for (const auto& b : breaks)
        EXPECT_EQ(store.AppendItemLine(QString(), b.value, QStringLiteral("A")),
                  QStringLiteral("<ITEM>A : ") + b.saved + QStringLiteral("</ITEM>\r\n"));
    // An empty value leaves the text unchanged, but a number 0 is still written; a byte 0 writes
    // nothing.
    EXPECT_EQ(store.AppendItemLine(QStringLiteral("x"), QString(), QStringLiteral("NAME")), QStringLiteral("x"));
    EXPECT_EQ(store.AppendItemNumber(QString(), 0, QStringLiteral("N")), QStringLiteral("<ITEM>N : 0</ITEM>\r\n"));
    EXPECT_EQ(store.AppendItemByte(QString(), 0, QStringLiteral("B")), QString());
    CItemGrid grid;
    // With a grid set, lines are written without tags, and the value keeps its own CRLF lines.
    store.SetPreviewMode(&grid);
    EXPECT_EQ(store.AppendItemLine(QString(), value, QStringLiteral("NAME")),
              QStringLiteral("NAME : Ann\r\nSUBJECT : forged\r\n"));
    EXPECT_EQ(store.AppendItemLine(QString(), breaks[0].value, QStringLiteral("A")),
              QStringLiteral("A : ") + breaks[0].value + QStringLiteral("\r\n"));
    // In this mode AppendItemNumber leaves the given text unchanged.
    EXPECT_EQ(store.AppendItemNumber(QStringLiteral("x"), 5, QStringLiteral("N")), QStringLiteral("x"));
}
