/*
 * Maps the errno of a failed write to a text naming the disk of the destination or the work
 * folder, and reads the drive's free space to recognise a full disk that reported some other
 * error.
 */
#include "platform/FullDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/statvfs.h>

QString WriteFailureText(int error, CWritePlace place, const QString& otherwise)
{
    const bool destination = place == CWritePlace::Destination;
    if (error == ENOSPC)
        return destination ? kDestinationFullText : kWorkFolderFullText;
    if (error == EFBIG)
        return destination ? kDestinationFileTooLargeText : kWorkFileTooLargeText;
    return otherwise;
}

QString WriteFailureCauseText(int error, CWritePlace place, const QString& what)
{
    if (error == 0)
        return what;
    // Any other error becomes what, ": " and the strerror text; ENOSPC and EFBIG still get their
    // fixed texts.
    return WriteFailureText(error, place, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

int WriteErrorOf(int fd, int error)
{
    // ENOSPC and EFBIG already name the cause, and a negative fd has no drive to query.
    if (error == ENOSPC || error == EFBIG || fd < 0)
        return error;
    // A drive that gives no figures (all naught) is not taken for full.
    struct statvfs room {};
    // Only f_bavail, the blocks free to an unprivileged process, decides that the drive is full.
    if (::fstatvfs(fd, &room) == 0 && room.f_blocks > 0 && room.f_bavail == 0)
        return ENOSPC;
    return error;
}

bool IsDiskFullText(const QString& reason)
{
    return reason == kDestinationFullText || reason == kWorkFolderFullText;
}

bool IsFileTooLargeText(const QString& reason)
{
    return reason == kDestinationFileTooLargeText || reason == kWorkFileTooLargeText;
}

QString SaidOfWorkFolder(const QString& reason)
{
    // A destination text becomes its work-folder twin; any other reason, work-folder texts
    // included, comes back unchanged.
    if (reason == kDestinationFullText)
        return kWorkFolderFullText;
    if (reason == kDestinationFileTooLargeText)
        return kWorkFileTooLargeText;
    return reason;
}

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
