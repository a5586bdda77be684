#include "platform/NewFile.h"

#include "platform/BinaryFile.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace {

void SetReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

} // namespace

bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* reason)
{
    const QFileInfo target(path);
    if (path.isEmpty() || target.fileName().isEmpty()) {
        SetReason(reason, QStringLiteral("No output file name"));
        return false;
    }
    if (target.exists() || target.isSymLink()) {
        SetReason(reason, QStringLiteral("The file already exists"));
        return false;
    }
    const QString temp = target.absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    CBinaryFile file;
    if (!file.CreateExclusive(temp)) {
        SetReason(reason, QStringLiteral("Unable to create the file"));
        return false;
    }
    const bool written = file.Write(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    file.Close();
    const QByteArray from = temp.toLocal8Bit();
    if (!written) {
        ::unlink(from.constData());
        SetReason(reason, QStringLiteral("Unable to write the file"));
        return false;
    }
    // link() refuses an existing name (also a dangling link), so a file that
    // appeared meanwhile is never replaced.
    const QByteArray to = target.absoluteFilePath().toLocal8Bit();
    const int linked = ::link(from.constData(), to.constData());
    const int linkError = errno;
    ::unlink(from.constData());
    if (linked != 0) {
        SetReason(reason, linkError == EEXIST ? QStringLiteral("The file already exists")
                                              : QStringLiteral("Unable to create the file"));
        return false;
    }
    return true;
}
