#include "platform/WorkFolders.h"

#include "platform/FolderTreeRemover.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <QStringList>

#include <cerrno>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kGroupAndOtherBits = 0077;
const QString kRootFolderName = QStringLiteral("quorlin");
const QString kDefaultWorkFolderName = QStringLiteral("tempjj32125/");
const QString kProgramTempFolderName = QStringLiteral("Temp/");
const QString kOpenedFilesFolderName = QStringLiteral("Opened/");

QByteArray Native(const QString& path)
{
    return path.toLocal8Bit();
}

// The folders are checked for every item a run saves; the user does not
// change while the program runs.
uid_t OwnUser()
{
    static const uid_t user = ::geteuid();
    return user;
}

bool IsOwnFolder(const QString& path)
{
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == OwnUser();
}

QString CacheBaseFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::isAbsolutePath(cache) || !QDir().mkpath(cache) || !IsOwnFolder(cache))
        return {};
    return QDir::cleanPath(cache);
}

QString BaseFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsOwnFolder(runtime))
        return QDir::cleanPath(runtime);
    return CacheBaseFolder();
}

// Makes path a folder of the user that nobody else can enter. A link, a
// folder of someone else or anything that is not a folder is refused.
bool MakePrivateFolder(const QString& path)
{
    const QByteArray native = Native(path);
    // Asked for every item a run saves: a folder that is already the user's
    // own, private and no link passes with one look at the name itself.
    struct stat seen {};
    if (::lstat(native.constData(), &seen) == 0 && S_ISDIR(seen.st_mode) && seen.st_uid == OwnUser()
        && (seen.st_mode & kGroupAndOtherBits) == 0)
        return true;
    constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // An existing folder is opened (and checked below) without a mkdir that
    // can only fail.
    int fd = ::open(native.constData(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdir(native.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
        fd = ::open(native.constData(), kOpenFlags);
    }
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == OwnUser();
    if (ok && (st.st_mode & kGroupAndOtherBits) != 0)
        ok = ::fchmod(fd, kPrivateFolderMode) == 0;
    ::close(fd);
    return ok;
}

bool IsFolder(const QString& path)
{
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString CreatedOrEmpty(const QString& folder)
{
    return CreateFolderPath(folder) ? folder : QString();
}

// Work folders made by this process outside the private root, as clean paths.
// A work folder can be made inside another one ("TempBkp/((0))" inside
// "TempBkp"); when the outer one is deleted while an inner one is still in use,
// it is only released, and goes with the last folder it holds.
struct OwnedWorkFolders
{
    std::mutex lock;
    QStringList folders;
    QStringList released;
};

OwnedWorkFolders& Owned()
{
    static OwnedWorkFolders owned;
    return owned;
}

bool IsOwnFolderNotLink(const QString& path)
{
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == OwnUser();
}

bool IsAtOrBelow(const QString& clean, const QString& folder)
{
    return clean == folder || clean.startsWith(folder + '/');
}

// The innermost registered folder that holds clean (itself included); empty
// for none. Innermost, so that a nested work folder answers for itself.
QString OwnedFolderHolding(const QString& clean)
{
    OwnedWorkFolders& owned = Owned();
    std::lock_guard guard(owned.lock);
    QString holder;
    for (const QString& folder : owned.folders)
        if (IsAtOrBelow(clean, folder) && folder.size() > holder.size())
            holder = folder;
    return holder;
}

void ForgetOwnedFolder(const QString& folder)
{
    OwnedWorkFolders& owned = Owned();
    std::lock_guard guard(owned.lock);
    owned.folders.removeAll(folder);
}

bool HoldsLiveFolder(const OwnedWorkFolders& owned, const QString& folder)
{
    for (const QString& live : owned.folders)
        if (live != folder && IsAtOrBelow(live, folder))
            return true;
    return false;
}

// Takes folder out of use. True when it can be deleted now; false when it
// still holds a work folder in use, and is kept as released until then.
bool ReleaseOwnedFolder(const QString& folder)
{
    OwnedWorkFolders& owned = Owned();
    std::lock_guard guard(owned.lock);
    if (!HoldsLiveFolder(owned, folder))
        return true;
    owned.folders.removeAll(folder);
    if (!owned.released.contains(folder))
        owned.released.append(folder);
    return false;
}

// The registered folder's own name is opened without following links, like
// every level below it; only the folder that holds it is taken as given.
bool RemoveOwnedPath(const QString& clean, const QString& folder)
{
    const qsizetype cut = folder.lastIndexOf('/');
    if (cut < 0)
        return false;
    const QString base = cut == 0 ? QStringLiteral("/") : folder.left(cut);
    return RemoveFolderBelow(base, clean.mid(cut + 1).split('/'));
}

// Deletes the released folders that no longer hold a work folder in use.
void DeleteFreedReleasedFolders()
{
    QStringList freed;
    {
        OwnedWorkFolders& owned = Owned();
        std::lock_guard guard(owned.lock);
        for (const QString& folder : std::as_const(owned.released))
            if (!HoldsLiveFolder(owned, folder))
                freed.append(folder);
        for (const QString& folder : std::as_const(freed))
            owned.released.removeAll(folder);
    }
    for (const QString& folder : std::as_const(freed))
        RemoveOwnedPath(folder, folder);
}

bool DeleteInOwnedFolder(const QString& clean, const QString& folder)
{
    if (clean == folder && !ReleaseOwnedFolder(folder))
        return false;
    const bool removed = RemoveOwnedPath(clean, folder);
    if (removed && clean == folder) {
        ForgetOwnedFolder(folder);
        DeleteFreedReleasedFolders();
    }
    return removed;
}

} // namespace

namespace {

QString PrivateRootIn(const QString& base)
{
    if (base.isEmpty())
        return {};
    const QString root = base + '/' + kRootFolderName;
    return MakePrivateFolder(root) ? root + '/' : QString();
}

} // namespace

QString PrivateRootFolder()
{
    return PrivateRootIn(BaseFolder());
}

QString PrivateCacheFolder()
{
    return PrivateRootIn(CacheBaseFolder());
}

QString GetUserTempFolder()
{
    return PrivateCacheFolder();
}

bool CreateFolderPath(const QString& path)
{
    if (!path.contains('/'))
        return false;
    // The work folders are asked for many times an item: one look when the
    // folder is there, the walk through its levels only when it is not.
    if (IsFolder(path))
        return true;
    QString level = path.startsWith('/') ? QStringLiteral("/") : QString();
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!level.isEmpty() && !level.endsWith('/'))
            level += '/';
        level += part;
        // Existing levels simply fail here; only the end result counts.
        ::mkdir(Native(level).constData(), kPrivateFolderMode);
    }
    return IsFolder(path);
}

bool DeleteFolderTree(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString owned = OwnedFolderHolding(clean);
    if (!owned.isEmpty())
        return DeleteInOwnedFolder(clean, owned);
    for (const QString& root : {PrivateRootFolder(), PrivateCacheFolder()}) {
        if (root.isEmpty() || !clean.startsWith(root) || clean.size() <= root.size())
            continue;
        const QStringList below = clean.mid(root.size()).split('/');
        return RemoveFolderBelow(QDir::cleanPath(root), below);
    }
    return false;
}

bool RegisterOwnedWorkFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (clean == QStringLiteral("/") || !IsOwnFolderNotLink(clean))
        return false;
    OwnedWorkFolders& owned = Owned();
    std::lock_guard guard(owned.lock);
    if (!owned.folders.contains(clean))
        owned.folders.append(clean);
    return true;
}

namespace {

// The roots' fixed folders get the root's own check: a link planted under a
// fixed name, or a folder of someone else, is refused, never written through.
QString PrivateSubfolder(const QString& root, const QString& name)
{
    if (root.isEmpty())
        return {};
    const QString folder = root + name;
    return MakePrivateFolder(folder.chopped(1)) ? folder : QString();
}

} // namespace

bool ClearWorkFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder
                                                                       : QDir::current().absoluteFilePath(folder));
    QStringList nested;
    {
        OwnedWorkFolders& owned = Owned();
        std::lock_guard guard(owned.lock);
        for (const QString& live : std::as_const(owned.folders))
            if (live != clean && IsAtOrBelow(live, clean))
                nested.append(live);
    }
    // Entry by entry: deleting the folder itself would end its registration.
    // Asked before every item a run saves, when the folder is mostly empty
    // already: one plain listing, no look at each entry beyond its type.
    DIR* dir = ::opendir(Native(clean).constData());
    if (!dir)
        return IsFolder(clean) || CreateFolderPath(clean + '/');
    QStringList files;
    QStringList folders;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = clean + '/' + QFile::decodeName(name);
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::lstat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        (folder ? folders : files).append(path);
    }
    ::closedir(dir);
    auto holdsNested = [&](const QString& path) {
        for (const QString& live : std::as_const(nested))
            if (IsAtOrBelow(live, path))
                return true;
        return false;
    };
    for (const QString& path : std::as_const(folders))
        if (!holdsNested(path))
            DeleteFolderTree(path);
    for (const QString& path : std::as_const(files))
        ::unlink(Native(path).constData());
    return true;
}

QString GetTempWorkFolder(const QString& folder)
{
    if (!folder.isEmpty())
        return CreatedOrEmpty(folder);
    return PrivateSubfolder(PrivateCacheFolder(), kDefaultWorkFolderName);
}

QString MakeGuidTempName()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString GetProgramTempFolder()
{
    return PrivateSubfolder(PrivateRootFolder(), kProgramTempFolderName);
}

QString GetOpenedFilesFolder()
{
    return PrivateSubfolder(PrivateCacheFolder(), kOpenedFilesFolderName);
}

bool EmptyOpenedFilesFolder()
{
    const QString folder = GetOpenedFilesFolder();
    return !folder.isEmpty() && ClearWorkFolder(folder);
}

QString MakeOwnSubfolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QString own = (folder.endsWith('/') ? folder : folder + '/')
                      + QUuid::createUuid().toString(QUuid::WithoutBraces) + '/';
    // mkdir fails on anything already there: the folder is new and ours.
    if (::mkdir(Native(own.chopped(1)).constData(), kPrivateFolderMode) != 0)
        return {};
    return own;
}
