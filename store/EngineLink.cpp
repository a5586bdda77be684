#include "store/EngineLink.h"

#include "platform/WindowMessages.h"
#include "store/EngineRecords.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <utility>

namespace {

// How long one wait for the engine's output lasts before the events are
// pumped again: short enough for a responsive window.
constexpr int kPollMs = 20;
// An engine that ignored the kill is waited for no longer than this.
constexpr int kKillWaitMs = 5000;

QByteArray Utf16Bytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

QString GetProgramFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

CEngineLink::CEngineLink() = default;

CEngineLink::~CEngineLink()
{
    EndLink();
}

QString CEngineLink::EnginePath() const
{
    return m_strEnginePath.isEmpty() ? GetProgramFolder() + kEngineFileName : m_strEnginePath;
}

bool CEngineLink::IsRunning() const
{
    return m_pProcess && m_pProcess->state() != QProcess::NotRunning && !m_bBroken;
}

bool CEngineLink::CheckRunning()
{
    if (IsRunning())
        m_pProcess->waitForFinished(0);
    return IsRunning();
}

void CEngineLink::SetPumpCallback(ScanCancelCallback callback, void* data)
{
    m_pfnPump = callback;
    m_pPumpData = data;
}

void CEngineLink::SendStatus(QObject* statusWindow, const QString& text) const
{
    if (statusWindow)
        SendMessage(statusWindow, WMU_STATUS_TEXT, reinterpret_cast<WPARAM>(text.utf16()), 0);
}

bool CEngineLink::Start(const QString& outputFolder, const QString& pstName, const QString& thirdText,
                        const QString& fourthText, QObject* statusWindow, uint8_t flag)
{
    return Launch(outputFolder, pstName, thirdText, fourthText, statusWindow, flag) && FinishStart(statusWindow);
}

bool CEngineLink::Launch(const QString& outputFolder, const QString& pstName, const QString& thirdText,
                         const QString& fourthText, QObject* statusWindow, uint8_t flag)
{
    // A link speaks only to the engine it started last; an earlier one is
    // asked to finish first rather than left running.
    Close();
    const QString enginePath = EnginePath();
    m_strWindowTitle = kEngineTitleMarker + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    if (!QFileInfo(enginePath).isFile()) {
        m_strLastError = kEngineMissingText;
        return false;
    }
    // The fields are checked before an engine exists, so a name that does
    // not fit starts nothing.
    QByteArray record;
    QString error;
    if (!BuildOpenPstRecord({outputFolder, pstName, thirdText, fourthText, flag}, record, error)) {
        m_strLastError = error;
        return false;
    }
    SendStatus(statusWindow, kStatusSavingPst);
    m_pProcess = std::make_unique<QProcess>();
    m_pProcess->setProgram(enginePath);
    QStringList arguments{m_strWindowTitle};
    if (!m_strInfoFolder.isEmpty())
        arguments << m_strInfoFolder;
    m_pProcess->setArguments(arguments);
    // The engine's log goes straight to our stderr (a quiet one's nowhere),
    // never into a buffer.
    if (m_bQuiet)
        m_pProcess->setStandardErrorFile(QProcess::nullDevice());
    else
        m_pProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_reader.Clear();
    m_bReady = m_bBroken = m_bAwaiting = m_bClosing = false;
    m_nOwedAnswers = 0;
    m_pProcess->start();
    SendStatus(statusWindow, kStatusTrying);
    m_openRecord = record;
    return true;
}

bool CEngineLink::FinishStart(QObject* statusWindow)
{
    if (!m_pProcess || !WaitForReady()) {
        SendStatus(statusWindow, kStatusNoContact);
        m_strLastError = kEngineNoContactText;
        EndLink();
        return false;
    }
    m_bOpen = true;
    SendStatus(statusWindow, kStatusConnected);
    SendStatus(statusWindow, kStatusCommunicating);
    return SendEngineRecord(ENGINE_CMD_OPEN_PST, std::exchange(m_openRecord, QByteArray()), &m_strLastError);
}

bool CEngineLink::SelectFolder(const QString& folderPath, int folderKind)
{
    QByteArray record;
    QString error;
    if (!BuildFolderRecord({folderPath, folderKind}, record, error)) {
        m_strLastError = error;
        return false;
    }
    return SendEngineRecord(ENGINE_CMD_SELECT_FOLDER, record, &m_strLastError);
}

bool CEngineLink::ConvertFile(const QString& sourceFolder, const QString& outputPath, int convertCode)
{
    QByteArray record;
    m_strOutputNamed.clear();
    if (!BuildConvertRecord({sourceFolder, outputPath, convertCode}, record, m_strLastError))
        return false;
    return SendEngineRecord(ENGINE_CMD_CONVERT, record, &m_strLastError);
}

bool CEngineLink::ConvertFileAhead(const QString& sourceFolder, const QString& outputPath, int convertCode)
{
    QByteArray record;
    if (!BuildConvertRecord({sourceFolder, outputPath, convertCode}, record, m_strLastError))
        return false;
    if (!IsRunning() || !m_bReady || m_bAwaiting || m_nOwedAnswers > 0) {
        m_strLastError = kEngineNoContactText;
        return false;
    }
    m_pProcess->write(MakeEngineFrame(ENGINE_CMD_CONVERT, record));
    ++m_nAheadUnanswered;
    // On its way now, not at the next wait.
    m_pProcess->waitForBytesWritten(0);
    return true;
}

bool CEngineLink::TakeOutcome(CEngineOutcome& outcome, bool wait)
{
    // What has come by now is read without waiting.
    if (m_aheadDone.empty() && m_nAheadUnanswered > 0 && !ReadFrames(0))
        LoseAheadRecords();
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    bool cancelled = false;
    while (wait && m_aheadDone.empty() && m_nAheadUnanswered > 0) {
        if (!ReadFrames(kPollMs) || (cancelled && deadline.hasExpired())) {
            // Whatever the engine would still write for them is stopped.
            if (m_aheadDone.empty() && m_nAheadUnanswered > 0)
                EndLink();
            LoseAheadRecords();
            break;
        }
        // A cancel does not drop the records on their way at once: the
        // engine is given a short while to answer them, the window served
        // meanwhile too.
        const bool stop = m_nAheadUnanswered > 0 && m_aheadDone.empty() && m_pfnPump
                       && (m_pfnPump(m_pPumpData) & 0xFF) != 0;
        if (stop && !cancelled) {
            cancelled = true;
            deadline.setRemainingTime(m_nCancelWaitMs);
        }
    }
    if (m_aheadDone.empty())
        return false;
    outcome = std::move(m_aheadDone.front());
    m_aheadDone.pop_front();
    return true;
}

void CEngineLink::LoseAheadRecords()
{
    for (; m_nAheadUnanswered > 0; --m_nAheadUnanswered) {
        CEngineOutcome lost = std::exchange(m_aheadCurrent, CEngineOutcome());
        lost.linkLost = true;
        m_aheadDone.push_back(std::move(lost));
    }
}

bool CEngineLink::KeepAheadFrame(const CEngineFrame& frame)
{
    if (frame.kind == ENGINE_ANSWER) {
        if (!ParseAnswer(frame.payload, m_aheadCurrent.answer))
            return false;
        m_aheadDone.push_back(std::exchange(m_aheadCurrent, CEngineOutcome()));
        --m_nAheadUnanswered;
        return true;
    }
    if (frame.kind != ENGINE_REPORT_SIZE && frame.kind != ENGINE_REPORT_STRINGS)
        return false;
    m_aheadCurrent.reports.push_back(frame);
    return true;
}

bool CEngineLink::Close(const std::function<void()>& pump)
{
    const bool wasOpen = m_bOpen;
    m_bOpen = false;
    if (!IsRunning() || !m_bReady) {
        EndLink();
        // An engine that ended on its own never finished what it had open.
        return !wasOpen;
    }
    // Reports still reach the main window. Answers owed are a cancel's, and
    // get no more time than after any cancel.
    const QDeadlineTimer owed(m_nCancelWaitMs);
    while (m_nOwedAnswers > 0 && !owed.hasExpired() && ReadFrames(kPollMs)) {
        if (pump)
            pump();
    }
    if (m_nOwedAnswers > 0 || !IsRunning()) {
        EndLink();
        return false;
    }
    m_bClosing = true;
    m_bCloseAnswered = false;
    m_pProcess->write(MakeEngineFrame(ENGINE_CMD_CLOSE));
    const QDeadlineTimer deadline(m_nCloseTimeoutMs);
    while (ReadFrames(kPollMs) && !deadline.hasExpired()) {
        if (pump)
            pump();
    }
    const bool finished = m_bCloseAnswered && m_nCloseAnswer != 0 && !m_bBroken;
    EndLink();
    return finished;
}

bool CEngineLink::AwaitOwedAnswers(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_nOwedAnswers > 0) {
        if (deadline.hasExpired() || !ReadFrames(kPollMs)) {
            if (m_nOwedAnswers == 0)
                break;
            EndLink();
            return false;
        }
        // The user has already asked to stop; the window stays live meanwhile.
        if (m_pfnPump && m_nOwedAnswers > 0)
            m_pfnPump(m_pPumpData);
    }
    return m_nLastOwedAnswer != 0;
}

bool CEngineLink::WaitForReady()
{
    const QDeadlineTimer deadline(m_nReadyTimeoutMs);
    if (!m_pProcess->waitForStarted(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!m_bReady) {
        if (deadline.hasExpired())
            return false;
        if (!ReadFrames(static_cast<int>(qMin<qint64>(kPollMs, deadline.remainingTime()))) && !m_bReady)
            return false;
    }
    return true;
}

bool CEngineLink::SendEngineRecord(uint32_t kind, const QByteArray& record, QString* errorText)
{
    if (!IsRunning() || !m_bReady) {
        if (errorText)
            *errorText = kEngineNoContactText;
        return false;
    }
    m_pProcess->write(MakeEngineFrame(kind, record));
    m_bAwaiting = true;
    m_bAnswered = false;
    while (!m_bAnswered) {
        const bool alive = ReadFrames(kPollMs);
        if (m_bAnswered)
            break;
        if (!alive) {
            m_bAwaiting = false;
            EndLink();
            if (errorText)
                *errorText = kEngineNoContactText;
            return false;
        }
        if (m_pfnPump && (m_pfnPump(m_pPumpData) & 0xFF) != 0) {
            // Stopped by the user: the engine still answers this record, and
            // that answer must not be taken for the next one's.
            m_bAwaiting = false;
            ++m_nOwedAnswers;
            return false;
        }
    }
    m_bAwaiting = false;
    return m_nAnswer != 0;
}

bool CEngineLink::ReadFrames(int waitMs)
{
    if (!m_pProcess || m_bBroken)
        return false;
    if (m_pProcess->bytesAvailable() == 0 && m_pProcess->state() != QProcess::NotRunning)
        m_pProcess->waitForReadyRead(waitMs);
    m_reader.Append(m_pProcess->readAllStandardOutput());
    CEngineFrame frame;
    for (;;) {
        const CEngineFrameReader::Result result = m_reader.Next(frame);
        if (result == CEngineFrameReader::Result::NeedMore)
            break;
        if (result == CEngineFrameReader::Result::Broken || !HandleFrame(frame)) {
            qWarning("Conversion engine: unexpected record (kind %u); the link ends", frame.kind);
            m_bBroken = true;
            return false;
        }
    }
    return m_pProcess->state() != QProcess::NotRunning || m_pProcess->bytesAvailable() > 0;
}

bool CEngineLink::HandleFrame(const CEngineFrame& frame)
{
    // The first record must be the ready record naming our title: anything
    // else is not the engine we started.
    if (!m_bReady) {
        if (frame.kind != ENGINE_READY || frame.payload != Utf16Bytes(m_strWindowTitle))
            return false;
        m_bReady = true;
        return true;
    }
    // Records sent ahead are answered in order, and nothing else is sent
    // while they are outstanding.
    if (m_nAheadUnanswered > 0 && !m_bAwaiting && !m_bClosing && m_nOwedAnswers == 0)
        return KeepAheadFrame(frame);
    switch (frame.kind) {
    case ENGINE_ANSWER: {
        uint32_t value = 0;
        if (!ParseAnswer(frame.payload, value))
            return false;
        if (m_nOwedAnswers > 0) {
            --m_nOwedAnswers;
            m_nLastOwedAnswer = value;
            return true;
        }
        if (m_bClosing) {
            m_bCloseAnswered = true;
            m_nCloseAnswer = value;
            return true;
        }
        if (!m_bAwaiting || m_bAnswered)
            return false;
        m_bAnswered = true;
        m_nAnswer = value;
        return true;
    }
    case ENGINE_REPORT_STRINGS: {
        EngineStringsReport report;
        if (ParseStringsReport(frame.payload, report) && report.second == kOutputNamedText)
            m_strOutputNamed = report.first;
        else
            DeliverReport(frame);
        return true;
    }
    case ENGINE_REPORT_SIZE:
        DeliverReport(frame);
        return true;
    default:
        return false;
    }
}

void CEngineLink::DeliverReport(const CEngineFrame& frame)
{
    if (m_bQuiet) {
        ++m_nQuietReports;
        return;
    }
    COPYDATASTRUCT data;
    data.dwData = frame.kind;
    data.cbData = static_cast<uint32_t>(frame.payload.size());
    data.lpData = frame.payload.constData();
    SendMessage(GetMainWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void CEngineLink::EndLink()
{
    if (m_pProcess) {
        if (m_pProcess->state() != QProcess::NotRunning) {
            m_pProcess->kill();
            m_pProcess->waitForFinished(kKillWaitMs);
        }
        m_pProcess.reset();
    }
    m_reader.Clear();
    m_bReady = m_bAwaiting = m_bClosing = false;
    m_nOwedAnswers = 0;
    LoseAheadRecords();
}
