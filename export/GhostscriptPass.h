#pragma once
// Ghostscript's pass over a rendered print job: what the argument file asks
// for, and the process that turns the job into the result file. The
// printing stand-in runs it for a single item; a save run runs several side
// by side.
#include <QString>
#include <QStringList>

class QProcess;

// What the argument file asks for: the program on its first line, the
// options of the lines after the library name (empty lines dropped), and the
// result file named by the output option.
struct CPdfArguments
{
    QString program;
    QStringList options;
    QString result;
};

bool ReadPdfArguments(const QString& path, CPdfArguments& arguments, QString& reason);

// The job file the stand-in renders for a result: Ghostscript's input.
QString PrintJobPath(const QString& result);

// Starts the program with the options, the job on standard input and TMPDIR
// in workFolder; never through a shell. FALSE, with the reason, when it
// cannot be started.
bool StartGhostscript(QProcess& gs, const CPdfArguments& arguments, const QString& jobPath, const QString& workFolder,
                      QString& reason);

// Why a finished pass failed; empty when it succeeded.
QString GhostscriptFailure(QProcess& gs);
