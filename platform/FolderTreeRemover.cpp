/*
 * Removes a folder tree through openat, fstatat and unlinkat relative to open folder descriptors.
 * RemoveFolderBelow opens each path component without following links down to the top folder, lets
 * TreeEmptier empty it, then removes the top from its parent. TreeEmptier holds one descriptor for
 * the current folder and a stack of names and device/inode identities back to the top. It goes
 * down into the first subfolder it meets, rescans a folder while passes still remove something,
 * and climbs to remove the child once a pass removes nothing. Entries it could not remove are kept
 * in a set and skipped from then on.
 */
#include "platform/FolderTreeRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

int OpenSubFolder(int folderFd, const char* name)
{
    return ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsDotEntry(const char* name)
{
    // Matches only "." and ".."; a name such as "..x" is handled like any other.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool HasId(int fd, const FileId& id)
{
    struct stat st {};
    // Used after openat to confirm that the opened folder is the one fstatat reported; a mismatch
    // means the entry changed between the two calls.
    return ::fstat(fd, &st) == 0 && IdOf(st) == id;
}

// Depth-first emptying of one folder tree. Entries that cannot be removed are
// remembered by identity and passed over, so every pass either makes progress
// or ends.
class TreeEmptier
{
public:
    // A duplicate closed by the destructor, so the caller keeps owning and closing topFd; m_path
    // starts with the top alone.
    explicit TreeEmptier(int topFd) : m_current(::dup(topFd))
    {
        struct stat st {};
        if (::fstat(topFd, &st) == 0)
            m_path.push_back({std::string(), IdOf(st)});
        m_device = st.st_dev;
    }
    ~TreeEmptier()
    {
        if (m_current >= 0)
            ::close(m_current);
    }

    void Run()
    {
        while (m_current >= 0 && !m_path.empty()) {
            const PassResult pass = ScanCurrent();
            if (pass == PassResult::Descended || pass == PassResult::Progress)
                continue;
            // At depth 1 a pass with nothing removed means the top holds only stuck entries;
            // Ascend fails when the parent cannot be confirmed.
            if (m_path.size() == 1 || !Ascend())
                return;
        }
    }

private:
    enum class PassResult { Descended, Progress, NothingLeft };
    struct Level
    {
        std::string name;  // the folder's name in its parent ("" for the top)
        FileId id;
    };

    PassResult ScanCurrent()
    {
        // closedir closes the descriptor fdopendir was given, so scanning a duplicate keeps
        // m_current open.
        const int scanFd = ::dup(m_current);
        DIR* dir = scanFd >= 0 ? ::fdopendir(scanFd) : nullptr;
        if (!dir) {
            if (scanFd >= 0)
                ::close(scanFd);
            return PassResult::NothingLeft;
        }
        PassResult result = PassResult::NothingLeft;
        while (const dirent* entry = ::readdir(dir)) {
            if (IsDotEntry(entry->d_name))
                continue;
            const PassResult one = HandleEntry(entry->d_name);
            // After a descent m_current is the subfolder, so this folder's listing is abandoned;
            // it is rescanned on the way back up.
            if (one == PassResult::Descended) {
                result = one;
                break;
            }
            // Any removal makes Run rescan this folder, since entries removed during readdir may
            // make the listing skip others.
            if (one == PassResult::Progress)
                result = one;
        }
        ::closedir(dir);
        return result;
    }

    PassResult HandleEntry(const char* name)
    {
        struct stat st {};
        if (::fstatat(m_current, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || m_stuck.count(IdOf(st)))
            return PassResult::NothingLeft;
        if (st.st_dev != m_device) {  // a mount point: leave the other file system alone
            m_stuck.insert(IdOf(st));
            return PassResult::NothingLeft;
        }
        // With AT_SYMLINK_NOFOLLOW a link to a folder is not S_ISDIR, so it is unlinked as a link.
        if (S_ISDIR(st.st_mode))
            return Descend(name, st);
        if (::unlinkat(m_current, name, 0) != 0) {
            m_stuck.insert(IdOf(st));
            return PassResult::NothingLeft;
        }
        return PassResult::Progress;
    }

    PassResult Descend(const char* name, const struct stat& st)
    {
        const int sub = OpenSubFolder(m_current, name);
        // Not openable as a folder without following a link, or changed since fstatat: it is tried
        // as an empty folder and otherwise marked stuck.
        if (sub < 0 || !HasId(sub, IdOf(st))) {
            if (sub >= 0)
                ::close(sub);
            if (::unlinkat(m_current, name, AT_REMOVEDIR) == 0)
                return PassResult::Progress;
            m_stuck.insert(IdOf(st));
            return PassResult::NothingLeft;
        }
        ::close(m_current);
        m_current = sub;
        m_path.push_back({name, IdOf(st)});
        return PassResult::Descended;
    }

    // Back to the parent, checked to be the folder we came from, and removes
    // the emptied child.
    bool Ascend()
    {
        // m_current is closed whatever happens; if ".." cannot be opened it becomes -1 and Run
        // stops.
        const int parent = OpenSubFolder(m_current, "..");
        ::close(m_current);
        m_current = parent;
        const Level child = m_path.back();
        m_path.pop_back();
        // The parent must carry the identity recorded on the way down; otherwise the walk ends
        // rather than remove from an unknown folder.
        if (parent < 0 || !HasId(parent, m_path.back().id))
            return false;
        // A child still holding stuck entries fails here and is marked stuck, so the parent's next
        // pass skips it.
        if (::unlinkat(parent, child.name.c_str(), AT_REMOVEDIR) != 0)
            m_stuck.insert(child.id);
        return true;
    }

    int m_current = -1;
    dev_t m_device = 0;
    std::vector<Level> m_path;
    std::set<FileId> m_stuck;
};

} // namespace

bool RemoveFolderBelow(const QString& base, const QStringList& below)
{
    if (below.isEmpty())
        return false;
    int parent = ::open(base.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Every component but the last is opened relative to the one before, which is then closed:
    // below {"a","b","c"} ends with base/a/b open and "c" as the top.
    for (qsizetype i = 0; parent >= 0 && i + 1 < below.size(); ++i) {
        const int next = OpenSubFolder(parent, below[i].toLocal8Bit().constData());
        ::close(parent);
        parent = next;
    }
    if (parent < 0)
        return false;
    const QByteArray topName = below.last().toLocal8Bit();
    const int top = OpenSubFolder(parent, topName.constData());
    if (top < 0) {
        ::close(parent);
        return false;
    }
    TreeEmptier(top).Run();
    ::close(top);
    // The result of the walk shows here: the top goes only if everything below it went.
    const bool removed = ::unlinkat(parent, topName.constData(), AT_REMOVEDIR) == 0;
    ::close(parent);
    return removed;
}
