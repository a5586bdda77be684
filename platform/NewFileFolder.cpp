/*
 * Writes new files into a folder that is held open by descriptor, and builds the numbered,
 * length-capped names they try. Hold opens the folder once and keeps that descriptor while the
 * same path is asked for, so WriteNumbered and FreeName look names up relative to it.
 * WriteWholeNewFile does one exclusive create, write and close, removes its file on any failure,
 * and says whether it had created it. The name helpers keep names within kMaxOutputNameBytes of
 * UTF-8, leaving room for a number and an extension.
 */
#include "platform/NewFileFolder.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A full disk said as such, any other failure with the system's own words.
void SetReason(QString* reason, int error, const QString& what)
{
    if (reason)
        *reason = WriteFailureCauseText(error, CWritePlace::Destination, what);
}

} // namespace

QString NumberedName(const QString& stem, const QString& extension, int number)
{
    // For example, stem "7", extension ".msg" and number 2 give "7(2).msg".
    return number == 0 ? stem + extension : stem + QStringLiteral("(%1)").arg(number) + extension;
}

void SplitExtension(const QString& name, QString& stem, QString& extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Requiring dot > 0 makes both a name with no dot (-1) and ".part" (0) all stem. "a.b.c"
    // splits into "a.b" and ".c".
    stem = dot > 0 ? name.left(dot) : name;
    extension = dot > 0 ? name.mid(dot) : QString();
}

QString LeftUtf8Bytes(const QString& text, int maxBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured as one character so the cut never splits it. A lone
        // surrogate counts as one unit.
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        // Worked case: "aéé" with maxBytes 3 takes "a" (1 byte) and "é" (3 in all). The second "é"
        // would reach 5, so the result is "aé".
        const qsizetype size = QStringView(text).mid(end, units).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

QString CapNumberedName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxOutputNameBytes)
        return name;
    QString stem;
    QString extension;
    SplitExtension(name, stem, extension);
    // A ".msg" extension (4 bytes) leaves the stem at most 196 bytes. An extension of 200 bytes or
    // more makes the limit zero or negative, the cut comes out empty, and the whole name is cut
    // instead.
    const QString cut = LeftUtf8Bytes(stem, kMaxOutputNameBytes - static_cast<int>(extension.toUtf8().size()));
    return cut.isEmpty() ? LeftUtf8Bytes(name, kMaxOutputNameBytes) : cut + extension;
}

int WriteWholeNewFile(int folder, const QByteArray& name, const QByteArray& bytes, bool& created)
{
    created = false;
    // Made exclusively: any name already there, a link too (dangling or
    // not), is refused and so never written through.
    CBinaryFile file;
    if (!file.CreateExclusiveAt(folder, name))
        return errno;
    created = true;
    int error = 0;
    // If neither WriteErrorOf nor errno yields a code, EIO is returned, so a failed write never
    // reports 0.
    errno = 0;
    if (!file.Write(bytes.constData(), static_cast<uint64_t>(bytes.size()))) {
        error = WriteErrorOf(file.GetDescriptor(), errno);
        if (error == 0)
            error = EIO;
    }
    // A file system may report a failed write only at the close.
    if (!file.Close() && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ::unlinkat(folder, name.constData(), 0);
    return error;
}

CNewFileFolder::~CNewFileFolder()
{
    Release();
}

bool CNewFileFolder::Hold(const QString& folder)
{
    // A different folder, or one whose descriptor is closed, is released first and then opened
    // anew.
    if (m_fd >= 0 && folder == m_strFolder)
        return true;
    Release();
    if (folder.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    // The descriptor serves only as a base for lookups by name (O_PATH); it is never read.
    m_fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_strFolder = folder;
    return true;
}

void CNewFileFolder::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_strFolder.clear();
}

QString CNewFileFolder::FreeName(const QString& folder, const QString& stem, const QString& extension)
{
    if (!Hold(folder))
        return NumberedName(stem, extension, 0);
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        struct stat st;
        // Anything but a thing there leaves the name to the write, which
        // says what is wrong.
        if (::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return name;
    }
    return {};
}

bool CNewFileFolder::WriteNumbered(const QString& folder, const QByteArray& bytes, const QString& stem,
                                   const QString& extension, QString* finalPath, QString* reason)
{
    if (!Hold(folder)) {
        SetReason(reason, errno, QStringLiteral("Unable to create a file in the destination folder"));
        return false;
    }
    for (int number = 0; number < kMaxNumberedTries; ++number) {
        const QString name = NumberedName(stem, extension, number);
        bool created = false;
        // EEXIST with created false means the name was taken. With created true, the file was made
        // here and then failed.
        const int error = WriteWholeNewFile(m_fd, QFile::encodeName(name), bytes, created);
        if (error == 0) {
            if (finalPath)
                *finalPath = m_strFolder + name;
            return true;
        }
        // A name taken (by another program, or by a link planted there)
        // moves on to the next number.
        if (error == EEXIST && !created)
            continue;
        SetReason(reason, error, created ? QStringLiteral("Unable to write the file")
                                         : QStringLiteral("Unable to create a file in the destination folder"));
        return false;
    }
    // All kMaxNumberedTries names were taken, so no errno applies.
    SetReason(reason, 0, QStringLiteral("Unable to create the file"));
    return false;
}
