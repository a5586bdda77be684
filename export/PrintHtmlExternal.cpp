#include "export/PrintHtmlExternal.h"

#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "platform/widgets/MessagePump.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace {

// Short enough that the window never looks stuck while the stand-in works.
constexpr int kPollMs = 20;
constexpr int kKillWaitMs = 5000;
const QString kJobSuffix = QStringLiteral(".job");

bool Fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

// The work files of one item: the result and the job the stand-in names
// after it. Also what a killed stand-in leaves behind.
void RemoveWorkFiles(const QString& result)
{
    QFile::remove(result);
    QFile::remove(result + kJobSuffix);
}

enum class Waited { Finished, Late, Stopped };

// Waits for the stand-in while the window's events are handled. They are
// handled before each wait, the first one too: a stand-in that ends within
// one wait must not leave them waiting until the item is done.
Waited WaitPumping(QProcess& process, const std::function<bool()>& stopping)
{
    const QDeadlineTimer deadline(kPrintTimeLimitMs);
    for (;;) {
        PumpWaitingMessages();
        if (process.waitForFinished(kPollMs) || process.state() == QProcess::NotRunning)
            return Waited::Finished;
        if (stopping && stopping())
            return Waited::Stopped;
        if (deadline.hasExpired())
            return Waited::Late;
    }
}

QString StandInMessage(QProcess& process)
{
    const QString text = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return text.isEmpty() ? QStringLiteral("The printing program failed.") : text;
}

bool CopyResult(const QString& result, const QString& output)
{
    QFile source(result);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // Replaces an existing output; a link there is removed, not written through.
    if (QFileInfo(output).isSymLink() || QFileInfo::exists(output))
        QFile::remove(output);
    QSaveFile target(output);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return false;
        }
    }
    return target.commit();
}

} // namespace

QString GetFolderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

bool PrintHtmlExternal(const QString& document, const QString& output, QString* reason,
                       const std::function<bool()>& stopping)
{
    const QString result = g_strPdfOutputFile;
    if (result.isEmpty())
        return Fail(reason, QStringLiteral("The PDF output is not prepared."));
    if (QFileInfo::exists(result) && !QFile::remove(result))
        return Fail(reason, QStringLiteral("An earlier result cannot be removed: ") + result);
    const QString program = GetPrintProgramPath();
    if (!QFileInfo(program).isExecutable())
        return Fail(reason, QStringLiteral("The printing program is missing: ") + program);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TMPDIR"), GetFolderOfPath(result));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(GetFolderOfPath(result));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {kPrintFileMarker + document});
    if (!process.waitForStarted()) {
        RemoveWorkFiles(result);
        return Fail(reason, QStringLiteral("The printing program cannot be started: ") + process.errorString());
    }
    const Waited waited = WaitPumping(process, stopping);
    if (waited != Waited::Finished) {
        process.kill();
        process.waitForFinished(kKillWaitMs);
        RemoveWorkFiles(result);
        return Fail(reason, waited == Waited::Stopped ? kPrintCancelledText
                                                      : QStringLiteral("The printing program did not finish in time."));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = StandInMessage(process);
        RemoveWorkFiles(result);
        return Fail(reason, message);
    }
    if (QFileInfo(result).size() <= 0) {
        RemoveWorkFiles(result);
        return Fail(reason, QStringLiteral("The printing program left no PDF."));
    }
    const bool copied = CopyResult(result, output);
    RemoveWorkFiles(result);
    if (!copied)
        return Fail(reason, QStringLiteral("The PDF cannot be copied to ") + output);
    return true;
}
