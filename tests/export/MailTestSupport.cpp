/*
 * Test helpers with no shared state: RunPython starts the system Python on a script and returns
 * its output, FailureNotes flattens a recorder's parsed strings reports, and the rest read, write
 * and list files for the checks.
 */
#include "MailTestSupport.h"

#include "EngineTestSupport.h"
#include "store/EngineRecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>

QString RunPython(const QString& script, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // A timeout, a crash and a nonzero exit all give the failed form, so no partial output is ever
    // taken for a result.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("<failed: ") + QString::fromUtf8(process.readAllStandardError()) + QLatin1Char('>');
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList FailureNotes(const CReportRecorder& recorder)
{
    QStringList notes;
    for (const CRecordedReport& report : recorder.m_reports) {
        EngineStringsReport strings;
        // Reports of other kinds, and strings reports that do not parse, add nothing.
        if (report.kind == ENGINE_REPORT_STRINGS && ParseStringsReport(report.bytes, strings))
            notes << strings.first + QStringLiteral(" | ") + strings.second;
    }
    return notes;
}

QByteArray ReadWholeTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
