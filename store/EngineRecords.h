#pragma once
// The records the program and its conversion engine exchange, in their fixed
// byte layouts. Strings are UTF-16LE, ended by a NUL inside their field;
// whatever follows the NUL means nothing. The link builds them and the engine
// reads them, so both sides share this one description.
#include <QByteArray>
#include <QString>
#include <cstdint>

// To the engine.
constexpr uint32_t ENGINE_CMD_CLOSE = 16;
constexpr uint32_t ENGINE_CMD_OPEN_PST = 1124;
constexpr uint32_t ENGINE_CMD_SELECT_FOLDER = 1125;
constexpr uint32_t ENGINE_CMD_CONVERT = 1126;
// From the engine.
constexpr uint32_t ENGINE_READY = 1;
constexpr uint32_t ENGINE_ANSWER = 2;
constexpr uint32_t ENGINE_REPORT_SIZE = 3;
constexpr uint32_t ENGINE_REPORT_STRINGS = 4;

constexpr uint32_t kOpenPstRecordSize = 3042;
constexpr uint32_t kFolderRecordSize = 10004;
constexpr uint32_t kConvertRecordSize = 1204;
constexpr uint32_t kSizeReportSize = 8;
constexpr uint32_t kStringsReportSize = 1204;
constexpr uint32_t kAnswerSize = 4;
// The characters a path field of the conversion record holds, its NUL included.
constexpr uint32_t kConvertPathChars = 300;

// ConvertCode values of ENGINE_CMD_CONVERT.
constexpr int32_t kConvertText = 0;
constexpr int32_t kConvertRtf = 1;
constexpr int32_t kConvertPst = 3;
constexpr int32_t kConvertDoc = 4;
constexpr int32_t kConvertHtml = 5;
constexpr int32_t kConvertMsg = 9;
constexpr int32_t kConvertMht = 10;
constexpr int32_t kConvertEml = 1024;
// A PST item whose info file and property dump lie beside its EML in the
// source folder, not in the engine's info folder: each item has a folder of
// its own, so the program can send the next items before this one is done.
constexpr int32_t kConvertPstFromItemFolder = 1027;

// The item to convert, in the record's source folder, and the item's info
// file, in the engine's info folder (or beside the item).
inline const QString kEngineEmlName = QStringLiteral("EmlFile.Eml");
inline const QString kItemInfoName = QStringLiteral("11comtextjj.t");

// The one path the folder record sends with a trailing backslash.
inline const QString kAddressBookFolderPath = QStringLiteral("All AddressBook Contacts");

struct EngineOpenPstRecord
{
    QString outputFolder;  // 260 characters
    QString pstName;       // 260
    QString thirdText;     // 500
    QString fourthText;    // 500
    uint8_t flag = 0;
};

struct EngineFolderRecord
{
    QString folderPath;  // 5000
    int32_t folderKind = 1;
};

struct EngineConvertRecord
{
    QString sourceFolder;  // 300
    QString outputPath;    // 300
    int32_t convertCode = 0;
};

struct EngineStringsReport
{
    QString first;   // 300 characters at byte 0
    QString second;  // 300 characters at byte 600
};

// Building fails, with a text naming the field, when a string does not fit
// its field with its terminator: a path is never cut short.
bool BuildOpenPstRecord(const EngineOpenPstRecord& in, QByteArray& record, QString& error);
bool BuildFolderRecord(const EngineFolderRecord& in, QByteArray& record, QString& error);
bool BuildConvertRecord(const EngineConvertRecord& in, QByteArray& record, QString& error);
// The reason of the strings report with which the engine names each PST file
// it has created (the first string is the file's path).
inline const QString kPstCreatedText = QStringLiteral("PST file created");
// The reason of the strings report with which the store tells its save run
// that the engine could not finish the PST file it was writing (a split
// closes one file and starts the next while the run goes on).
inline const QString kPstUnfinishedText = QStringLiteral("PST file not finished");
// The reason of the strings report with which the engine names the file it
// wrote a conversion's output to when the output name it was given was
// taken meanwhile: the next free one of its numbers (the first string).
inline const QString kOutputNamedText = QStringLiteral("Output written under the next free name");
QByteArray BuildStringsReport(const QString& first, const QString& second);
QByteArray BuildSizeReport(int64_t size);
QByteArray BuildAnswer(uint32_t value);

// Reading checks the record's exact size; a string field without its NUL
// ends at the field's end.
bool ParseOpenPstRecord(const QByteArray& record, EngineOpenPstRecord& out);
bool ParseFolderRecord(const QByteArray& record, EngineFolderRecord& out);
bool ParseConvertRecord(const QByteArray& record, EngineConvertRecord& out);
bool ParseStringsReport(const QByteArray& record, EngineStringsReport& out);
bool ParseSizeReport(const QByteArray& record, int64_t& size);
bool ParseAnswer(const QByteArray& record, uint32_t& value);
