#pragma once
// Helpers of the mail-store and IMAP tests: independent readers run as
// programs, and the failure notes a save run sends to the main window.
#include <QByteArray>
#include <QString>
#include <QStringList>

class CReportRecorder;

// Runs /usr/bin/python3 with a script and arguments; its standard output,
// or "<failed: ...>" with its errors.
QString RunPython(const QString& script, const QStringList& arguments = {}, int timeoutMs = 120000);

// The (first, second) texts of the run's failure notes, as "first | second".
QStringList FailureNotes(const CReportRecorder& recorder);

QByteArray ReadWholeTestFile(const QString& path);
bool WriteTestFile(const QString& path, const QByteArray& bytes);
// The names of the regular files in a folder, sorted.
QStringList FilesIn(const QString& folder);
