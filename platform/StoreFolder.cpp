/*
 * Writes messages into a Maildir folder. CreateStream opens a new tmp/ file under a unique name,
 * and Write appends to it. CommitStream syncs and closes that file, moves it into new/, then syncs
 * new/. A stream that is never committed is abandoned by its destructor, which closes the
 * descriptor and unlinks the tmp file. Failures leave an errno value on the stream.
 */
#include "platform/StoreFolder.h"

#include "platform/FullDisk.h"
#include "platform/NewFile.h"

#include <QFile>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Atomic, so streams made by several threads in the same microsecond still get different names.
std::atomic<unsigned> g_uniqueCounter{0};

// The host part may hold neither '/' (a path) nor ':' (the start of the flag
// suffix); Maildir writes them as octal escapes.
QString MaildirHostName()
{
    QString host;
    for (QChar ch : QSysInfo::machineHostName()) {
        if (ch == QLatin1Char('/'))
            host += QStringLiteral("\\057");
        else if (ch == QLatin1Char(':'))
            host += QStringLiteral("\\072");
        else if (ch.unicode() > 0x20 && ch.unicode() < 0x7F)
            host += ch;
    }
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

bool SyncDirectory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Syncing the directory itself makes the entry a rename put there last on disk.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString MakeMaildirUniqueName()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return QStringLiteral("%1.M%2P%3Q%4.%5")
        .arg(static_cast<qint64>(now.tv_sec))
        .arg(static_cast<qint64>(now.tv_usec))
        .arg(static_cast<qint64>(::getpid()))
        .arg(++g_uniqueCounter)
        .arg(MaildirHostName());
}

CStoreMessageStream::CStoreMessageStream(int fd, QString tmpPath, QString uniqueName)
    : m_fd(fd), m_strTmpPath(std::move(tmpPath)), m_strUniqueName(std::move(uniqueName))
{
}

CStoreMessageStream::~CStoreMessageStream()
{
    Abandon();
}

bool CStoreMessageStream::Write(const void* bytes, size_t count)
{
    if (m_fd < 0 || m_bFailed)
        return false;
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        // An interrupted write is retried, and a short write loops on the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bFailed = true;
            // A full drive, also where its driver says so in words of its own.
            m_nError = n < 0 ? WriteErrorOf(m_fd, errno) : 0;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
        m_nWritten += n;
    }
    return true;
}

void CStoreMessageStream::Abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTmpPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_strTmpPath).constData());
        m_strTmpPath.clear();
    }
}

CStoreFolder::CStoreFolder(const QString& folder) : m_strFolder(folder)
{
    if (!m_strFolder.endsWith(QLatin1Char('/')))
        m_strFolder += QLatin1Char('/');
}

std::unique_ptr<CStoreMessageStream> CStoreFolder::CreateStream(int* error)
{
    const QString unique = MakeMaildirUniqueName();
    const QString tmpPath = m_strFolder + QStringLiteral("tmp/") + unique;
    const int fd = ::open(QFile::encodeName(tmpPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<CStoreMessageStream>(new CStoreMessageStream(fd, tmpPath, unique));
}

bool CStoreFolder::CommitStream(CStoreMessageStream& stream, QString* committedPath)
{
    if (stream.m_fd < 0 || stream.m_bFailed || stream.m_strTmpPath.isEmpty()) {
        stream.Abandon();
        return false;
    }
    const bool synced = ::fsync(stream.m_fd) == 0;
    if (!synced)
        stream.m_nError = WriteErrorOf(stream.m_fd, errno);
    const bool closed = ::close(stream.m_fd) == 0;
    // A sync error is kept over a close error; the close's errno is recorded only when the sync
    // succeeded.
    if (synced && !closed)
        stream.m_nError = errno;
    stream.m_fd = -1;
    if (!synced || !closed) {
        stream.Abandon();
        return false;
    }
    // Never over a message already there, also on a drive without hard
    // links (a store kept on a FAT or exFAT drive).
    const QString newPath = m_strFolder + QStringLiteral("new/") + stream.m_strUniqueName;
    QString reason;
    if (!MoveToNewFile(stream.m_strTmpPath, newPath, &reason, stream.m_nWritten)) {
        stream.m_nError = errno;
        // Only the reason text kFileLostText sets Lost; other move failures keep just the errno.
        stream.m_bLost = reason == kFileLostText;
        stream.Abandon();
        return false;
    }
    // Cleared so that Abandon, run by the destructor, unlinks nothing after the move.
    stream.m_strTmpPath.clear();
    // The directory sync's result is not checked, so the commit returns true whatever it gives.
    SyncDirectory(m_strFolder + QStringLiteral("new"));
    if (committedPath)
        *committedPath = newPath;
    return true;
}
