#pragma once
// An append-only list of fixed-size elements kept in a temporary file, for the
// raw scan's results, which grow with the size of the store (millions of
// entries on a large file) and must not be held in memory.
//
// The file is created in the private per-user temp folder under a fresh GUID
// name and unlinked at once: it lives only as long as its open descriptor, so
// nothing is left behind when the list is destroyed or the program dies.
#include "platform/BinaryFile.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CDiskList
{
public:
    CDiskList(uint16_t elementSize, const QString& name);
    virtual ~CDiskList();
    CDiskList(const CDiskList&) = delete;
    CDiskList& operator=(const CDiskList&) = delete;

    // False once the file could not be created or a write failed (a full
    // disk); the element is then lost and the list is no longer complete.
    bool Append(const void* element);
    // The low element-size bytes of value, little-endian.
    bool AppendValue(uint64_t value);
    bool Contains(const void* element);

    void BeginRead();
    bool GetNext(void* out);
    // The next element zero-extended to 64 bits.
    bool GetNextValue(uint64_t& value);
    // The element at index, zero-extended to 64 bits, outside any pass (a
    // pass after it starts again with BeginRead).
    bool GetValueAt(uint64_t index, uint64_t& value);

    uint64_t GetCount() const { return m_count; }
    uint64_t GetDelivered() const { return m_delivered; }
    uint16_t GetElementSize() const { return m_elementSize; }
    bool IsFailed() const { return m_failed; }
    // Where the file was made (it is unlinked right after creation).
    QString GetPath() const { return m_path; }

    static QString MakeListPath(const QString& tempFolder, const QString& name);

private:
    bool FlushTail();
    bool LoadChunk(uint64_t chunkIndex);
    uint64_t ElementsPerChunk() const { return m_chunkBytes / m_elementSize; }

    uint32_t m_used = 0;
    uint64_t m_count = 0;
    uint64_t m_delivered = 0;
    CBinaryFile m_file;
    // Both buffers are made on first use and never zeroed: a store opens
    // several lists (and each compose worker its own) that mostly stay small
    // or empty.
    std::unique_ptr<uint8_t[]> m_writeBuffer;
    uint32_t m_chunkBytes = 0;
    uint16_t m_elementSize = 1;
    QString m_path;
    uint64_t m_fileBytes = 0;
    uint64_t m_loadedChunk = UINT64_MAX;
    std::unique_ptr<uint8_t[]> m_readBuffer;
    bool m_failed = false;
};
