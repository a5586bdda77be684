/*
 * Wraps one POSIX descriptor opened read-only, accepting only regular files and recording why an
 * open failed. Reads use pread at absolute offsets through ReadRepeatedly, so they neither depend
 * on nor move a file position.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/ReadLoop.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CReadOnlyFile::~CReadOnlyFile()
{
    Close();
}

bool CReadOnlyFile::Open(const QString& path)
{
    Close();
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK so that opening a FIFO cannot hang before fstat refuses it.
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // errno is mapped to the coarse OpenError kinds; any value not listed becomes Other.
        m_lastError = (errno == ENOENT || errno == ENOTDIR) ? OpenError::NotFound
                    : (errno == EACCES || errno == EPERM)   ? OpenError::AccessDenied
                    : (errno == EISDIR)                     ? OpenError::NotRegular
                                                            : OpenError::Other;
        return false;
    }
    struct stat st {};
    // A descriptor that is not a regular file is closed again, so Open never keeps a FIFO or a
    // device.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_lastError = OpenError::NotRegular;
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_lastError = OpenError::None;
    return true;
}

bool CReadOnlyFile::OpenSameAs(const CReadOnlyFile& other)
{
    Close();
    if (other.m_fd < 0)
        return false;
    // The duplicate refers to the same open file as other but is a descriptor of its own, so
    // closing either leaves the other usable.
    const int fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        m_lastError = OpenError::Other;
        return false;
    }
    m_fd = fd;
    m_size = other.m_size;
    m_lastError = OpenError::None;
    return true;
}

void CReadOnlyFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

uint64_t CReadOnlyFile::ReadAt(uint64_t offset, void* buffer, uint64_t length) const
{
    // Offsets at or above INT64_MAX are refused before the cast to off_t; past the end, pread
    // returns 0 and the loop stops with what it has.
    if (m_fd < 0 || length == 0 || offset >= static_cast<uint64_t>(INT64_MAX))
        return 0;
    auto* out = static_cast<char*>(buffer);
    return ReadRepeatedly(length, [&](uint64_t done) {
        return ::pread(m_fd, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    });
}

bool CReadOnlyFile::ReadExact(uint64_t offset, void* buffer, uint64_t length) const
{
    return ReadAt(offset, buffer, length) == length;
}

bool IsRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISREG(st.st_mode);
}
