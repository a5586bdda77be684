#include "store/StoreFileHandle.h"

CStoreFileHandle::~CStoreFileHandle()
{
    Close();
}

bool CStoreFileHandle::Open(const QString& path)
{
    Close();
    return m_file.Open(path);
}

void CStoreFileHandle::Close()
{
    m_file.Close();
}

uint64_t CStoreFileHandle::ReadAt(uint64_t offset, void* buffer, uint64_t length) const
{
    return m_file.IsOpen() ? m_file.ReadAt(offset, buffer, length) : 0;
}

bool CStoreFileHandle::ReadExact(uint64_t offset, void* buffer, uint64_t length) const
{
    return m_file.IsOpen() && m_file.ReadExact(offset, buffer, length);
}
