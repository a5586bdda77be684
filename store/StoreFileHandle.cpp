#include "store/StoreFileHandle.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// At most 4 MB of 4 KB pages; the pages near the root are read again soon
// after the cache is emptied.
constexpr size_t kMaxCachedPages = 1024;
// A block's neighbourhood: reaching this far before it too, since an item's
// blocks are read in no fixed order (its subnodes before its properties,
// which were written before them).
constexpr uint64_t kNearBytes = 64 * 1024;
constexpr uint64_t kNearBefore = 16 * 1024;
// Larger blocks are read alone.
constexpr uint64_t kNearBlockLimit = 16 * 1024;

} // namespace

CStoreFileHandle::~CStoreFileHandle()
{
    Close();
}

bool CStoreFileHandle::Open(const QString& path)
{
    Close();
    return m_file.Open(path);
}

bool CStoreFileHandle::OpenSameAs(const CStoreFileHandle& other)
{
    Close();
    return m_file.OpenSameAs(other.m_file);
}

void CStoreFileHandle::Close()
{
    m_file.Close();
    m_pages.clear();
    m_nNearStart = m_nNearLength = 0;
    m_nLastBlockEnd = UINT64_MAX;
}

uint64_t CStoreFileHandle::ReadAt(uint64_t offset, void* buffer, uint64_t length) const
{
    return m_file.IsOpen() ? m_file.ReadAt(offset, buffer, length) : 0;
}

bool CStoreFileHandle::ReadExact(uint64_t offset, void* buffer, uint64_t length) const
{
    return m_file.IsOpen() && m_file.ReadExact(offset, buffer, length);
}

bool CStoreFileHandle::ReadPage(uint64_t offset, void* buffer, uint64_t length) const
{
    const auto cached = m_pages.find(offset);
    if (cached != m_pages.end() && cached->second.size() == length) {
        std::memcpy(buffer, cached->second.data(), length);
        return true;
    }
    if (!ReadExact(offset, buffer, length))
        return false;
    if (m_pages.size() >= kMaxCachedPages)
        m_pages.clear();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    m_pages[offset].assign(bytes, bytes + length);
    return true;
}

uint64_t CStoreFileHandle::ReadBlock(uint64_t offset, void* buffer, uint64_t length) const
{
    if (length == 0 || length > kNearBlockLimit || !m_file.IsOpen())
        return ReadAt(offset, buffer, length);
    const uint64_t lastEnd = std::exchange(m_nLastBlockEnd, offset + length);
    if (offset >= m_nNearStart && offset - m_nNearStart < m_nNearLength
        && length <= m_nNearLength - (offset - m_nNearStart)) {
        std::memcpy(buffer, m_near.data() + (offset - m_nNearStart), length);
        return length;
    }
    const bool near = lastEnd != UINT64_MAX && offset + kNearBytes > lastEnd && offset < lastEnd + kNearBytes;
    if (!near)
        return ReadAt(offset, buffer, length);
    const uint64_t start = offset - std::min(offset, kNearBefore);
    if (m_near.size() < kNearBytes)
        m_near.resize(kNearBytes);
    m_nNearStart = start;
    m_nNearLength = m_file.ReadAt(start, m_near.data(), kNearBytes);
    const uint64_t skip = offset - start;
    // Short of the block (its end, or a read error beside it on a damaged
    // disk): the block alone, as ever.
    if (m_nNearLength < skip + length)
        return ReadAt(offset, buffer, length);
    std::memcpy(buffer, m_near.data() + skip, length);
    return length;
}
