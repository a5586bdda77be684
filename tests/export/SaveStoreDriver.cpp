#include "SaveStoreDriver.h"

#include <QProcess>

CDriverRun RunSaveStore(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(SAVE_STORE_PATH), args);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError())};
}
