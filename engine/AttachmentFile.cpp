/*
 * Keeps one attachment's bytes in a file that has no name in the given folder, so they exist only
 * while the descriptor is open. Create opens it with O_TMPFILE or, where the file system refuses
 * that, makes a file with mkostemp and unlinks it at once. Append writes at the offset held in
 * m_size. AdoptWrittenSize takes m_size from fstat after others wrote through the descriptor.
 * ReadAt and ReadAll read only below m_size. Every other call needs a Create that succeeded first,
 * and the destructor closes the descriptor.
 */
#include "engine/AttachmentFile.h"

#include "WriteAllAt.h"

#include "platform/FullDisk.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CAttachmentFile::~CAttachmentFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CAttachmentFile::Create(const QString& folder, QString& reason)
{
    const QByteArray native = QFile::encodeName(folder);
    m_fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these three errors lead to the named fallback; any other error from open, such as a
    // folder that does not exist, is reported as is.
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a private named one, unlinked
        // at once.
        QByteArray name = native;
        if (!name.endsWith('/'))
            name += '/';
        name += ".attachment-XXXXXX";
        // mkostemp fills in the six X characters of name in place, so the unlink removes the file
        // it made.
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(name.constData());
    }
    if (m_fd < 0) {
        reason = QStringLiteral("Unable to make a work file for an attachment: %1").arg(ErrorText(errno));
        return false;
    }
    m_size = 0;
    return true;
}

bool CAttachmentFile::Append(const char* bytes, size_t size, QString& reason)
{
    // Cleared so that a short write that sets no error can be told apart from one that failed with
    // an errno.
    errno = 0;
    const size_t done = m_fd < 0 ? 0 : WriteAllAt(m_fd, reinterpret_cast<const uint8_t*>(bytes), size, m_size);
    if (done != size) {
        // A short write without an error is a full disk.
        const int error = errno ? errno : ENOSPC;
        reason = WriteFailureText(error, CWritePlace::WorkFolder,
                                  QStringLiteral("Unable to write an attachment to its work file: %1").arg(ErrorText(error)));
        return false;
    }
    // m_size moves only after a whole write, so a failed Append leaves the end where it was.
    m_size += size;
    return true;
}

bool CAttachmentFile::AdoptWrittenSize(QString& reason)
{
    struct stat st{};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        reason = QStringLiteral("Unable to read an attachment's work file");
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CAttachmentFile::ReadAt(uint64_t offset, void* bytes, size_t size) const
{
    // A read past the known end fails before any read is tried: offset 100 and size 50 with m_size
    // 120 gives 150 > 120, so the result is false.
    return m_fd >= 0 && offset + size <= m_size && ReadAllAt(m_fd, static_cast<uint8_t*>(bytes), size, offset);
}

bool CAttachmentFile::ReadAll(QByteArray& bytes) const
{
    bytes.resize(static_cast<qsizetype>(m_size));
    if (ReadAt(0, bytes.data(), static_cast<size_t>(m_size)))
        return true;
    // On a failed read the array is emptied, so a caller never keeps a part of the bytes.
    bytes.clear();
    return false;
}
