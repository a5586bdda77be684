#pragma once
// The source-file holder: a file opened read-only, only when it is a regular
// file (a FIFO, a device or a folder is refused at once and never blocks), read
// with pread at 64-bit offsets. A read past the end delivers what exists and
// says how much; nothing here ever writes to the file.
#include <QString>
#include <cstdint>

class CReadOnlyFile
{
public:
    enum class OpenError { None, NotFound, NotRegular, AccessDenied, Other };

    CReadOnlyFile() = default;
    ~CReadOnlyFile();
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    bool Open(const QString& path);
    // The file other holds, through a descriptor of its own: the very file,
    // even if its name now leads elsewhere. False when other is not open.
    bool OpenSameAs(const CReadOnlyFile& other);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    OpenError LastOpenError() const { return m_lastError; }

    // Size at open time (the file is not expected to change while held).
    uint64_t Size() const { return m_size; }

    // Reads up to length bytes at offset; returns the count delivered
    // (0 at or past the end, or on error).
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t length) const;
    // True only when all length bytes were delivered.
    bool ReadExact(uint64_t offset, void* buffer, uint64_t length) const;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    OpenError m_lastError = OpenError::None;
};

// True when path names an existing regular file (after following links).
bool IsRegularFile(const QString& path);
