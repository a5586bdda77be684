#include "export/PrintHtmlServer.h"

#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "export/PrintHtmlExternal.h"
#include "platform/widgets/MessagePump.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Short enough that the window never looks stuck while the stand-in works.
constexpr int kPollMs = 20;
constexpr int kStopWaitMs = 5000;
const QByteArray kRenderedAnswer = QByteArrayLiteral("ok");
const QByteArray kFailedAnswer = QByteArrayLiteral("fail ");

} // namespace

QByteArray FormatPrintJobLine(const QString& document, const QString& job)
{
    return document.toUtf8().toPercentEncoding() + ' ' + job.toUtf8().toPercentEncoding() + '\n';
}

bool ParsePrintJobLine(const QByteArray& line, QString& document, QString& job)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 2)
        return false;
    document = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[0]));
    job = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[1]));
    return QFileInfo(document).isAbsolute() && QFileInfo(job).isAbsolute();
}

QByteArray FormatPrintAnswer(bool rendered, const QString& reason)
{
    return (rendered ? kRenderedAnswer : kFailedAnswer + reason.toUtf8().toPercentEncoding()) + '\n';
}

CPrintHtmlServer::CPrintHtmlServer() = default;

CPrintHtmlServer::~CPrintHtmlServer()
{
    Stop();
}

bool CPrintHtmlServer::Start(QString& reason)
{
    const QString program = GetPrintProgramPath();
    if (!QFileInfo(program).isExecutable()) {
        reason = QStringLiteral("The printing program is missing: ") + program;
        return false;
    }
    const QString work = GetPdfWorkFolder();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!work.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), work);
    m_process->setProcessEnvironment(environment);
    if (!work.isEmpty())
        m_process->setWorkingDirectory(work);
    m_process->start(program, {kPrintServeMarker});
    if (!m_process->waitForStarted()) {
        reason = QStringLiteral("The printing program cannot be started: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    return true;
}

void CPrintHtmlServer::Kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(kStopWaitMs);
    m_process.reset();
}

void CPrintHtmlServer::Stop()
{
    if (!m_process)
        return;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(kStopWaitMs))
        m_process->kill();
    m_process->waitForFinished(kStopWaitMs);
    m_process.reset();
}

bool CPrintHtmlServer::Render(const QString& document, const QString& job, const QDeadlineTimer& deadline,
                              QString& reason, const std::function<bool()>& stopping)
{
    auto fail = [&](const QString& text) {
        QFile::remove(job);
        reason = text;
        return false;
    };
    if (m_process && m_process->state() != QProcess::Running)
        Kill();
    if (!m_process && !Start(reason))
        return fail(reason);
    // What it said about earlier jobs is of no use for this one.
    m_process->readAllStandardError();
    const QByteArray line = FormatPrintJobLine(document, job);
    if (m_process->write(line) != line.size()) {
        Kill();
        return fail(QStringLiteral("The printing program does not take jobs."));
    }
    while (!m_process->canReadLine()) {
        if (m_process->waitForReadyRead(kPollMs))
            continue;
        if (m_process->state() != QProcess::Running) {
            // Its last answer may have come with its end.
            if (m_process->canReadLine())
                break;
            const QString said = QString::fromUtf8(m_process->readAllStandardError()).trimmed();
            Kill();
            const QString stopped = QStringLiteral("The printing program stopped while it printed the item");
            return fail(said.isEmpty() ? stopped + QLatin1Char('.') : stopped + QStringLiteral(": ") + said.right(2000));
        }
        PumpWaitingMessages();
        if (stopping && stopping()) {
            Kill();
            return fail(kPrintCancelledText);
        }
        if (deadline.hasExpired()) {
            Kill();
            return fail(QStringLiteral("The printing program did not finish in time."));
        }
    }
    const QByteArray answer = m_process->readLine().trimmed();
    if (answer == kRenderedAnswer) {
        if (QFileInfo(job).size() > 0)
            return true;
        return fail(QStringLiteral("The printing program left no print job."));
    }
    if (answer.startsWith(kFailedAnswer))
        return fail(QString::fromUtf8(QByteArray::fromPercentEncoding(answer.mid(kFailedAnswer.size()))));
    Kill();
    return fail(QStringLiteral("The printing program gave an answer that cannot be read."));
}
