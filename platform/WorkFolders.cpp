#include "platform/WorkFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

// First cut; hardened in the platform layer's own change.
QString PrivateRootFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString root = base + "/quorlin/";
    if (!QDir().mkpath(root))
        return {};
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return root;
}

bool CreateFolderPath(const QString& path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

bool DeleteFolderTree(const QString& path)
{
    const QString root = PrivateRootFolder();
    const QString clean = QDir::cleanPath(path);
    if (root.isEmpty() || path.isEmpty() || !clean.startsWith(root) || clean + "/" == root)
        return false;
    return QDir(clean).removeRecursively();
}

QString GetTempWorkFolder(const QString& folder)
{
    QString result = folder.isEmpty() ? PrivateRootFolder() + "tempjj32125/" : folder;
    if (!result.endsWith('/'))
        result += '/';
    return CreateFolderPath(result) ? result : QString();
}

QString MakeGuidTempName()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString GetProgramTempFolder()
{
    const QString root = PrivateRootFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + "Temp/";
    return CreateFolderPath(folder) ? folder : QString();
}
