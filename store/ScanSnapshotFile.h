#pragma once
// The scan snapshot file: the result of a finished scan, so that a store can
// be shown again without scanning. Little-endian, field by field:
//   0 "QSNP"; 4 source path and 524 work folder (260 UTF-16 units each,
//   zero-filled); 1044 source size; 1052 ANSI, 1060 4K pages, 1068 raw-only
//   (8 bytes each); 1076 the count and 32-byte records of the folder entries;
//   then the raw scan's block, folder and message entries; then the folder
//   table's rows.
// A snapshot is outside input: every count is checked against the bytes that
// are left before anything is read, and a short read makes it unusable.
#include <QString>
#include <cstdint>
#include <vector>

class CBinaryFile;

inline const char kSnapshotMagic[4] = {'Q', 'S', 'N', 'P'};
constexpr uint64_t kSnapshotPathUnits = 260;
constexpr uint64_t kSnapshotSourcePathOffset = 4;
constexpr uint64_t kSnapshotWorkFolderOffset = 524;
constexpr uint64_t kSnapshotSourceSizeOffset = 1044;
constexpr uint64_t kSnapshotAnsiOffset = 1052;
constexpr uint64_t kSnapshot4KOffset = 1060;
constexpr uint64_t kSnapshotSkipOffset = 1068;
constexpr uint64_t kSnapshotFolderCountOffset = 1076;
constexpr uint64_t kSnapshotFolderRecordSize = 32;
constexpr uint64_t kSnapshotBlockRecordSize = 24;
constexpr uint64_t kSnapshotNodeRecordSize = 40;
constexpr uint64_t kSnapshotRowFixedSize = 28;
constexpr int kSnapshotMaxStringUnits = 32767;

inline const QString kSnapshotOpenErrorText = QStringLiteral("Unable to open file");
inline const QString kSnapshotMagicErrorText = QStringLiteral("invalid snapshot file");
inline const QString kSnapshotDamagedText =
    QStringLiteral("The snapshot file is damaged or incomplete and cannot be used.");
inline const QString kSnapshotSourceChangedText =
    QStringLiteral("The file %1 has changed since the snapshot was saved; the snapshot cannot be used.");
inline const QString kSnapshotWriteErrorText = QStringLiteral("Error while saving snapshot to %1.");
inline const QString kSnapshotPathTooLongText =
    QStringLiteral("The snapshot cannot be saved: the path %1 is longer than a snapshot can hold (259 characters).");

struct CScanSnapshotHeader
{
    QString sourcePath;
    // Kept only to be shown; a reload never uses it (the snapshot is outside
    // input and must not decide which folder the program creates or deletes).
    QString storedWorkFolder;
    uint64_t sourceSize = 0;
    int ansi = 0;
    bool pages4K = false;
    bool skipTreeWalk = false;
};

// Reads and checks the header: "Unable to open file", "invalid snapshot
// file", "File <path> not found", a damaged or a changed-source text.
bool ReadSnapshotHeader(const QString& path, CScanSnapshotHeader& header, QString& errorText);

// Buffered sequential writing: the raw scan's lists may hold millions of
// entries. Every call says whether all bytes reached the file.
class CSnapshotWriter
{
public:
    explicit CSnapshotWriter(CBinaryFile& file) : m_file(file) {}
    bool Write(const void* data, uint64_t length);
    bool WriteValue(uint64_t value);
    // A fixed path field of 260 units; false when text does not fit with its
    // terminating zero unit.
    bool WritePath(const QString& text);
    // The text cut to the longest string the format holds.
    bool WriteString(const QString& text);
    bool Flush();

private:
    CBinaryFile& m_file;
    std::vector<uint8_t> m_buffer;
    bool m_failed = false;
};

// Buffered sequential reading bounded by the bytes left in the file: a read
// that the rest of the file cannot satisfy fails instead of repeating old
// values.
class CSnapshotReader
{
public:
    CSnapshotReader(CBinaryFile& file, uint64_t bytesLeft) : m_file(file), m_left(bytesLeft) {}
    bool Read(void* out, uint64_t length);
    bool Skip(uint64_t length);
    bool ReadValue(uint64_t& value);
    bool ReadString(QString& text);
    // A count of records of recordSize that must fit in the bytes left.
    bool ReadCount(uint64_t recordSize, uint64_t& count);
    uint64_t BytesLeft() const { return m_left; }

private:
    bool Fill();

    CBinaryFile& m_file;
    uint64_t m_left;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
};
