#pragma once
// An unnamed file on disk for what a long store write would otherwise hold in
// memory until its end (a row per saved message, an entry per block): made in
// the folder of the file being written, so it lies on the same disk, and gone
// with its descriptor, so nothing is ever left behind.
#include <QString>
#include <cstdint>
#include <vector>

class CSpillFile
{
public:
    CSpillFile() = default;
    ~CSpillFile();
    CSpillFile(const CSpillFile&) = delete;
    CSpillFile& operator=(const CSpillFile&) = delete;

    // False when folder's file system cannot hold unnamed files; the caller
    // then keeps what it has in memory.
    bool Open(const QString& folder);
    bool IsOpen() const { return m_fd >= 0; }
    // Where the bytes start; they reach the file in large writes.
    uint64_t Append(const void* bytes, size_t size);
    // False when these bytes, or anything written before, could not be
    // written or read back. Reads in order (as a writer's Finish reads what
    // it spilled) take a large read per many calls.
    bool Read(uint64_t offset, void* bytes, size_t size);
    uint64_t Size() const { return m_written + m_buffer.size(); }

private:
    bool Flush();
    bool ReadAt(uint64_t offset, uint8_t* bytes, size_t size);

    int m_fd = -1;
    bool m_failed = false;
    uint64_t m_written = 0;
    std::vector<uint8_t> m_buffer;
    // Bytes read ahead from m_readAt on; what is written never changes.
    std::vector<uint8_t> m_readAhead;
    uint64_t m_readAt = 0;
};
