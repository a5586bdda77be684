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
#include <vector>
#include <unistd.h>

namespace {

void SetReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// An output that the disk had no room for says so (see FullDisk.h).
void SetWriteReason(QString* reason, int error, const QString& otherwise)
{
    SetReason(reason, WriteFailureText(error, CWritePlace::Destination, otherwise));
}

} // namespace

bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) {
        SetReason(reason, QStringLiteral("No output file name"));
        return false;
    }
    // Bytes held whole are written straight under their name: three system
    // calls, where a file made without a name and linked once written costs
    // more than the writing of a small one.
    bool created = false;
    const int error = WriteWholeNewFile(AT_FDCWD, QFile::encodeName(path), bytes, created);
    if (error == 0)
        return true;
    if (created)
        SetWriteReason(reason, error, QStringLiteral("Unable to write the file"));
    else
        SetWriteReason(reason, error, error == EEXIST ? QStringLiteral("The file already exists")
                                                      : QStringLiteral("Unable to create the file"));
    return false;
}

bool WriteNewFileBy(const QString& path, const std::function<bool(CBinaryFile& file, QString& reason)>& write,
                    QString* reason)
{
    const QFileInfo target(path);
    if (path.isEmpty() || target.fileName().isEmpty()) {
        SetReason(reason, QStringLiteral("No output file name"));
        return false;
    }
    // A name already taken (even by a dangling link) is refused where the
    // file is named, which link() never does over anything: no look first.
    // Best a file without a name, named once whole: nothing half-written is
    // ever seen, and the folder changes once instead of three times (a
    // temp name made, linked, removed), which tells when many are written
    // into one folder side by side.
    CBinaryFile file;
    if (file.CreateUnnamedIn(target.absolutePath())) {
        QString why;
        errno = 0;
        if (!write(file, why)) {
            SetWriteReason(reason, errno, why.isEmpty() ? QStringLiteral("Unable to write the file") : why);
            return false;
        }
        if (file.LinkAs(target.absoluteFilePath()))
            return true;
        SetWriteReason(reason, errno, errno == EEXIST ? QStringLiteral("The file already exists")
                                                      : QStringLiteral("Unable to create the file"));
        return false;
    }
    const QString temp = target.absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    if (!file.CreateExclusive(temp)) {
        SetWriteReason(reason, errno, QStringLiteral("Unable to create the file"));
        return false;
    }
    QString why;
    errno = 0;
    const bool written = write(file, why);
    const int writeError = errno;
    file.Close();
    const QByteArray from = temp.toLocal8Bit();
    if (!written) {
        ::unlink(from.constData());
        SetWriteReason(reason, writeError, why.isEmpty() ? QStringLiteral("Unable to write the file") : why);
        return false;
    }
    // link() refuses an existing name (also a dangling link), so a file that
    // appeared meanwhile is never replaced.
    const QByteArray to = target.absoluteFilePath().toLocal8Bit();
    const int linked = ::link(from.constData(), to.constData());
    const int linkError = errno;
    ::unlink(from.constData());
    if (linked != 0) {
        SetWriteReason(reason, linkError, linkError == EEXIST ? QStringLiteral("The file already exists")
                                                              : QStringLiteral("Unable to create the file"));
        return false;
    }
    return true;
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
// with '/'); empty, with reason set, when it cannot be made (nothing is left
// then).
QString CopyToTempFile(const QString& source, const QString& folder, QString* reason)
{
    CBinaryFile input;
    if (!input.OpenRead(source)) {
        SetReason(reason, QStringLiteral("Unable to read the composed file"));
        return {};
    }
    const QString temp = folder + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                       + QStringLiteral(".part");
    CBinaryFile output;
    if (!output.CreateExclusive(temp)) {
        SetWriteReason(reason, errno, QStringLiteral("Unable to create a file in the destination folder"));
        return {};
    }
    const QByteArray from = QFile::encodeName(temp);
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    int error = 0;
    for (;;) {
        const uint64_t got = input.Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (!output.Write(buffer.data(), got)) {
            error = errno;
            ok = false;
            break;
        }
    }
    ok = ok && input.GetPosition() == input.GetLength();
    output.Close();
    if (!ok) {
        ::unlink(from.constData());
        SetWriteReason(reason, error, QStringLiteral("Unable to write the file"));
        return {};
    }
    return temp;
}

// Renames from to to only while to names nothing (not even a dangling link):
// 0, or -1 with errno set.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // FAT and exFAT drives have no hard links but refuse to replace here.
    int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        moved = ::link(from.constData(), to.constData());
        if (moved == 0)
            ::unlink(from.constData());
    }
    return moved;
}

} // namespace

bool CopyToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                           const QString& extension, QString* finalPath, QString* reason)
{
    const QString temp = CopyToTempFile(source, folder, reason);
    if (temp.isEmpty())
        return false;
    if (RenameToNewNumberedFile(temp, folder, stem, extension, finalPath))
        return true;
    ::unlink(QFile::encodeName(temp).constData());
    SetReason(reason, QStringLiteral("Unable to create the file"));
    return false;
}

bool MoveToNewFile(const QString& source, const QString& target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (RenameNoReplace(from, to) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const QString temp = CopyToTempFile(source, QFileInfo(target).path() + QLatin1Char('/'), nullptr);
    if (temp.isEmpty())
        return false;
    const QByteArray copy = QFile::encodeName(temp);
    if (RenameNoReplace(copy, to) != 0) {
        ::unlink(copy.constData());
        return false;
    }
    ::unlink(from.constData());
    return true;
}

bool RenameToNewNumberedFile(const QString& path, const QString& folder, const QString& stem,
                             const QString& extension, QString* finalPath)
{
    const QByteArray from = QFile::encodeName(path);
    // The rename refuses any existing name: a name taken (by another
    // program, or by a link planted there) moves on to the next number.
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        const QByteArray to = QFile::encodeName(folder + name);
        if (RenameNoReplace(from, to) == 0) {
            if (finalPath)
                *finalPath = folder + name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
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
