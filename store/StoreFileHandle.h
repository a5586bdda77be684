#pragma once
// Holds the source store file, opened read-only for the life of its store.
// Every read is bounded: a read at or past the end delivers nothing, and the
// caller learns how many bytes arrived.
#include "platform/ReadOnlyFile.h"

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CStoreFileHandle
{
public:
    CStoreFileHandle() = default;
    virtual ~CStoreFileHandle();
    CStoreFileHandle(const CStoreFileHandle&) = delete;
    CStoreFileHandle& operator=(const CStoreFileHandle&) = delete;

    bool Open(const QString& path);
    // The file other holds (see CReadOnlyFile::OpenSameAs), with a page
    // cache of its own: one handle per thread.
    bool OpenSameAs(const CStoreFileHandle& other);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    uint64_t Size() const { return m_file.IsOpen() ? m_file.Size() : 0; }

    // Bytes delivered (0 when closed, at or past the end, or on error).
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t length) const;
    bool ReadExact(uint64_t offset, void* buffer, uint64_t length) const;
    // ReadExact for a B-tree page: the block lookups of every item walk the
    // same few pages from the root, so pages read once are kept (a bounded
    // number of them) while the file stays open.
    bool ReadPage(uint64_t offset, void* buffer, uint64_t length) const;
    // ReadAt for a data block. A small block near the one read before it is
    // read with its neighbourhood at once: a save run reads each item's few
    // blocks, and item after item, from where they were written side by
    // side, and one read then serves many items. A block far from the last
    // is read alone.
    uint64_t ReadBlock(uint64_t offset, void* buffer, uint64_t length) const;

private:
    CReadOnlyFile m_file;
    mutable std::unordered_map<uint64_t, std::vector<uint8_t>> m_pages;
    // The neighbourhood last read for ReadBlock: its first byte's offset and
    // how many of its bytes the file had.
    mutable std::vector<uint8_t> m_near;
    mutable uint64_t m_nNearStart = 0;
    mutable uint64_t m_nNearLength = 0;
    // Where the block ReadBlock last delivered ends; none before the first.
    mutable uint64_t m_nLastBlockEnd = UINT64_MAX;
};
