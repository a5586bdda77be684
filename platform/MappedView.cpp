#include "platform/MappedView.h"

#include "platform/BinaryFile.h"

#include <sys/mman.h>

CMappedView::~CMappedView()
{
    Unmap();
}

bool CMappedView::Map(const CBinaryFile& file)
{
    Unmap();
    if (!file.IsOpen())
        return false;
    const uint64_t length = file.GetLength();
    if (length == 0)
        return true;
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.GetDescriptor(), 0);
    if (data == MAP_FAILED)
        return false;
    m_data = static_cast<const uint8_t*>(data);
    m_length = length;
    return true;
}

void CMappedView::Unmap()
{
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), m_length);
    m_data = nullptr;
    m_length = 0;
}
