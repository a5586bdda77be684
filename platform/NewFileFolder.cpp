#include "platform/NewFileFolder.h"

#include "platform/FullDisk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFileMode = 0600;
// One write is split so that a huge file never exceeds what the system call
// accepts in one go.
constexpr qsizetype kLargestWrite = qsizetype(1) << 30;

void SetReason(QString* reason, int error, const QString& otherwise)
{
    if (reason)
        *reason = WriteFailureText(error, CWritePlace::Destination, otherwise);
}

} // namespace

QString NumberedName(const QString& stem, const QString& extension, int number)
{
    return number == 0 ? stem + extension : stem + QStringLiteral("(%1)").arg(number) + extension;
}

int WriteWholeNewFile(int folder, const QByteArray& name, const QByteArray& bytes, bool& created)
{
    created = false;
    // O_EXCL refuses any name already there, a link too (dangling or not),
    // and so never writes through one.
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            kPrivateFileMode);
    if (fd < 0)
        return errno;
    created = true;
    int error = 0;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(std::min(bytes.size() - done, kLargestWrite)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    // A file system may report a failed write only at the close.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ::unlinkat(folder, name.constData(), 0);
    return error;
}

CNewFileFolder::~CNewFileFolder()
{
    Release();
}

bool CNewFileFolder::Hold(const QString& folder)
{
    if (m_fd >= 0 && folder == m_strFolder)
        return true;
    Release();
    if (folder.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    m_fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_strFolder = folder;
    return true;
}

void CNewFileFolder::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_strFolder.clear();
}

bool CNewFileFolder::WriteNumbered(const QString& folder, const QByteArray& bytes, const QString& stem,
                                   const QString& extension, QString* finalPath, QString* reason)
{
    if (!Hold(folder)) {
        SetReason(reason, errno, QStringLiteral("Unable to create a file in the destination folder"));
        return false;
    }
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        bool created = false;
        const int error = WriteWholeNewFile(m_fd, QFile::encodeName(name), bytes, created);
        if (error == 0) {
            if (finalPath)
                *finalPath = m_strFolder + name;
            return true;
        }
        // A name taken (by another program, or by a link planted there)
        // moves on to the next number.
        if (error == EEXIST && !created)
            continue;
        SetReason(reason, error, created ? QStringLiteral("Unable to write the file")
                                         : QStringLiteral("Unable to create a file in the destination folder"));
        return false;
    }
    SetReason(reason, 0, QStringLiteral("Unable to create the file"));
    return false;
}
