#include "export/PdfPipeline.h"

#include "export/GhostscriptPass.h"
#include "export/PrintHtmlExternal.h"
#include "platform/NewFile.h"
#include "platform/widgets/MessagePump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kPollMs = 20;
constexpr int kKillWaitMs = 5000;
// More passes than this gain nothing: the stand-in renders one page at a time.
constexpr int kMaxWidth = 16;
const QString kPdfExtension = QStringLiteral(".pdf");
const QString kTempSuffix = QStringLiteral(".tmp");
// Items whose pass has ended may wait for an older one up to this many
// lanes' worth: the lanes stay busy while one slow pass holds the order.
constexpr int kWaitingLanes = 2;

} // namespace

CPdfPipeline::CPdfPipeline(int width) : m_width(std::max(1, width)) {}

CPdfPipeline::~CPdfPipeline()
{
    Abandon();
}

int CPdfPipeline::DefaultWidth()
{
    return std::clamp(QThread::idealThreadCount(), 1, kMaxWidth);
}

void CPdfPipeline::RemoveWorkFiles(const CPass& pass)
{
    QFile::remove(pass.job);
    QFile::remove(pass.result);
    QDir(pass.temp).removeRecursively();
}

bool CPdfPipeline::IsRunning(CPass& pass)
{
    return pass.gs->state() != QProcess::NotRunning && !pass.gs->waitForFinished(0);
}

bool CPdfPipeline::EndIfLate(CPass& pass)
{
    if (!pass.deadline.hasExpired() || !IsRunning(pass))
        return false;
    pass.gs->kill();
    pass.gs->waitForFinished(kKillWaitMs);
    pass.timedOut = true;
    return true;
}

bool CPdfPipeline::IsFull()
{
    if (static_cast<int>(m_passes.size()) >= kWaitingLanes * m_width)
        return true;
    int running = 0;
    for (CPass& pass : m_passes)
        running += IsRunning(pass) ? 1 : 0;
    return running >= m_width;
}

bool CPdfPipeline::IsOldestDone()
{
    return !m_passes.empty() && !IsRunning(m_passes.front());
}

void CPdfPipeline::WaitForRoom()
{
    while (IsFull() && !IsOldestDone()) {
        for (CPass& pass : m_passes) {
            if (IsRunning(pass)) {
                pass.gs->waitForFinished(kPollMs);
                break;
            }
        }
        PumpWaitingMessages();
        if (Stopping())
            return;
        for (CPass& pass : m_passes)
            EndIfLate(pass);
    }
}

bool CPdfPipeline::Start(const QString& document, const CPdfArguments& arguments, const CPdfItem& item,
                         QString& reason)
{
    CPass pass;
    pass.item = item;
    pass.result = arguments.result;
    pass.job = PrintJobPath(arguments.result);
    // The item's whole printing keeps to the time one print was given.
    pass.deadline = QDeadlineTimer(kPrintTimeLimitMs);
    QFile::remove(pass.result);
    if (!m_printer.Render(document, pass.job, pass.deadline, reason, m_stopping))
        return false;
    // Ghostscript's own temporary files, which a pass that is killed leaves
    // behind, go to a folder of the pass's own.
    pass.temp = pass.result + kTempSuffix;
    pass.gs = std::make_unique<QProcess>();
    if (!QDir().mkdir(pass.temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        RemoveWorkFiles(pass);
        reason = QStringLiteral("The PDF work folder cannot be written.");
        return false;
    }
    if (!StartGhostscript(*pass.gs, arguments, pass.job, pass.temp, reason)) {
        RemoveWorkFiles(pass);
        return false;
    }
    m_passes.push_back(std::move(pass));
    return true;
}

bool CPdfPipeline::FinishOldest(CPdfItem& item, QString& reason)
{
    if (m_passes.empty()) {
        reason = QStringLiteral("No item is being printed.");
        return false;
    }
    CPass pass = std::move(m_passes.front());
    m_passes.pop_front();
    item = pass.item;
    QProcess& gs = *pass.gs;
    while (!pass.timedOut && gs.state() != QProcess::NotRunning && !gs.waitForFinished(kPollMs)) {
        PumpWaitingMessages();
        if (Stopping()) {
            gs.kill();
            gs.waitForFinished(kKillWaitMs);
            RemoveWorkFiles(pass);
            reason = kPrintCancelledText;
            return false;
        }
        EndIfLate(pass);
    }
    if (pass.timedOut) {
        RemoveWorkFiles(pass);
        reason = QStringLiteral("Ghostscript did not finish in time.");
        return false;
    }
    reason = GhostscriptFailure(gs);
    QFile::remove(pass.job);
    if (reason.isEmpty() && QFileInfo(pass.result).size() <= 0)
        reason = QStringLiteral("Ghostscript wrote no PDF.");
    if (!reason.isEmpty()) {
        RemoveWorkFiles(pass);
        return false;
    }
    const QFileInfo target(item.target);
    // A copy, not the result's own file: the PDF is the user's alone, as
    // every file the run writes.
    const bool placed = CopyToNewNumberedFile(pass.result, target.absolutePath() + QLatin1Char('/'),
                                              target.completeBaseName(), kPdfExtension, &item.written, &reason);
    RemoveWorkFiles(pass);
    if (!placed && reason.isEmpty())
        reason = QStringLiteral("The PDF could not be written");
    return placed;
}

std::vector<CPdfItem> CPdfPipeline::Abandon()
{
    std::vector<CPdfItem> items;
    for (CPass& pass : m_passes) {
        pass.gs->kill();
        pass.gs->waitForFinished(kKillWaitMs);
        RemoveWorkFiles(pass);
        items.push_back(std::move(pass.item));
    }
    m_passes.clear();
    return items;
}
