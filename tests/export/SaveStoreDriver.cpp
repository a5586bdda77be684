#include "SaveStoreDriver.h"

#include <QDir>
#include <QDirIterator>

#include <QProcess>

#include <gtest/gtest.h>

CDriverRun RunSaveStore(const QStringList& args, const QString& workingFolder, const std::function<void()>& inChild)
{
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(SAVE_STORE_PATH), args);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError())};
}

QString IpmSubtreePath(const QStringList& folderPaths)
{
    const auto below = [&](const QString& path) {
        int count = 0;
        for (const QString& other : folderPaths)
            count += other.startsWith(path + QLatin1Char('/')) ? 1 : 0;
        return count;
    };
    QString best;
    int bestBelow = 0;
    for (const QString& path : folderPaths) {
        const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (names.size() == 2 && names[1] == QLatin1String("IPM_SUBTREE") && below(path) > bestBelow) {
            best = path;
            bestBelow = below(path);
        }
    }
    if (!best.isEmpty())
        return best;
    for (const QString& path : folderPaths) {
        if (path.count(QLatin1Char('/')) == 1 && below(path) > bestBelow) {
            best = path;
            bestBelow = below(path);
        }
    }
    return best;
}

QString SavedFolderPath(const QString& folderPath, const QString& ipmPath)
{
    QStringList names = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList chain = ipmPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype same = 0;
    while (same < names.size() && same < chain.size() && names[same] == chain[same])
        ++same;
    return QLatin1Char('/') + names.mid(same).join(QLatin1Char('/'));
}

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(300000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList FilesBelow(const QString& root, const QString& suffix)
{
    QStringList files;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            files << path;
    }
    files.sort();
    return files;
}
