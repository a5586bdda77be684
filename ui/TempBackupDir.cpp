/*
 * Creates the private work folder for an open. It uses base plus "TempBkp/" when nothing is there
 * yet; otherwise it takes the first free numbered folder inside an existing TempBkp that the user
 * owns. lstat is used so that a symbolic link is seen as a link and not followed.
 */
#include "ui/TempBackupDir.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// Far more numbered folders than any user keeps; only stops a runaway loop.
constexpr int kMaxNumberedFolders = 100000;

enum class PathState { Missing, OwnFolder, Other };

PathState LinkState(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? PathState::Missing : PathState::Other;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return PathState::OwnFolder;
    return PathState::Other;
}

bool MakePrivateFolder(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), kPrivateFolderMode) == 0;
}

// The numbered names keep the doubled parentheses that existing work trees carry:
// "(" + "(%d)" + ")".
QString NumberedFolder(const QString& parent, int n)
{
    // For n = 0 and parent ".../TempBkp/" this gives ".../TempBkp/((0))/".
    return parent + "(" + QString::asprintf("(%d)", n) + ")/";
}

} // namespace

QString MakeTempBackupDir(const QString& base)
{
    QString parent = base;
    if (!parent.endsWith('/'))
        parent += '/';
    parent += QString(kTempBackupFolderName) + '/';

    // chopped(1) drops the trailing '/', because lstat on a path ending in '/' would resolve a
    // link.
    switch (LinkState(parent.chopped(1))) {
    case PathState::Missing:
        return MakePrivateFolder(parent) ? parent : QString();
    case PathState::Other:
        return {};
    case PathState::OwnFolder:
        break;
    }
    for (int n = 0; n < kMaxNumberedFolders; ++n) {
        const QString candidate = NumberedFolder(parent, n);
        if (LinkState(candidate.chopped(1)) != PathState::Missing)
            continue;
        if (MakePrivateFolder(candidate))
            return candidate;
        // EEXIST means the name was taken after the check, so the next number is tried; any other
        // failure ends the search.
        if (errno != EEXIST)
            return {};
    }
    return {};
}
