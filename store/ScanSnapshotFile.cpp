/*
 * Reads and writes the scan snapshot file. ReadSnapshotHeader reads the fixed header up to the
 * folder count and decodes it. It accepts the header only when the magic matches, the source file
 * exists and the source's size equals the stored size. CSnapshotWriter collects bytes and writes
 * them in batches of at least 64 KiB; once a write fails, every later call returns false, and the
 * caller must call Flush at the end so that the last partial batch reaches the file.
 * CSnapshotReader serves reads from its own buffer and counts down the bytes left, so that no read
 * or skip passes the limit the caller gave.
 */
#include "store/ScanSnapshotFile.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"
#include "platform/ReadOnlyFile.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kSnapshotBufferBytes = 65536;

// Stops at the first zero unit; a field with no zero unit yields all 260 units.
QString PathField(const uint8_t* field)
{
    QString text;
    for (uint64_t i = 0; i < kSnapshotPathUnits; ++i) {
        const char16_t unit = ReadLE16(field + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

bool ReadSnapshotHeader(const QString& path, CScanSnapshotHeader& header, QString& errorText)
{
    CBinaryFile file;
    if (!file.OpenRead(path)) {
        errorText = kSnapshotOpenErrorText;
        return false;
    }
    // Only the fixed header is read here; the folder entries start at this offset.
    std::vector<uint8_t> bytes(kSnapshotFolderCountOffset, 0);
    if (!file.ReadExact(bytes.data(), bytes.size())) {
        // When the magic is right but the header is short, the file is truncated, so it is
        // reported as damaged rather than as not being a snapshot.
        errorText = std::memcmp(bytes.data(), kSnapshotMagic, 4) == 0 ? kSnapshotDamagedText : kSnapshotMagicErrorText;
        return false;
    }
    const uint8_t* h = bytes.data();
    header.sourcePath = PathField(h + kSnapshotSourcePathOffset);
    header.storedWorkFolder = PathField(h + kSnapshotWorkFolderOffset);
    header.sourceSize = ReadLE64(h + kSnapshotSourceSizeOffset);
    header.ansi = static_cast<int>(ReadLE32(h + kSnapshotAnsiOffset));
    header.pages4K = ReadLE32(h + kSnapshot4KOffset) != 0;
    header.skipTreeWalk = ReadLE32(h + kSnapshotSkipOffset) != 0;
    if (std::memcmp(h, kSnapshotMagic, 4) != 0) {
        errorText = kSnapshotMagicErrorText;
        return false;
    }
    if (!IsRegularFile(header.sourcePath)) {
        errorText = QStringLiteral("File ") + header.sourcePath + QStringLiteral(" not found");
        return false;
    }
    // An equal size is the only sign that the source is unchanged; any growth or shrink rejects
    // the snapshot.
    if (static_cast<uint64_t>(QFileInfo(header.sourcePath).size()) != header.sourceSize) {
        errorText = kSnapshotSourceChangedText.arg(header.sourcePath);
        return false;
    }
    return true;
}

bool CSnapshotWriter::Write(const void* data, uint64_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    // One large call may push the buffer well past 64 KiB; it is still written whole by Flush.
    if (m_buffer.size() >= kSnapshotBufferBytes)
        return Flush();
    return !m_failed;
}

bool CSnapshotWriter::Flush()
{
    // The buffer is cleared even after a failure so that it stops growing, while m_failed stays
    // set.
    if (!m_failed && !m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

bool CSnapshotWriter::WriteValue(uint64_t value)
{
    uint8_t bytes[8];
    WriteLE64(bytes, value);
    return Write(bytes, sizeof bytes);
}

bool CSnapshotWriter::WritePath(const QString& text)
{
    // Room must remain for the terminating zero unit: 259 units fit, 260 do not.
    if (static_cast<uint64_t>(text.size()) >= kSnapshotPathUnits)
        return false;
    std::vector<uint8_t> field(2 * kSnapshotPathUnits, 0);
    for (qsizetype i = 0; i < text.size(); ++i)
        WriteLE16(field.data() + 2 * i, text.at(i).unicode());
    return Write(field.data(), field.size());
}

bool CSnapshotWriter::WriteString(const QString& text)
{
    // Capped at 32767 units, so the byte length of 65534 fits the 16-bit prefix.
    const QString kept = text.left(kSnapshotMaxStringUnits);
    std::vector<uint8_t> bytes(2 + 2 * static_cast<size_t>(kept.size()));
    WriteLE16(bytes.data(), static_cast<uint16_t>(2 * kept.size()));
    for (qsizetype i = 0; i < kept.size(); ++i)
        WriteLE16(bytes.data() + 2 + 2 * i, kept.at(i).unicode());
    return Write(bytes.data(), bytes.size());
}

bool CSnapshotReader::Fill()
{
    // m_left still counts the buffered bytes, so the buffer never holds more than min(64 KiB,
    // m_left) bytes and never reads past the caller's limit.
    const uint64_t want = std::min<uint64_t>(kSnapshotBufferBytes, m_left);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_pos = 0;
    const size_t had = m_buffer.size();
    if (had >= want)
        return true;
    m_buffer.resize(want);
    const uint64_t got = m_file.Read(m_buffer.data() + had, want - had);
    m_buffer.resize(had + got);
    return got == want - had;
}

bool CSnapshotReader::Read(void* out, uint64_t length)
{
    if (length > m_left)
        return false;
    // With 3 bytes buffered and 8 wanted, Fill keeps those 3 and tops the buffer up from the file;
    // a short fill fails the read.
    if (m_buffer.size() - m_pos < length && (!Fill() || m_buffer.size() - m_pos < length))
        return false;
    if (length != 0)
        std::memcpy(out, m_buffer.data() + m_pos, length);
    m_pos += length;
    m_left -= length;
    return true;
}

bool CSnapshotReader::Skip(uint64_t length)
{
    if (length > m_left)
        return false;
    const uint64_t buffered = m_buffer.size() - m_pos;
    if (length <= buffered) {
        m_pos += length;
    } else {
        // The file position is the end of the buffered bytes, so the seek target passes over only
        // the part not yet buffered.
        const uint64_t target = m_file.GetPosition() + (length - buffered);
        m_buffer.clear();
        m_pos = 0;
        if (!m_file.Seek(target))
            return false;
    }
    m_left -= length;
    return true;
}

bool CSnapshotReader::ReadValue(uint64_t& value)
{
    uint8_t bytes[8];
    if (!Read(bytes, sizeof bytes))
        return false;
    value = ReadLE64(bytes);
    return true;
}

bool CSnapshotReader::ReadString(QString& text)
{
    uint8_t lengthBytes[2];
    if (!Read(lengthBytes, 2))
        return false;
    const uint16_t length = ReadLE16(lengthBytes);
    std::vector<uint8_t> bytes(length);
    if (!Read(bytes.data(), length))
        return false;
    text.clear();
    // The prefix counts bytes: an odd last byte is ignored, and the text ends at the first zero
    // unit.
    for (uint16_t i = 0; i + 1 < length; i += 2) {
        const char16_t unit = ReadLE16(bytes.data() + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return true;
}

// With 1000 bytes left and 32-byte records, a count above 31 fails.
bool CSnapshotReader::ReadCount(uint64_t recordSize, uint64_t& count)
{
    // A negative or absurd count fails here, before any record is read.
    return ReadValue(count) && count <= m_left / recordSize;
}
