/*
 * Packs the program's requests to the conversion engine, and the engine's reports, into fixed-size
 * zero-filled byte records, and reads them back. Each Build function allocates the record at its
 * size, writes its strings through PutString at the offsets in the StringField table below, then
 * writes its numbers little-endian. Each Parse function first checks the exact size, so every
 * GetString and GetLE32 read stays inside the record. Reports go through PutStringCut and cannot
 * fail, while commands refuse a string that would not fit.
 */
#include "store/EngineRecords.h"

#include "platform/LittleEndian.h"

#include <cstring>

namespace {

// A string slot of a record: its byte offset and its capacity in UTF-16 units, NUL included, so it
// spans 2 * chars bytes. The name is used only in the error text.
struct StringField
{
    uint32_t offset;
    uint32_t chars;
    const char* name;
};

// The open fields lie back to back: 260 units at 0 end at byte 520, 260 at 520 end at 1040, 500 at
// 1040 end at 2040, and 500 at 2040 end at 3040, leaving the flag byte at 3040 of the 3042.
constexpr StringField kOpenOutputFolder{0, 260, "output folder"};
constexpr StringField kOpenPstName{520, 260, "PST file name"};
constexpr StringField kOpenThirdText{1040, 500, "third text"};
constexpr StringField kOpenFourthText{2040, 500, "fourth text"};
constexpr uint32_t kOpenFlagOffset = 3040;
// 5000 units of path fill 10000 bytes, then the 4-byte kind sits at 10000, giving the 10004-byte
// folder record.
constexpr StringField kFolderPath{0, 5000, "folder path"};
constexpr uint32_t kFolderKindOffset = 10000;
// Both 300-unit paths take 600 bytes each, so the code sits at 1200 and the record is 1204 bytes.
constexpr StringField kConvertSource{0, kConvertPathChars, "source folder"};
constexpr StringField kConvertOutput{600, kConvertPathChars, "output path"};
constexpr uint32_t kConvertCodeOffset = 1200;
// The strings report uses the same offsets as the conversion record, and the builder leaves its
// last four bytes zero.
constexpr StringField kReportFirst{0, 300, "first text"};
constexpr StringField kReportSecond{600, 300, "second text"};

bool PutString(QByteArray& record, const StringField& field, const QString& text, QString& error)
{
    // Length counts UTF-16 code units, and a length equal to chars is refused because the NUL
    // needs the last slot. With 260, a 259-unit string fits, while a 260-unit one fails with
    // "longer than 259 characters".
    if (static_cast<uint64_t>(text.size()) >= field.chars) {
        error = QStringLiteral("The %1 is longer than %2 characters")
                    .arg(QLatin1String(field.name))
                    .arg(field.chars - 1);
        return false;
    }
    // Each unit is written low byte first, and the two-byte terminator is written explicitly after
    // the text.
    char* out = record.data() + field.offset;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[2 * i] = static_cast<char>(c & 0xFF);
        out[2 * i + 1] = static_cast<char>(c >> 8);
    }
    out[2 * text.size()] = 0;
    out[2 * text.size() + 1] = 0;
    return true;
}

// Cut the longest strings of a report instead of refusing it: a report only
// tells the user what happened, and half a name is better than none.
void PutStringCut(QByteArray& record, const StringField& field, const QString& text)
{
    QString error;
    // text.left(chars - 1) always fits, so the failure branch is never taken and the error text is
    // dropped.
    PutString(record, field, text.left(field.chars - 1), error);
}

QString GetString(const QByteArray& record, const StringField& field)
{
    // Reads at most chars units. Every caller has checked the record's size first, which keeps
    // these reads inside the buffer.
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData()) + field.offset;
    QString text;
    for (uint32_t i = 0; i < field.chars; ++i) {
        const char16_t c = ReadLE16(bytes + 2 * i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// Writes value low byte first; for example, 1126 becomes 66 04 00 00.
void PutLE32(QByteArray& record, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLE32(const QByteArray& record, uint32_t offset)
{
    return ReadLE32(reinterpret_cast<const uint8_t*>(record.constData()) + offset);
}

} // namespace

bool BuildOpenPstRecord(const EngineOpenPstRecord& in, QByteArray& record, QString& error)
{
    record = QByteArray(kOpenPstRecordSize, 0);
    // The || chain stops at the first field that does not fit, so error names that field and the
    // record is left partly written.
    if (!PutString(record, kOpenOutputFolder, in.outputFolder, error)
        || !PutString(record, kOpenPstName, in.pstName, error)
        || !PutString(record, kOpenThirdText, in.thirdText, error)
        || !PutString(record, kOpenFourthText, in.fourthText, error))
        return false;
    record[kOpenFlagOffset] = static_cast<char>(in.flag);
    return true;
}

bool BuildFolderRecord(const EngineFolderRecord& in, QByteArray& record, QString& error)
{
    record = QByteArray(kFolderRecordSize, 0);
    // Only the exact name gets the backslash; the engine takes the path as
    // a plain folder name then.
    const QString path = in.folderPath == kAddressBookFolderPath ? in.folderPath + QLatin1Char('\\')
                                                                 : in.folderPath;
    // The appended backslash counts against the 5000-unit limit.
    if (!PutString(record, kFolderPath, path, error))
        return false;
    // A negative kind is stored as its two's-complement bits, which ParseFolderRecord casts back,
    // so -1 round-trips as FF FF FF FF.
    PutLE32(record, kFolderKindOffset, static_cast<uint32_t>(in.folderKind));
    return true;
}

bool BuildConvertRecord(const EngineConvertRecord& in, QByteArray& record, QString& error)
{
    record = QByteArray(kConvertRecordSize, 0);
    if (!PutString(record, kConvertSource, in.sourceFolder, error)
        || !PutString(record, kConvertOutput, in.outputPath, error))
        return false;
    PutLE32(record, kConvertCodeOffset, static_cast<uint32_t>(in.convertCode));
    return true;
}

QByteArray BuildStringsReport(const QString& first, const QString& second)
{
    QByteArray record(kStringsReportSize, 0);
    PutStringCut(record, kReportFirst, first);
    PutStringCut(record, kReportSecond, second);
    return record;
}

QByteArray BuildSizeReport(int64_t size)
{
    QByteArray record(kSizeReportSize, 0);
    // Split into two 32-bit halves, low half first: 0x100000002 becomes 02 00 00 00 01 00 00 00. A
    // negative size keeps its bits, which ParseSizeReport reassembles.
    const auto value = static_cast<uint64_t>(size);
    PutLE32(record, 0, static_cast<uint32_t>(value & 0xFFFFFFFFu));
    PutLE32(record, 4, static_cast<uint32_t>(value >> 32));
    return record;
}

QByteArray BuildAnswer(uint32_t value)
{
    QByteArray record(kAnswerSize, 0);
    PutLE32(record, 0, value);
    return record;
}

bool ParseOpenPstRecord(const QByteArray& record, EngineOpenPstRecord& out)
{
    // A shorter or longer record is rejected before any field is read, leaving out untouched.
    if (record.size() != kOpenPstRecordSize)
        return false;
    out.outputFolder = GetString(record, kOpenOutputFolder);
    out.pstName = GetString(record, kOpenPstName);
    out.thirdText = GetString(record, kOpenThirdText);
    out.fourthText = GetString(record, kOpenFourthText);
    out.flag = static_cast<uint8_t>(record[kOpenFlagOffset]);
    return true;
}

bool ParseFolderRecord(const QByteArray& record, EngineFolderRecord& out)
{
    if (record.size() != kFolderRecordSize)
        return false;
    out.folderPath = GetString(record, kFolderPath);
    out.folderKind = static_cast<int32_t>(GetLE32(record, kFolderKindOffset));
    return true;
}

bool ParseConvertRecord(const QByteArray& record, EngineConvertRecord& out)
{
    if (record.size() != kConvertRecordSize)
        return false;
    out.sourceFolder = GetString(record, kConvertSource);
    out.outputPath = GetString(record, kConvertOutput);
    out.convertCode = static_cast<int32_t>(GetLE32(record, kConvertCodeOffset));
    return true;
}

bool ParseStringsReport(const QByteArray& record, EngineStringsReport& out)
{
    if (record.size() != kStringsReportSize)
        return false;
    out.first = GetString(record, kReportFirst);
    out.second = GetString(record, kReportSecond);
    return true;
}

bool ParseSizeReport(const QByteArray& record, int64_t& size)
{
    if (record.size() != kSizeReportSize)
        return false;
    size = static_cast<int64_t>(static_cast<uint64_t>(GetLE32(record, 0))
                                | (static_cast<uint64_t>(GetLE32(record, 4)) << 32));
    return true;
}

bool ParseAnswer(const QByteArray& record, uint32_t& value)
{
    if (record.size() != kAnswerSize)
        return false;
    value = GetLE32(record, 0);
    return true;
}
