/*
 * Walks a folder tree depth first on an explicit stack of Folder records, gathering the entries
 * whose names match a shell pattern without regard to case into m_foundPaths. ReadFolder reads a
 * whole folder at once, keeping its sub-folders and its matches sorted; the walk then descends
 * into the sub-folders one at a time, and only once all are done does it report the folder and its
 * matches, so each folder is reported after everything beneath it. Links below the root are never
 * entered, and a set of device and inode pairs stops any folder being walked twice. Setting
 * m_bStop cuts reading, descent and match reporting short.
 */
#include "ui/OstFileFinder.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

// One stack frame: nextSubFolder is the index of the next sub-folder to descend into, so the walk
// resumes at the right sibling when a child frame is popped.
struct COstFileFinder::Folder
{
    QString path;                 // ends with '/'
    QList<QByteArray> subFolders;  // names, sorted
    qsizetype nextSubFolder = 0;
    QList<QByteArray> matches;     // names, sorted; folders end with '/'
};

namespace {

using FolderId = QPair<quint64, quint64>;

// "*.*" names every entry, also those without a dot.
QByteArray MatchPattern(const QString& pattern)
{
    // An empty pattern also matches every entry.
    if (pattern.isEmpty() || pattern == "*.*")
        return "*";
    return QFile::encodeName(pattern);
}

bool IsDotEntry(const char* name)
{
    // Only "." and ".." are skipped; other names starting with a dot, such as ".cache", are read
    // as usual.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

void COstFileFinder::SetCallback(FindCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}

CPathParser COstFileFinder::GetFoundPath(int index) const
{
    if (index < 0 || index >= m_foundPaths.size())
        return CPathParser(QString());
    return CPathParser(m_foundPaths[index]);
}

void COstFileFinder::Report(int code)
{
    m_sinceReport.restart();
    if (m_callback)
        m_callback(this, code, m_userData);
}

void COstFileFinder::ReportQuiet()
{
    // A throttle: an entry that matches nothing reports only when kQuietReportMs have passed since
    // the last report, and every Report restarts the clock.
    if (m_sinceReport.elapsed() >= kQuietReportMs)
        Report(FIND_NOT_MATCHED);
}

// Reads one folder's entries: sub-folders (never through a link) and names
// matching the pattern. A folder that cannot be opened gives false and is
// skipped; the names are sorted so the walk's order does not depend on the
// file system.
bool COstFileFinder::ReadFolder(const QString& path, const QByteArray& pattern, Folder& folder, bool followLink)
{
    // Without a follow, O_NOFOLLOW makes the open fail when the path ends in a link, so a link put
    // in a sub-folder's place is not entered.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    folder.path = path;
    while (!m_bStop) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (IsDotEntry(entry->d_name))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave d_type unknown; lstat-style fstatat then decides, again without
        // following a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        const QByteArray name(entry->d_name);
        if (isFolder)
            folder.subFolders.append(name);
        // A folder can be both a sub-folder and a match; a matching folder is stored with '/', so
        // pattern "*.ost" on a folder "old.ost" finds ".../old.ost/".
        if (::fnmatch(pattern.constData(), entry->d_name, FNM_CASEFOLD) == 0)
            folder.matches.append(isFolder ? name + '/' : name);
        else
            ReportQuiet();
    }
    ::closedir(dir);
    // Sorted by byte value, so the order is the same on every file system.
    std::sort(folder.subFolders.begin(), folder.subFolders.end());
    std::sort(folder.matches.begin(), folder.matches.end());
    return true;
}

int COstFileFinder::Find(const FindRecord& record)
{
    m_bStop = false;
    m_sinceReport.start();
    const QByteArray pattern = MatchPattern(record.pattern);
    QSet<FolderId> seen;
    // lstat rejects a link as no directory; the device and inode pair catches a folder reached
    // twice by other means, such as a mount of a folder inside itself.
    const auto firstVisit = [&seen](const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        const FolderId id(quint64(info.st_dev), quint64(info.st_ino));
        if (seen.contains(id))
            return false;
        seen.insert(id);
        return true;
    };

    QList<Folder> stack;
    const QString root = AddPathSeparator(record.folder);
    // The folder given is followed even when it is a link: the user named it.
    {
        struct stat info {};
        // The root's identity is recorded first so it is never entered again beneath itself.
        if (::stat(QFile::encodeName(root).constData(), &info) == 0)
            seen.insert(FolderId(quint64(info.st_dev), quint64(info.st_ino)));
        // A root that cannot be read still reports itself, with nothing in it.
        Folder first;
        ReadFolder(root, pattern, first, true);
        // Set again because ReadFolder fills the path only after the folder has opened.
        first.path = root;
        stack.append(std::move(first));
    }
    while (!stack.isEmpty()) {
        Folder& top = stack.last();
        // A non-recursive find never descends; a stop ends descent but the stack still unwinds,
        // reporting each folder already read.
        if (record.recursive && !m_bStop && top.nextSubFolder < top.subFolders.size()) {
            const QString child = top.path + QFile::decodeName(top.subFolders[top.nextSubFolder++]) + '/';
            Folder next;
            if (firstVisit(child) && ReadFolder(child, pattern, next, false))
                stack.append(std::move(next));
            else
                ReportQuiet();
            continue;
        }
        // Reached only when every sub-folder is done: for root/a/b the folder reports come as b,
        // then a, then root.
        m_strCurrentFolder = top.path;
        Report(FIND_FOLDER);
        for (const QByteArray& match : top.matches) {
            if (m_bStop)
                break;
            m_foundPaths.append(top.path + QFile::decodeName(match));
            Report(FIND_FOUND);
        }
        stack.removeLast();
    }
    return GetCount();
}
