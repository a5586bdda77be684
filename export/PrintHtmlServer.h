#pragma once
// The printing stand-in kept running for a whole save run: starting it costs
// more than rendering a page, so a run starts it once and hands it one job
// after another. Each job is a line "<document> <job file>\n" on its input
// (both percent-encoded); it answers "ok\n" once the job file is rendered, or
// "fail <reason>\n" (percent-encoded) with no job file. Ghostscript's pass
// over the job is the caller's (GhostscriptPass.h).
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QProcess;

// The stand-in's one argument for this mode.
inline const QString kPrintServeMarker = QStringLiteral("<BRENWY_JOBS>");

QByteArray FormatPrintJobLine(const QString& document, const QString& job);
bool ParsePrintJobLine(const QByteArray& line, QString& document, QString& job);
QByteArray FormatPrintAnswer(bool rendered, const QString& reason);

class CPrintHtmlServer
{
public:
    CPrintHtmlServer();
    ~CPrintHtmlServer();

    // Renders document into job through the running stand-in, starting it
    // first when none runs, keeping the window's events flowing meanwhile.
    // FALSE, with the reason and no job file, when it cannot be started,
    // fails the job, dies or outlives deadline, or when stopping (polled
    // while it waits) says stop; one that died or was killed is started
    // afresh for the next job.
    bool Render(const QString& document, const QString& job, const QDeadlineTimer& deadline, QString& reason,
                const std::function<bool()>& stopping = {});
    // Ends the stand-in: its input closed, killed if it does not end then.
    void Stop();

private:
    bool Start(QString& reason);
    void Kill();

    std::unique_ptr<QProcess> m_process;
};
