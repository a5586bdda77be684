#pragma once
// A read-only view of a whole file mapped into memory: its pages are read on
// demand and can be dropped again by the system, so a large file costs
// address space rather than memory.
#include <cstdint>

class CBinaryFile;

class CMappedView
{
public:
    CMappedView() = default;
    ~CMappedView();
    CMappedView(const CMappedView&) = delete;
    CMappedView& operator=(const CMappedView&) = delete;

    // Maps the file's current length; an empty file maps to an empty view.
    // The view stays valid after the file is closed.
    bool Map(const CBinaryFile& file);
    void Unmap();

    const uint8_t* GetData() const { return m_data; }
    uint64_t GetLength() const { return m_length; }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_length = 0;
};
