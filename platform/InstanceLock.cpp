/*
 * Takes a non-blocking exclusive flock on a file under the private root folder, named after the
 * instance name, and holds the descriptor until the object is destroyed.
 */
#include "platform/InstanceLock.h"
#include "platform/WorkFolders.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CInstanceLock::CInstanceLock(const QString& name)
{
    const QString root = PrivateRootFolder();
    if (root.isEmpty())
        return;  // no marker can be made: start as the only instance
    const QByteArray path = QFile::encodeName(root + FileNameFor(name));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    // Only EWOULDBLOCK, a lock held elsewhere, sets AlreadyExists; any other failure drops the
    // descriptor and reports no other instance.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_bAlreadyExists = (errno == EWOULDBLOCK);
        ::close(m_fd);
        m_fd = -1;
    }
}

CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString CInstanceLock::FileNameFor(const QString& name)
{
    QString fileName = name;
    // "a\\b/c" becomes "a_b_c", so the name stays one file directly in the root folder.
    fileName.replace('\\', '_').replace('/', '_');
    return fileName;
}
