#include "store/StoreFileHandle.h"

#include <cstring>

namespace {

// At most 4 MB of 4 KB pages; the pages near the root are read again soon
// after the cache is emptied.
constexpr size_t kMaxCachedPages = 1024;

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
