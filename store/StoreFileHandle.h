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

private:
    CReadOnlyFile m_file;
    mutable std::unordered_map<uint64_t, std::vector<uint8_t>> m_pages;
};
