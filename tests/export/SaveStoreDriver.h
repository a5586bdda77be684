#pragma once
// The save_store test driver run as its own process, as a user's save would
// run: its exit code and everything it printed (the end report).
#include <QString>
#include <QStringList>

struct CDriverRun
{
    int exitCode = -1;
    QString report;
};

CDriverRun RunSaveStore(const QStringList& args);
