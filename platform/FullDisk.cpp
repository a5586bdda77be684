#include "platform/FullDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>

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
    return WriteFailureText(error, place, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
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
