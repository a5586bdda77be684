#include "platform/BinaryFile.h"

#include "platform/ReadLoop.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFileMode = 0600;
// One transfer is split so that a huge request never exceeds what the
// system call accepts in one go.
constexpr uint64_t kLargestTransfer = 1ull << 30;

QByteArray ProcName(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

} // namespace

CBinaryFile::~CBinaryFile()
{
    Close();
}

bool CBinaryFile::CreateExclusive(const QString& path)
{
    if (path.isEmpty()) {
        Close();
        return false;
    }
    return CreateExclusiveAt(AT_FDCWD, path.toLocal8Bit());
}

bool CBinaryFile::CreateExclusiveAt(int folder, const QByteArray& name)
{
    Close();
    m_fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    return m_fd >= 0;
}

bool CBinaryFile::CreateOrWriteOver(const QString& path)
{
    Close();
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK so that a FIFO planted there cannot hang the open before
    // fstat refuses it; a regular file's writes do not heed it.
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                  kPrivateFileMode);
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)))
        Close();
    m_bCutAtClose = m_fd >= 0;
    m_nOldLength = m_fd >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return m_fd >= 0;
}

bool CBinaryFile::CreateUnnamedIn(const QString& folder)
{
    Close();
    if (folder.isEmpty())
        return false;
    // Without /proc the file could never be named (LinkAs); whether it is
    // there is asked once, not for every file.
    static const bool kProcThere = ::access("/proc/self/fd", F_OK) == 0;
    if (!kProcThere)
        return false;
    m_fd = ::open(folder.toLocal8Bit().constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateFileMode);
    return m_fd >= 0;
}

bool CBinaryFile::LinkAs(const QString& path)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // The descriptor's name under /proc links it without any privilege.
    return ::linkat(AT_FDCWD, ProcName(m_fd).constData(), AT_FDCWD, path.toLocal8Bit().constData(),
                    AT_SYMLINK_FOLLOW) == 0;
}

bool CBinaryFile::OpenRead(const QString& path)
{
    return OpenWithFlags(path, O_RDONLY);
}

bool CBinaryFile::OpenReadWrite(const QString& path)
{
    return OpenWithFlags(path, O_RDWR | O_NOFOLLOW);
}

bool CBinaryFile::OpenReadWithLength(const QString& path, uint64_t& length)
{
    return OpenWithFlags(path, O_RDONLY, &length);
}

bool CBinaryFile::OpenWithFlags(const QString& path, int flags, uint64_t* length)
{
    Close();
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK so that a FIFO cannot hang the open before fstat refuses it.
    const int fd = ::open(native.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    if (length) {
        *length = static_cast<uint64_t>(st.st_size);
        return true;
    }
    const int fdFlags = ::fcntl(fd, F_GETFL);
    if (fdFlags >= 0)
        ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK);
    return true;
}

bool CBinaryFile::Close()
{
    if (m_fd < 0)
        return true;
    bool cut = true;
    // A file that was empty when opened has no old tail: nothing to cut.
    if (m_bCutAtClose && m_nOldLength > 0) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        cut = end >= 0 && ::ftruncate(m_fd, end) == 0;
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_bCutAtClose = false;
    return cut && closed;
}

bool CBinaryFile::CloseAt(uint64_t end)
{
    // No truncation where nothing lies beyond end: it would be a system
    // call per item saved for nothing.
    const bool cut = m_fd < 0 || !m_bCutAtClose || end >= m_nOldLength
                     || ::ftruncate(m_fd, static_cast<off_t>(end)) == 0;
    m_bCutAtClose = false;
    return Close() && cut;
}

bool WriteAllTo(int fd, const void* data, uint64_t length)
{
    const auto* in = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < length) {
        const size_t chunk = static_cast<size_t>(std::min(length - done, kLargestTransfer));
        const ssize_t n = ::write(fd, in + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool CBinaryFile::Write(const void* data, uint64_t length)
{
    return m_fd >= 0 && WriteAllTo(m_fd, data, length);
}

uint64_t CBinaryFile::Read(void* buffer, uint64_t length)
{
    if (m_fd < 0)
        return 0;
    auto* out = static_cast<char*>(buffer);
    return ReadRepeatedly(length, [&](uint64_t done) {
        return ::read(m_fd, out + done, static_cast<size_t>(std::min(length - done, kLargestTransfer)));
    });
}

bool CBinaryFile::Seek(uint64_t offset)
{
    if (m_fd < 0 || offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool CBinaryFile::SeekToEnd()
{
    return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0;
}

uint64_t CBinaryFile::GetPosition() const
{
    if (m_fd < 0)
        return 0;
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t CBinaryFile::GetLength() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}
