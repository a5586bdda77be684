/*
 * Keeps fixed-size elements in a temporary file that is unlinked as soon as it is created. Appends
 * fill a write buffer holding a whole number of elements, and the buffer goes to the end of the
 * file when the next element would not fit. Reads go through a separate read buffer one chunk at a
 * time, then through the tail still in the write buffer. A pass starts with BeginRead and assumes
 * nothing is appended while it runs.
 */
#include "store/DiskList.h"

#include "platform/WorkFolders.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t kBufferBytes = 65536;
// Longer paths fall back to the list's own name, which is shorter than a GUID.
constexpr int kMaxGuidPathLength = 260;
const QString kFallbackExtension = QStringLiteral(".htw");

} // namespace

QString CDiskList::MakeListPath(const QString& tempFolder, const QString& name)
{
    if (tempFolder.isEmpty())
        return {};
    QString folder = tempFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + MakeGuidTempName();
    if (path.size() >= kMaxGuidPathLength)
        return folder + name + kFallbackExtension;
    return path;
}

CDiskList::CDiskList(uint16_t elementSize, const QString& name)
    : m_elementSize(std::max<uint16_t>(elementSize, 1))
{
    // Makes the chunk the largest multiple of the element size within 64 KiB, so no element
    // straddles a chunk boundary. For example, 12-byte elements give 5461 × 12 = 65532 bytes. The
    // element size was raised to at least 1 above, so this division cannot be by zero.
    m_chunkBytes = m_elementSize * (kBufferBytes / m_elementSize);
    m_path = MakeListPath(GetUserTempFolder(), name);
    // If the file cannot be created, the list is marked failed, and every later Append returns
    // false.
    if (!m_file.CreateExclusive(m_path)) {
        m_failed = true;
        return;
    }
    ::unlink(m_path.toLocal8Bit().constData());
}

CDiskList::~CDiskList()
{
    m_file.Close();
}

bool CDiskList::FlushTail()
{
    if (m_failed)
        return false;
    // Seeks to the end explicitly, because Contains and LoadChunk move the file position.
    if (!m_file.Seek(m_fileBytes) || !m_file.Write(m_writeBuffer.get(), m_used)) {
        m_failed = true;
        return false;
    }
    m_fileBytes += m_used;
    m_used = 0;
    return true;
}

bool CDiskList::Append(const void* element)
{
    // Flushes only when the next element would overflow the chunk. With 12-byte elements, the
    // 5462nd element finds 65532 + 12 > 65532 and writes the full buffer first.
    if (m_used + m_elementSize > m_chunkBytes && !FlushTail())
        return false;
    // Still needed when no flush happened, as after a failed creation.
    if (m_failed)
        return false;
    if (!m_writeBuffer)
        m_writeBuffer.reset(new uint8_t[m_chunkBytes]);
    std::memcpy(m_writeBuffer.get() + m_used, element, m_elementSize);
    m_used += m_elementSize;
    ++m_count;
    return true;
}

bool CDiskList::AppendValue(uint64_t value)
{
    uint8_t bytes[8] = {};
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    // Elements narrower than 8 bytes keep only the low bytes; wider ones are zero-padded.
    if (m_elementSize <= 8)
        return Append(bytes);
    std::vector<uint8_t> wide(m_elementSize, 0);
    std::memcpy(wide.data(), bytes, 8);
    return Append(wide.data());
}

bool CDiskList::Contains(const void* element)
{
    const uint8_t* wanted = static_cast<const uint8_t*>(element);
    // Checks the in-memory tail first. When nothing has been appended, m_used is 0 and this loop
    // does not run.
    for (uint32_t at = 0; at + m_elementSize <= m_used; at += m_elementSize)
        if (std::memcmp(m_writeBuffer.get() + at, wanted, m_elementSize) == 0)
            return true;
    std::vector<uint8_t> chunk(m_chunkBytes);
    for (uint64_t offset = 0; offset < m_fileBytes; offset += m_chunkBytes) {
        const uint64_t want = std::min<uint64_t>(m_chunkBytes, m_fileBytes - offset);
        // A failed read ends the search with false, the same result as not found, and leaves
        // m_failed unchanged.
        if (!m_file.Seek(offset) || m_file.Read(chunk.data(), want) != want)
            return false;
        for (uint64_t at = 0; at + m_elementSize <= want; at += m_elementSize)
            if (std::memcmp(chunk.data() + at, wanted, m_elementSize) == 0)
                return true;
    }
    return false;
}

void CDiskList::BeginRead()
{
    m_delivered = 0;
    // UINT64_MAX matches no chunk, so the first read reloads from the file, which may have grown
    // since the last pass.
    m_loadedChunk = UINT64_MAX;
}

bool CDiskList::LoadChunk(uint64_t chunkIndex)
{
    if (m_loadedChunk == chunkIndex)
        return true;
    const uint64_t offset = chunkIndex * m_chunkBytes;
    // The last chunk of the file may be partial.
    const uint64_t want = std::min<uint64_t>(m_chunkBytes, m_fileBytes - offset);
    if (!m_readBuffer)
        m_readBuffer.reset(new uint8_t[m_chunkBytes]);
    if (!m_file.Seek(offset) || m_file.Read(m_readBuffer.get(), want) != want) {
        m_failed = true;
        return false;
    }
    m_loadedChunk = chunkIndex;
    return true;
}

// The pass delivers the file's chunks in order, then the tail still in the
// write buffer; no caller appends while a pass runs.
bool CDiskList::GetNext(void* out)
{
    if (m_delivered >= m_count)
        return false;
    const uint64_t fileElements = m_fileBytes / m_elementSize;
    const uint8_t* source = nullptr;
    if (m_delivered < fileElements) {
        // With 5461 elements per chunk, element 6000 lies in chunk 1, at slot 539.
        const uint64_t chunk = m_delivered / ElementsPerChunk();
        if (!LoadChunk(chunk))
            return false;
        source = m_readBuffer.get() + (m_delivered % ElementsPerChunk()) * m_elementSize;
    } else {
        // Elements past the flushed file sit in the write buffer, counted from fileElements.
        source = m_writeBuffer.get() + (m_delivered - fileElements) * m_elementSize;
    }
    std::memcpy(out, source, m_elementSize);
    ++m_delivered;
    return true;
}

bool CDiskList::GetValueAt(uint64_t index, uint64_t& value)
{
    // Moves the cursor directly. A chunk that is already loaded is reused, not read again.
    m_delivered = index;
    return GetNextValue(value);
}

bool CDiskList::GetNextValue(uint64_t& value)
{
    uint8_t bytes[8] = {};
    if (m_elementSize > 8) {
        std::vector<uint8_t> wide(m_elementSize);
        if (!GetNext(wide.data()))
            return false;
        // Elements wider than 8 bytes yield only their low 8 bytes.
        std::memcpy(bytes, wide.data(), 8);
    } else if (!GetNext(bytes)) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return true;
}
