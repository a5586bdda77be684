#include "platform/NewFile.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/NewFileFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void SetReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// An output that the disk had no room for says so (see FullDisk.h); any
// other failure gives the system's own words for it.
void SetWriteReason(QString* reason, int error, const QString& what)
{
    SetReason(reason, WriteFailureCauseText(error, CWritePlace::Destination, what));
}

// Errors of a file system that has no hard links: FAT and exFAT (EPERM),
// and drives through FUSE whose driver has none.
bool NoHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// A name that could not be taken: the name taken already says it all.
void SetNamingReason(QString* reason, int error)
{
    if (error == EEXIST)
        SetReason(reason, QStringLiteral("The file already exists"));
    else
        SetWriteReason(reason, error, QStringLiteral("Unable to create the file"));
}

// A drive may say that it renamed a file and yet hold nothing under the new
// name (a FAT drive through FUSE lost long-named files so once its folder
// had grown): the file counts as named only when to holds a file of its
// size. One look, after the rename.
bool StandsUnder(const QByteArray& to, int64_t size)
{
    struct stat st;
    return ::lstat(to.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

// RenameNoReplace's answer for a file the drive said it renamed but lost.
constexpr int kRenameLost = -2;

// The size of the file at path, which is about to be renamed; -1 (errno
// set) when there is none.
int64_t SizeOf(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_size : -1;
}

// On a drive that can neither rename without replacing nor link, the name
// is claimed by an empty file of ours, made exclusively (so only while it
// names nothing, not even a dangling link), and the complete file renamed
// over that claim: over nothing of anyone else's. 0, or -1 with errno set
// (EEXIST for a name taken); a claim not taken over is removed.
int RenameOverOwnClaim(const QByteArray& from, const QByteArray& to)
{
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0)
        return -1;
    ::close(claim);
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return -1;
}

// Renames from to to only while to names nothing (not even a dangling link).
int RenameNoReplaceOnly(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Some kernels, and drives through FUSE, cannot refuse a taken name as
    // they rename: a link can, where the drive has links.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    return NoHardLinks(errno) ? RenameOverOwnClaim(from, to) : -1;
}

// Renames from, a file of size bytes, to to only while to names nothing
// (not even a dangling link): 0; -1 with errno set (EEXIST for a name
// taken, EXDEV across file systems); or kRenameLost (errno ENOENT) when
// the drive said it renamed the file but holds no such file under to.
int RenameNoReplace(const QByteArray& from, const QByteArray& to, int64_t size)
{
    if (RenameNoReplaceOnly(from, to) != 0)
        return -1;
    if (StandsUnder(to, size))
        return 0;
    errno = ENOENT;
    return kRenameLost;
}

// False, with the reason of a file that could not take its name (lost by
// the drive, or the name refused) and errno as RenameNoReplace left it.
bool NotRenamed(QString* reason, int renamed)
{
    const int error = errno;
    if (renamed == kRenameLost)
        SetReason(reason, kFileLostText);
    else
        SetNamingReason(reason, error);
    errno = error;
    return false;
}

// Renames from, a file of size bytes, to the first of the paths next()
// gives in turn (empty when there are no more) that names nothing: false,
// with reason set (and errno), when a name could not be taken for another
// reason than that it was taken, when the drive lost the file, or when
// every name was taken.
bool RenameToFirstFree(const QByteArray& from, int64_t size, const std::function<QString()>& next,
                       QString* finalPath, QString* reason)
{
    int renamed = -1;
    errno = EEXIST;
    for (QString name = next(); !name.isEmpty(); name = next()) {
        renamed = RenameNoReplace(from, QFile::encodeName(name), size);
        if (renamed == 0) {
            if (finalPath)
                *finalPath = name;
            return true;
        }
        if (renamed == kRenameLost || errno != EEXIST)
            break;
    }
    return NotRenamed(reason, renamed);
}

// The names a new file tries in turn: the one asked for, then, where a
// taken name moves on, that name numbered as the save run numbers every
// name it makes ("7.msg", "7(1).msg", "7(2).msg"...). A number the name
// holds already is its own ("Report (2019).msg" goes on to
// "Report (2019)(1).msg", never to "Report (2020).msg", another item's
// name as it looks).
class CNameSeries
{
public:
    CNameSeries(const QString& path, bool numbered) : m_strFirst(path), m_bNumbered(numbered)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        m_strFolder = path.left(slash + 1);
        SplitExtension(path.mid(slash + 1), m_strStem, m_strExtension);
    }
    // Empty once there is no further name to try.
    QString Next()
    {
        if (m_bFirst) {
            m_bFirst = false;
            return m_strFirst;
        }
        if (!m_bNumbered || ++m_nNumber >= kMaxNumberedTries)
            return {};
        return m_strFolder + NumberedName(m_strStem, m_strExtension, m_nNumber);
    }

private:
    QString m_strFirst;
    QString m_strFolder;
    QString m_strStem;
    QString m_strExtension;
    int m_nNumber = 0;
    bool m_bNumbered = false;
    bool m_bFirst = true;
};

bool WriteInto(CBinaryFile& file, const std::function<bool(CBinaryFile& file, QString& reason)>& write,
               QString* reason)
{
    QString why;
    errno = 0;
    if (write(file, why))
        return true;
    SetWriteReason(reason, WriteErrorOf(file.GetDescriptor(), errno),
                   why.isEmpty() ? QStringLiteral("Unable to write the file") : why);
    return false;
}

// A file system may report a failed write only at the close (a network or
// FUSE drive): such a file is no output. A close interrupted has closed the
// file all the same, and says nothing of its data.
bool CloseWritten(CBinaryFile& file, QString* reason)
{
    if (file.Close() || errno == EINTR)
        return true;
    SetWriteReason(reason, errno, QStringLiteral("Unable to write the file"));
    return false;
}

// Best a file without a name, named once whole and closed: nothing
// half-written is ever seen, and the folder changes once instead of three
// times (a temp name made, renamed, removed), which tells when many are
// written into one folder side by side. A name already taken (even by a
// dangling link) is refused where the file is named, which link() never
// does over anything: no look first.
bool WriteUnnamedThenName(CBinaryFile& file, CNameSeries& names,
                          const std::function<bool(CBinaryFile& file, QString& reason)>& write, QString* finalPath,
                          QString* reason)
{
    if (!WriteInto(file, write, reason))
        return false;
    QString name;
    for (name = names.Next(); !name.isEmpty(); name = names.Next()) {
        if (file.LinkAs(name))
            break;
        if (errno != EEXIST) {
            SetNamingReason(reason, errno);
            return false;
        }
    }
    if (name.isEmpty()) {
        SetNamingReason(reason, EEXIST);
        return false;
    }
    // Closed only once named: an unnamed file closed is gone.
    if (!CloseWritten(file, reason)) {
        ::unlink(QFile::encodeName(name).constData());
        return false;
    }
    if (finalPath)
        *finalPath = name;
    return true;
}

// Where files without a name cannot be made (FAT, exFAT, network drives):
// written and closed under a private temp name beside the target, then
// renamed to it only while it names nothing.
bool WriteTempThenRename(CBinaryFile& file, const QString& folder, CNameSeries& names,
                         const std::function<bool(CBinaryFile& file, QString& reason)>& write, QString* finalPath,
                         QString* reason)
{
    const QString temp =
        folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    if (!file.CreateExclusive(temp)) {
        SetWriteReason(reason, errno, QStringLiteral("Unable to create the file"));
        return false;
    }
    const QByteArray from = QFile::encodeName(temp);
    if (!WriteInto(file, write, reason)) {
        file.Close();
        ::unlink(from.constData());
        return false;
    }
    // Asked of the open file: what the name must hold once renamed.
    const auto size = static_cast<int64_t>(file.GetLength());
    if (!CloseWritten(file, reason)) {
        ::unlink(from.constData());
        return false;
    }
    if (RenameToFirstFree(from, size, [&names] { return names.Next(); }, finalPath, reason))
        return true;
    ::unlink(from.constData());
    return false;
}

bool WriteNewFileInSeries(const QString& path, bool numbered,
                          const std::function<bool(CBinaryFile& file, QString& reason)>& write, QString* finalPath,
                          QString* reason)
{
    const QFileInfo target(path);
    if (path.isEmpty() || target.fileName().isEmpty()) {
        SetReason(reason, QStringLiteral("No output file name"));
        return false;
    }
    CNameSeries names(path, numbered);
    CBinaryFile file;
    if (file.CreateUnnamedIn(target.absolutePath()))
        return WriteUnnamedThenName(file, names, write, finalPath, reason);
    return WriteTempThenRename(file, target.absolutePath(), names, write, finalPath, reason);
}

bool WriteWholeInSeries(const QString& path, bool numbered, const QByteArray& bytes, QString* finalPath,
                        QString* reason)
{
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) {
        SetReason(reason, QStringLiteral("No output file name"));
        return false;
    }
    // Bytes held whole are written straight under their name, which the
    // exclusive create takes only while it is free: three system calls,
    // where a file made without a name and linked once written costs more
    // than the writing of a small one.
    CNameSeries names(path, numbered);
    for (QString name = names.Next(); !name.isEmpty(); name = names.Next()) {
        bool created = false;
        const int error = WriteWholeNewFile(AT_FDCWD, QFile::encodeName(name), bytes, created);
        if (error == 0) {
            if (finalPath)
                *finalPath = name;
            return true;
        }
        if (error == EEXIST && !created)
            continue;
        if (created)
            SetWriteReason(reason, error, QStringLiteral("Unable to write the file"));
        else
            SetNamingReason(reason, error);
        return false;
    }
    SetNamingReason(reason, EEXIST);
    return false;
}

} // namespace

bool WriteNewFileBy(const QString& path, const std::function<bool(CBinaryFile& file, QString& reason)>& write,
                    QString* reason)
{
    return WriteNewFileInSeries(path, false, write, nullptr, reason);
}

bool WriteNewFileOrNextNumberBy(const QString& path,
                                const std::function<bool(CBinaryFile& file, QString& reason)>& write,
                                QString* finalPath, QString* reason)
{
    return WriteNewFileInSeries(path, true, write, finalPath, reason);
}

bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    return WriteWholeInSeries(path, false, bytes, nullptr, reason);
}

bool WriteNewFileOrNextNumber(const QString& path, const QByteArray& bytes, QString* finalPath, QString* reason)
{
    return WriteWholeInSeries(path, true, bytes, finalPath, reason);
}

namespace {

bool NameTaken(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

QString FreeNumberedName(const QString& folder, const QString& stem, const QString& extension)
{
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        if (!NameTaken(QFile::encodeName(folder + name)))
            return name;
    }
    return {};
}

namespace {

// A complete copy of source under a private temp name in folder (ending
// with '/'), of size bytes; empty, with reason set, when it cannot be made
// (nothing is left then).
QString CopyToTempFile(const QString& source, const QString& folder, int64_t& size, QString* reason)
{
    CBinaryFile input;
    if (!input.OpenRead(source)) {
        SetReason(reason, QStringLiteral("Unable to read the composed file"));
        return {};
    }
    // Had before the file is made: memory that runs out leaves no file.
    std::vector<char> buffer(64 * 1024);
    const QString temp = folder + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                       + QStringLiteral(".part");
    CBinaryFile output;
    if (!output.CreateExclusive(temp)) {
        SetWriteReason(reason, errno, QStringLiteral("Unable to create a file in the destination folder"));
        return {};
    }
    const QByteArray from = QFile::encodeName(temp);
    bool ok = true;
    int error = 0;
    for (;;) {
        const uint64_t got = input.Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (!output.Write(buffer.data(), got)) {
            error = WriteErrorOf(output.GetDescriptor(), errno);
            ok = false;
            break;
        }
    }
    size = static_cast<int64_t>(input.GetLength());
    ok = ok && static_cast<int64_t>(input.GetPosition()) == size;
    // A write the file system reports only at the close fails the copy too.
    if (!output.Close() && ok && errno != EINTR) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(from.constData());
        SetWriteReason(reason, error, QStringLiteral("Unable to write the file"));
        return {};
    }
    return temp;
}

// RenameToNewNumberedFile for a file of size bytes, with the reason when
// it could not be renamed.
bool RenameToNumberedName(const QByteArray& from, int64_t size, const QString& folder, const QString& stem,
                          const QString& extension, QString* finalPath, QString* reason)
{
    // The rename refuses any existing name: a name taken (by another
    // program, or by a link planted there) moves on to the next number.
    int number = 0;
    return RenameToFirstFree(
        from, size,
        [&]() { return number < kMaxNumberedTries ? folder + NumberedName(stem, extension, number++) : QString(); },
        finalPath, reason);
}

} // namespace

bool CopyToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                           const QString& extension, QString* finalPath, QString* reason)
{
    int64_t size = 0;
    const QString temp = CopyToTempFile(source, folder, size, reason);
    if (temp.isEmpty())
        return false;
    const QByteArray copy = QFile::encodeName(temp);
    if (RenameToNumberedName(copy, size, folder, stem, extension, finalPath, reason))
        return true;
    ::unlink(copy.constData());
    return false;
}

bool MoveToNewFile(const QString& source, const QString& target, QString* reason, int64_t size)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (size < 0)
        size = SizeOf(from);
    if (size < 0) {
        SetNamingReason(reason, errno);
        return false;
    }
    const int renamed = RenameNoReplace(from, to, size);
    if (renamed == 0)
        return true;
    if (renamed == kRenameLost || errno != EXDEV)
        return NotRenamed(reason, renamed);
    int64_t copied = 0;
    const QString temp = CopyToTempFile(source, QFileInfo(target).path() + QLatin1Char('/'), copied, reason);
    if (temp.isEmpty())
        return false;
    const QByteArray copy = QFile::encodeName(temp);
    const int copyRenamed = RenameNoReplace(copy, to, copied);
    if (copyRenamed != 0) {
        NotRenamed(reason, copyRenamed);
        ::unlink(copy.constData());
        return false;
    }
    ::unlink(from.constData());
    return true;
}

bool MoveToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                           const QString& extension, QString* finalPath, int64_t size)
{
    const QByteArray from = QFile::encodeName(source);
    if (size < 0)
        size = SizeOf(from);
    if (size < 0)
        return false;
    if (RenameToNumberedName(from, size, folder, stem, extension, finalPath, nullptr))
        return true;
    if (errno != EXDEV)
        return false;
    if (!CopyToNewNumberedFile(source, folder, stem, extension, finalPath))
        return false;
    ::unlink(QFile::encodeName(source).constData());
    return true;
}

bool RenameToNewNumberedFile(const QString& path, const QString& folder, const QString& stem,
                             const QString& extension, QString* finalPath)
{
    const QByteArray from = QFile::encodeName(path);
    const int64_t size = SizeOf(from);
    return size >= 0 && RenameToNumberedName(from, size, folder, stem, extension, finalPath, nullptr);
}

bool LinkOrCopyToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                                 const QString& extension, QString* finalPath, QString* reason)
{
    const QByteArray from = QFile::encodeName(source);
    // Only a plain file with no other name is given a second one: never a
    // link, never a file someone else may still change.
    // The program never changes who it runs as: asked once, not per item.
    static const uid_t kOwnUser = ::geteuid();
    struct stat st;
    const bool linkable = ::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1
                       && st.st_uid == kOwnUser;
    for (int number = 0; linkable && number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        const QByteArray to = QFile::encodeName(folder + name);
        // link() refuses any existing name (a dangling link too), like the
        // copy's final step: a name taken moves on to the next number.
        if (::link(from.constData(), to.constData()) == 0) {
            if (finalPath)
                *finalPath = folder + name;
            return true;
        }
        // Another file system, or one without hard links: copy instead.
        if (errno != EEXIST)
            break;
    }
    return CopyToNewNumberedFile(source, folder, stem, extension, finalPath, reason);
}

bool WriteNewNumberedFile(const QByteArray& bytes, const QString& folder, const QString& stem,
                          const QString& extension, QString* finalPath, QString* reason)
{
    CNewFileFolder output;
    return output.WriteNumbered(folder, bytes, stem, extension, finalPath, reason);
}

bool ReachesByRename(const QString& workFolder, const QString& folder)
{
    struct statx work {};
    struct statx there {};
    if (::statx(AT_FDCWD, QFile::encodeName(workFolder).constData(), 0, STATX_MNT_ID, &work) != 0
        || ::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_MNT_ID, &there) != 0)
        return false;
    // Two mounts of one file system (a bind mount) share a device, yet a
    // rename between them fails as between two drives: the mount decides,
    // where the system names it (Linux 5.8 on).
    if ((work.stx_mask & there.stx_mask & STATX_MNT_ID) != 0)
        return work.stx_mnt_id == there.stx_mnt_id;
    return work.stx_dev_major == there.stx_dev_major && work.stx_dev_minor == there.stx_dev_minor;
}

void StartWriteback(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

bool SyncFolderFileSystem(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}
