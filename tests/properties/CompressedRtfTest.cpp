/*
 * Checks how compressed RTF streams are decoded and how message body values are written to files
 * and read as bytes. Hex turns streams given as hex text into bytes. Those bytes go to
 * DecompressRtfBytes, which fills a buffer and reports the CRC, or to DecompressRtf, which writes
 * a file. Property lists are filled with AddValue, Add (a temp-file path) or AddHeld (bytes in
 * memory) and fed to SaveValueToFile, WriteItemBodyFiles, ReadItemBodyBytes and the other value
 * readers, and the file and byte routes must agree. Each test that writes to disk starts from an
 * emptied work folder.
 */
#include "properties/CompressedRtf.h"
#include "properties/ItemBodyFiles.h"
#include "properties/PropDumpFile.h"
#include "properties/PropertyValueText.h"
#include "properties/PropertyValueFiles.h"
#include "platform/WorkFolders.h"
#include "store/NamedPropMap.h"
#include "store/PropertyList.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {

// Splits on spaces and parses each word as base 16; runs of spaces give empty words, which are
// skipped, and a word that is not hex parses as 0.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> bytes;
    for (const QByteArray& word : QByteArray(text).split(' '))
        if (!word.isEmpty())
            bytes.push_back(static_cast<uint8_t>(word.toUInt(nullptr, 16)));
    return bytes;
}

// The two worked streams of the compressed-RTF format: one plain, one whose
// reference copies bytes it has just written.
const char* const kSimpleStream =
    "2d 00 00 00 2b 00 00 00 4c 5a 46 75 f1 c5 c7 a7 03 00 0a 00 72 63 70 67 31 32 35 42 32 0a f3 20 68 "
    "65 6c 09 00 20 62 77 05 b0 6c 64 7d 0a 80 0f a0";
// The expected decoding of kSimpleStream; it ends in CR LF, which must reach files unchanged.
const char* const kSimpleRtf = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
const char* const kOverlapStream =
    "1a 00 00 00 1c 00 00 00 4c 5a 46 75 e2 d4 4b 51 41 00 04 20 57 58 59 5a 0d 6e 7d 01 0e b0";
const char* const kOverlapRtf = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as a marker text, so a missing file fails any comparison
    // with real body bytes or with empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString WorkFolder()
{
    // One fixed folder under the user temp folder, deleted and recreated on each call, so each
    // test sees only the files it writes.
    const QString folder = GetUserTempFolder() + QStringLiteral("rtf-test/");
    DeleteFolderTree(folder);
    CreateFolderPath(folder);
    return folder;
}

} // namespace

TEST(CompressedRtf, DecodesTheWorkedStreamsWithTheirCrc)
{
    // Both worked streams must decode exactly and report a matching CRC.
    for (const auto& [stream, rtf] : {std::pair{kSimpleStream, kSimpleRtf}, std::pair{kOverlapStream, kOverlapRtf}}) {
        const std::vector<uint8_t> bytes = Hex(stream);
        QByteArray out;
        bool crcOk = false;
        ASSERT_TRUE(DecompressRtfBytes(bytes.data(), bytes.size(), out, &crcOk));
        EXPECT_EQ(out, QByteArray(rtf));
        EXPECT_TRUE(crcOk);
    }
}

TEST(CompressedRtf, FileHoldsTheBytesAsDecodedWithoutLineEndChanges)
{
    const QString folder = WorkFolder();
    const std::vector<uint8_t> bytes = Hex(kSimpleStream);
    const QString path = folder + QStringLiteral("body.Rtf");
    // The .Rtf file receives the decoded bytes as they are, CR LF included.
    ASSERT_TRUE(DecompressRtf(bytes.data(), bytes.size(), path));
    EXPECT_EQ(ReadAll(path), QByteArray(kSimpleRtf));
    // The call replaces what was there rather than appending to it.
    ASSERT_TRUE(DecompressRtf(bytes.data(), bytes.size(), path));
    EXPECT_EQ(ReadAll(path), QByteArray(kSimpleRtf));
    // A link planted at the name is replaced, not written through.
    const QString victim = folder + QStringLiteral("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // The real file is removed first so that the link can take its name.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(DecompressRtf(bytes.data(), bytes.size(), path));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(ReadAll(path), QByteArray(kSimpleRtf));
    // The link's target still holds its four bytes, so nothing was written through the link.
    EXPECT_EQ(ReadAll(victim), QByteArray("keep"));
}

TEST(CompressedRtf, DamagedStreamsGiveWhatDecodesAndReportTheCrc)
{
    const std::vector<uint8_t> good = Hex(kSimpleStream);
    std::vector<uint8_t> badCrc = good;
    // Flipping byte 12 leaves decoding intact, since the case below expects the full text, but the
    // CRC check must fail.
    badCrc[12] ^= 0xFF;
    std::vector<uint8_t> flipped = good;
    flipped[30] ^= 0x01;  // a literal inside the data
    // The first 30 bytes of the stream, so the data stops partway through.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
    // "MELA": stored as is, RAWSIZE bytes, a line feed left alone; cut short it gives what is there.
    const std::vector<uint8_t> plain = {8, 0, 0, 0, 4, 0, 0, 0, 'M', 'E', 'L', 'A', 0, 0, 0, 0, '{', '\n', '}', 'x'};
    // 18 of the 20 bytes: the 16 header bytes plus '{' and '\n'.
    const std::vector<uint8_t> plainCut(plain.begin(), plain.begin() + 18);

    // A null rtf means the output is not compared; only the call's success and its CRC report are
    // checked.
    struct Case { const char* name; std::vector<uint8_t> bytes; QByteArray rtf; bool crcOk; };
    const Case cases[] = {
        {"bad crc", badCrc, kSimpleRtf, false},
        {"flipped byte", flipped, {}, false},
        {"cut stream", cut, {}, false},
        {"mela", plain, QByteArray("{\n}x"), true},
        {"mela cut", plainCut, QByteArray("{\n"), true},
    };
    for (const Case& c : cases) {
        QByteArray out;
        // Starts at the opposite of the expected value, so a call that never writes crcOk fails
        // the check.
        bool crcOk = !c.crcOk;
        // Every damaged stream still returns true here, and the CRC flag carries the damage.
        ASSERT_TRUE(DecompressRtfBytes(c.bytes.data(), c.bytes.size(), out, &crcOk)) << c.name;
        EXPECT_EQ(crcOk, c.crcOk) << c.name;
        if (!c.rtf.isNull()) {
            EXPECT_EQ(out, c.rtf) << c.name;
        }
    }
    // A cut stream still yields its start.
    QByteArray out;
    // Called without the CRC argument, which the call must accept.
    DecompressRtfBytes(cut.data(), cut.size(), out);
    // Only the first 20 output bytes are compared, because how a cut stream ends is not pinned
    // down.
    EXPECT_TRUE(QByteArray(kSimpleRtf).startsWith(out.left(20))) << out.constData();
    EXPECT_FALSE(out.isEmpty());
}

TEST(CompressedRtf, UnusableStreamsFailAndLeaveNoFile)
{
    const QString folder = WorkFolder();
    std::vector<uint8_t> otherType = Hex(kSimpleStream);
    // Byte 8 starts the type tag, which is where 'MELA' sits in the plain case, so the stream no
    // longer names a known type.
    otherType[8] = 'X';
    std::vector<uint8_t> tooShort = Hex(kSimpleStream);
    // 15 bytes, one short of the 16-byte header.
    tooShort.resize(15);
    for (const auto& bytes : {otherType, tooShort, std::vector<uint8_t>{}}) {
        const QString path = folder + QStringLiteral("x.Rtf");
        EXPECT_FALSE(DecompressRtf(bytes.data(), bytes.size(), path));
        // A failed decode must not leave even an empty file at the path.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(PropertyValueFiles, SavesValuesFromMemoryAndLeavesTempFilesInPlace)
{
    const QString folder = WorkFolder();
    const QString tempValue = folder + QStringLiteral("value.Bin");
    {
        QFile file(tempValue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ansi body held in a subnode");
    }
    CPropertyList props;
    // h, i and a line feed in UTF-16LE, 6 bytes in all.
    const QByteArray unicode = QByteArray("h\0i\0\n\0", 6);
    props.AddValue(0x1000, kPtypString, reinterpret_cast<const uint8_t*>(unicode.constData()), 6);
    // Add records a value held in the file at tempValue instead of in memory.
    props.Add(0x1013, 0x0102, tempValue);

    // Both outputs start with values that the call must overwrite.
    uint64_t size = 99;
    bool utf16 = false;
    const QString bodyPath = folder + QStringLiteral("body.txt");
    // An in-memory value is written to the requested path; size gives its 6 bytes, and kPtypString
    // marks it as UTF-16.
    EXPECT_EQ(SaveValueToFile(props, bodyPath, 0x1000, size, utf16), bodyPath);
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(utf16);
    EXPECT_EQ(ReadAll(bodyPath), unicode);

    // A temp-file value is not copied: its own path comes back, size is its 27 bytes of 8-bit
    // text, and h.html is never created.
    EXPECT_EQ(SaveValueToFile(props, folder + QStringLiteral("h.html"), 0x1013, size, utf16), tempValue);
    EXPECT_EQ(size, 27u);
    EXPECT_FALSE(utf16);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("h.html")));

    // A property that is absent gives an empty path and a size of zero.
    EXPECT_TRUE(SaveValueToFile(props, folder + QStringLiteral("n.txt"), 0x0037, size, utf16).isEmpty());
    EXPECT_EQ(size, 0u);
    // The RTF body must be binary.
    EXPECT_FALSE(SaveRtfBody(props, 0x1000, folder + QStringLiteral("r.Rtf")));
}

TEST(ItemBodyFiles, PicksTheLargestTextAndWritesHtmlAndRtf)
{
    const QString folder = WorkFolder();
    const std::vector<uint8_t> rtf = Hex(kSimpleStream);
    CPropertyList props;
    // Three text candidates: 0x6619 and 0x1000 have 4 bytes each, and 0x0002 has 3.
    props.AddValue(0x6619, kPtypString8, reinterpret_cast<const uint8_t*>("aaaa"), 4);
    props.AddValue(0x1000, kPtypString8, reinterpret_cast<const uint8_t*>("body"), 4);
    props.AddValue(0x0002, kPtypString8, reinterpret_cast<const uint8_t*>("two"), 3);
    props.AddValue(0x1013, 0x0102, reinterpret_cast<const uint8_t*>("<p>x</p>"), 8);
    props.AddValue(kPropRtfCompressed, 0x0102, rtf.data(), static_cast<uint32_t>(rtf.size()));

    // File names are chosen inside folder; only their extensions are checked, not the full names.
    const CItemBodyFiles files = WriteItemBodyFiles(props, folder);
    ASSERT_TRUE(files.strTextFile.startsWith(folder));
    // The shorter candidate loses; on equal sizes PR_BODY wins.
    EXPECT_EQ(ReadAll(files.strTextFile), QByteArray("body"));
    EXPECT_TRUE(files.strTextFile.endsWith(QLatin1String(".txt")));
    EXPECT_EQ(ReadAll(files.strHtmlFile), QByteArray("<p>x</p>"));
    EXPECT_TRUE(files.strRtfFile.endsWith(QLatin1String(".Rtf")));
    EXPECT_EQ(ReadAll(files.strRtfFile), QByteArray(kSimpleRtf));
    // The RTF comes from kSimpleStream, so its CRC passes, and the chosen text is 8-bit.
    EXPECT_TRUE(files.bRtfCrcOk);
    EXPECT_FALSE(files.bTextUtf16);

    CPropertyList empty;
    // An empty list writes no files and leaves all three paths empty.
    const CItemBodyFiles none = WriteItemBodyFiles(empty, folder);
    EXPECT_TRUE(none.strTextFile.isEmpty());
    EXPECT_TRUE(none.strHtmlFile.isEmpty());
    EXPECT_TRUE(none.strRtfFile.isEmpty());
}

// A save run hands the composer the bodies as bytes: each must be the one,
// with the bytes, that the files would have given, whatever mix of
// candidates, sizes and temp-file values the item holds.
TEST(ItemBodyFiles, BytesAreWhatTheFilesHold)
{
    const QString folder = WorkFolder();
    const QString tempValue = folder + QStringLiteral("value.Bin");
    const std::vector<uint8_t> rtf = Hex(kSimpleStream);
    const QByteArray unicode = QByteArray("h\0i\0\n\0", 6);
    struct Value
    {
        uint16_t id;
        uint16_t type;
        QByteArray bytes;  // empty: the temp file
    };
    struct Case
    {
        const char* name;
        std::vector<Value> values;
    };
    // The cases mix equal and unequal candidate sizes, UTF-16 text, and temp-file values standing
    // in for text or HTML.
    const Case cases[] = {
        {"none", {}},
        {"equal sizes", {{0x6619, kPtypString8, "aaaa"}, {0x1000, kPtypString8, "body"}, {0x0002, kPtypString8, "two"}}},
        {"longest first", {{0x6619, kPtypString8, "a longer one"}, {0x1000, kPtypString8, "body"}}},
        {"unicode text, html", {{0x1000, kPtypString, unicode}, {0x1013, 0x0102, "<p>x</p>"}}},
        {"temp-file text", {{0x1000, kPtypString8, "body"}, {0x0002, kPtypString8, {}}}},
        {"temp-file html, rtf",
         {{0x1013, 0x0102, {}},
          {kPropRtfCompressed, 0x0102, QByteArray(reinterpret_cast<const char*>(rtf.data()), qsizetype(rtf.size()))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The list removes its temp files when it goes.
            QFile file(tempValue);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("a longer body held in a temp file");
        }
        CPropertyList props;
        for (const Value& v : c.values) {
            // An empty bytes field means the shared temp file, which is rewritten before each
            // case.
            if (v.bytes.isEmpty())
                props.Add(v.id, v.type, tempValue);
            else
                props.AddValue(v.id, v.type, reinterpret_cast<const uint8_t*>(v.bytes.constData()),
                               static_cast<uint32_t>(v.bytes.size()));
        }
        const CItemBodyFiles files = WriteItemBodyFiles(props, folder);
        // true asks for the RTF body as well; the call with false below must leave RTF absent.
        const CItemBodyBytes bytes = ReadItemBodyBytes(props, true);
        for (const auto& [path, body] : {std::pair{files.strTextFile, &bytes.text},
                                          std::pair{files.strHtmlFile, &bytes.html},
                                          std::pair{files.strRtfFile, &bytes.rtf}}) {
            // A body is present exactly when the file route wrote a file for it, is readable
            // whenever present, and holds that file's bytes.
            EXPECT_EQ(body->present, !path.isEmpty());
            EXPECT_TRUE(body->readable || !body->present);
            EXPECT_EQ(body->bytes, path.isEmpty() ? QByteArray() : ReadAll(path));
        }
        // The UTF-16 flag must agree with the file route as well.
        EXPECT_EQ(bytes.text.utf16, files.bTextUtf16);
        EXPECT_FALSE(ReadItemBodyBytes(props, false).rtf.present);
    }
}

// A subnode value held in memory instead of its temp file reads the same
// through every reader of values: a reader that missed it would drop a body
// or a dump record only where a save run keeps values in memory.
TEST(HeldValues, ReadAsTheirTempFiles)
{
    const QString folder = WorkFolder();
    const std::vector<uint8_t> rtf = Hex(kSimpleStream);
    struct Case
    {
        const char* name;
        uint16_t id;
        uint16_t type;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"8-bit text", 0x1000, kPtypString8, "plain body\r\n"},
        {"unicode text", 0x1000, kPtypString, QByteArray("h\0i\0", 4)},
        {"html", 0x1013, 0x0102, "<p>x</p>"},
        {"compressed rtf", kPropRtfCompressed, 0x0102,
         QByteArray(reinterpret_cast<const char*>(rtf.data()), qsizetype(rtf.size()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes go to a temp file for inFile and into memory for held, so every reader
        // below must give equal results for the two.
        const QString tempValue = folder + QStringLiteral("value.Bin");
        {
            QFile file(tempValue);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        CPropertyList inFile;
        inFile.Add(c.id, c.type, tempValue);
        CPropertyList held;
        held.AddHeld(c.id, c.type, c.bytes);

        EXPECT_EQ(held.GetString(c.id, false), inFile.GetString(c.id, false));
        uint32_t heldSize = 0;
        uint32_t fileSize = 0;
        EXPECT_EQ(held.GetValue(c.id, heldSize), inFile.GetValue(c.id, fileSize));
        EXPECT_EQ(heldSize, fileSize);
        QByteArray heldBytes, fileBytes;
        bool heldUtf16 = false, fileUtf16 = false, heldReadable = false, fileReadable = false;
        EXPECT_TRUE(ReadValueBytes(held, c.id, heldBytes, heldUtf16, heldReadable));
        // The temp-file route is the reference, so a failure there stops the case.
        ASSERT_TRUE(ReadValueBytes(inFile, c.id, fileBytes, fileUtf16, fileReadable));
        EXPECT_EQ(heldBytes, fileBytes);
        EXPECT_EQ(heldUtf16, fileUtf16);
        EXPECT_EQ(heldReadable, fileReadable);
        QByteArray heldRtf, fileRtf;
        // For the cases that are not RTF, only agreement between the two is checked, whatever both
        // return.
        EXPECT_EQ(DecodeRtfBody(held, c.id, heldRtf), DecodeRtfBody(inFile, c.id, fileRtf));
        EXPECT_EQ(heldRtf, fileRtf);
        uint64_t size = 0;
        bool utf16 = false;
        // A held value has no temp file to hand back, so it must be written out; the returned path
        // is then read.
        const QString written = SaveValueToFile(held, folder + QStringLiteral("saved.Bin"), c.id, size, utf16);
        EXPECT_EQ(ReadAll(written), c.bytes);
        EXPECT_EQ(size, static_cast<uint64_t>(c.bytes.size()));
        // The hex dumps of the list heads must match, so the dump reads held bytes the same way it
        // reads the file.
        EXPECT_EQ(FormatHexDump(*held.head), FormatHexDump(*inFile.head));
        const CNamedPropMap names;
        // Both prop files use the same empty name map, so only the source of the value differs.
        WritePropFile(held, folder + QStringLiteral("held.tProp"), names);
        WritePropFile(inFile, folder + QStringLiteral("file.tProp"), names);
        EXPECT_EQ(ReadAll(folder + QStringLiteral("held.tProp")), ReadAll(folder + QStringLiteral("file.tProp")));
    }
}
