#include "platform/WorkFolders.h"

#include "platform/FolderTreeRemover.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kGroupAndOtherBits = 0077;
const QString kRootFolderName = QStringLiteral("quorlin");
const QString kDefaultWorkFolderName = QStringLiteral("tempjj32125/");
const QString kProgramTempFolderName = QStringLiteral("Temp/");

QByteArray Native(const QString& path)
{
    return path.toLocal8Bit();
}

bool IsOwnFolder(const QString& path)
{
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid();
}

QString BaseFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsOwnFolder(runtime))
        return QDir::cleanPath(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::isAbsolutePath(cache) || !QDir().mkpath(cache) || !IsOwnFolder(cache))
        return {};
    return QDir::cleanPath(cache);
}

// Makes path a folder of the user that nobody else can enter. A link, a
// folder of someone else or anything that is not a folder is refused.
bool MakePrivateFolder(const QString& path)
{
    const QByteArray native = Native(path);
    if (::mkdir(native.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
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

} // namespace

QString PrivateRootFolder()
{
    const QString base = BaseFolder();
    if (base.isEmpty())
        return {};
    const QString root = base + '/' + kRootFolderName;
    return MakePrivateFolder(root) ? root + '/' : QString();
}

QString GetUserTempFolder()
{
    return PrivateRootFolder();
}

bool CreateFolderPath(const QString& path)
{
    if (!path.contains('/'))
        return false;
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
    const QString root = PrivateRootFolder();
    if (root.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(root) || clean.size() <= root.size())
        return false;
    const QStringList below = clean.mid(root.size()).split('/');
    return RemoveFolderBelow(QDir::cleanPath(root), below);
}

QString GetTempWorkFolder(const QString& folder)
{
    if (!folder.isEmpty())
        return CreatedOrEmpty(folder);
    const QString root = PrivateRootFolder();
    return root.isEmpty() ? QString() : CreatedOrEmpty(root + kDefaultWorkFolderName);
}

QString MakeGuidTempName()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString GetProgramTempFolder()
{
    const QString root = PrivateRootFolder();
    return root.isEmpty() ? QString() : CreatedOrEmpty(root + kProgramTempFolderName);
}
