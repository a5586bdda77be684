/*
 * Keeps appended bytes in an unnamed temporary file. Appends gather in a buffer of about 1 MiB
 * that goes to disk in one write, and the returned offsets count buffered bytes as if they were
 * already on disk. Reads come from a read-ahead window, straight from disk when large, or from the
 * unflushed buffer. Once a write fails, later flushes drop their bytes and every Read returns
 * false.
 */
#include "SpillFile.h"
#include "WriteAllAt.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferBytes = size_t(1) << 20;

} // namespace

CSpillFile::~CSpillFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSpillFile::Open(const QString& folder)
{
    // O_TMPFILE makes a file with no name in that directory, open only to the owner. The file
    // disappears when the descriptor closes.
    m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

uint64_t CSpillFile::Append(const void* bytes, size_t size)
{
    const uint64_t offset = Size();
    // Flushes before the buffer would pass 1 MiB. A single append larger than that still goes
    // whole into the buffer.
    if (m_buffer.size() + size > kBufferBytes)
        Flush();
    const auto* from = static_cast<const uint8_t*>(bytes);
    m_buffer.insert(m_buffer.end(), from, from + size);
    return offset;
}

bool CSpillFile::Flush()
{
    size_t done = 0;
    // After a failure the buffer is discarded without being written.
    if (!m_failed) {
        done = WriteAllAt(m_fd, m_buffer.data(), m_buffer.size(), m_written);
        m_failed = done != m_buffer.size();
    }
    m_written += done;
    m_buffer.clear();
    return !m_failed;
}

bool CSpillFile::ReadAt(uint64_t offset, uint8_t* bytes, size_t size)
{
    return ReadAllAt(m_fd, bytes, size, offset);
}

bool CSpillFile::Read(uint64_t offset, void* bytes, size_t size)
{
    if (m_fd < 0 || offset + size > Size())
        return false;
    auto* to = static_cast<uint8_t*>(bytes);
    const bool cached = offset >= m_readAt && offset < m_readAt + m_readAhead.size();
    if (!cached && size >= kBufferBytes) {
        // A large read goes straight to the caller's memory.
        const size_t direct = static_cast<size_t>(std::min<uint64_t>(size, m_written - offset));
        if (!ReadAt(offset, to, direct))
            return false;
        to += direct;
        offset += direct;
        size -= direct;
    }
    while (size > 0 && offset < m_written) {
        if (offset < m_readAt || offset >= m_readAt + m_readAhead.size()) {
            // Refills the window from the requested offset, up to 1 MiB but not past the flushed
            // bytes, so successive small reads are mostly served from memory.
            m_readAhead.resize(std::min<uint64_t>(kBufferBytes, m_written - offset));
            m_readAt = offset;
            if (!ReadAt(offset, m_readAhead.data(), m_readAhead.size())) {
                m_readAhead.clear();
                return false;
            }
        }
        const size_t at = static_cast<size_t>(offset - m_readAt);
        const size_t n = std::min(size, m_readAhead.size() - at);
        std::memcpy(to, m_readAhead.data() + at, n);
        to += n;
        offset += n;
        size -= n;
    }
    // Bytes still in the buffer come from there.
    if (size > 0)
        std::memcpy(to, m_buffer.data() + (offset - m_written), size);
    // Reports an earlier write failure even when this read found its bytes.
    return !m_failed;
}
