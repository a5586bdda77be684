#pragma once
// The client of our conversion engine program. The engine runs as our child
// process and speaks framed records over its stdin and stdout, so nobody else
// can reach it or pose as it, and it sees end-of-file if we die. Its reports
// go to the main window as WM_COPYDATA while we wait for its answers.
#include "platform/CancelCallback.h"
#include "platform/EngineFrames.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QProcess;

// The engine program, built beside the program.
inline const QString kEngineFileName = QStringLiteral("tarvik-outlook-engine");
inline const QString kEngineTitleMarker = QStringLiteral("<GUID>");

inline const QString kEngineMissingText = QStringLiteral("Unable to open outlook engne");
inline const QString kEngineNoContactText = QStringLiteral("Can not comunicate with service");

// Status texts sent to the optional status window while the engine starts.
inline const QString kStatusSavingPst = QStringLiteral("Saving Type: Pst File");
inline const QString kStatusTrying = QStringLiteral("Trying to connect to outlook Services");
inline const QString kStatusNoContact = QStringLiteral("Can not comunicate with outlook service");
inline const QString kStatusConnected = QStringLiteral("Connected to outlook service");
inline const QString kStatusCommunicating = QStringLiteral("Communicating with outlook service ");

// The running program's folder, ending with '/'.
QString GetProgramFolder();

// What the engine made of one record sent ahead: the reports it sent for it,
// then its answer; or, when the link ended first, no answer.
struct CEngineOutcome
{
    std::vector<CEngineFrame> reports;
    uint32_t answer = 0;
    bool linkLost = false;
};

class CEngineLink
{
public:
    CEngineLink();
    // Ends an engine still running at once (the store closes it properly
    // first); a child is never left behind.
    virtual ~CEngineLink();
    CEngineLink(const CEngineLink&) = delete;
    CEngineLink& operator=(const CEngineLink&) = delete;

    // Starts a new engine and tells it its output PST (an empty name: none).
    bool Start(const QString& outputFolder, const QString& pstName, const QString& thirdText,
               const QString& fourthText, QObject* statusWindow, uint8_t flag);
    // Start in two steps, for a caller that has other work while the engine
    // starts: Launch starts the program and returns at once (false when it
    // cannot be started); FinishStart waits for it to answer and tells it
    // its output PST.
    bool Launch(const QString& outputFolder, const QString& pstName, const QString& thirdText,
                const QString& fourthText, QObject* statusWindow, uint8_t flag);
    bool FinishStart(QObject* statusWindow);
    bool SelectFolder(const QString& folderPath, int folderKind);
    bool ConvertFile(const QString& sourceFolder, const QString& outputPath, int convertCode);
    // Where the last ConvertFile's output went: outputPath, or the next free
    // name of its numbers that the engine took when outputPath was taken
    // meanwhile (its report of that name is the link's, not the window's).
    QString OutputWrittenAs(const QString& outputPath) const
    {
        return m_strOutputNamed.isEmpty() ? outputPath : m_strOutputNamed;
    }
    // Asks the engine to finish every output and waits for it to end; a link
    // with no running engine returns at once. Answers still owed after a
    // cancel are waited for m_nCancelWaitMs only: an engine that has not
    // given them by then is ended. The title stays set. True when
    // the engine finished all it had open (or none was started since the last
    // close); false when it ended or broke off before, did not answer in
    // time or answered that an output could not be finished. pump, where
    // given, is called while the engine finishes (a big PST takes a while)
    // or owes answers: the save run's own close, with its window alive. The
    // store's close from its destructor, when the window may be going away,
    // gives none.
    bool Close(const std::function<void()>& pump = nullptr);
    // Ends the engine at once, asking nothing of it: for an engine whose
    // work nobody takes any more (a compose worker's once the run stopped).
    void Abandon() { EndLink(); }

    // Sends a conversion record without waiting for its answer: the engine
    // handles records one after another, so the next ones can be on their
    // way while it works. False (with the last error set) when the record
    // could not be sent. No other record may be sent while answers to these
    // are outstanding (TakeOutcome until AheadCount() is 0).
    bool ConvertFileAhead(const QString& sourceFolder, const QString& outputPath, int convertCode);
    // The records sent ahead whose outcome has not been taken.
    size_t AheadCount() const { return m_nAheadUnanswered + m_aheadDone.size(); }
    // The oldest such record's outcome, in sending order: waiting (and
    // pumping) for it when wait is set, else only when it has come. After a
    // cancel an engine that gives no answer for m_nCancelWaitMs is ended;
    // the records it still owed are lost. False when there is none to take.
    bool TakeOutcome(CEngineOutcome& outcome, bool wait);
    // Sends a report to the main window as if it came now.
    void DeliverReport(const CEngineFrame& frame);

    // Whether a send stopped waiting (cancel) and the engine still owes its answer.
    bool HasOwedAnswers() const { return m_nOwedAnswers > 0; }
    // Waits, pumping, for the answers still owed, at most timeoutMs: true when
    // they came and the last was not 0. An engine that does not answer in
    // time is ended, so it writes nothing more.
    bool AwaitOwedAnswers(int timeoutMs);

    void SetLastError(const QString& text) { m_strLastError = text; }
    const QString& GetLastError() const { return m_strLastError; }
    const QString& WindowTitle() const { return m_strWindowTitle; }
    bool IsRunning() const;
    // IsRunning once an end of the engine that came meanwhile is noticed
    // (only looking at the child notices it): a record sent to an engine that
    // has ended is lost with it.
    bool CheckRunning();
    // Inside Close: the engine's reports now are about finishing its files.
    bool IsClosing() const { return m_bClosing; }

    // Called while a send waits for the engine's answer: dispatches the
    // waiting events and returns the cancel flag (the store's cancel poll).
    void SetPumpCallback(ScanCancelCallback callback, void* data);

    // The engine program this link starts: m_strEnginePath, or the one
    // beside the program.
    QString EnginePath() const;
    // Reports the engine sent while the link is quiet.
    int QuietReports() const { return m_nQuietReports; }

    // Where the engine is started from; empty means beside the program.
    QString m_strEnginePath;
    // Where the engine reads each item's info file and property dump; empty
    // for the program temp folder (the run's own engine).
    QString m_strInfoFolder;
    // An engine whose word nobody takes (a compose worker's, on a thread of
    // its own): its reports are counted, not sent to the main window, and
    // its log goes nowhere. An item it fails is converted again by the run's
    // own engine, whose reports and log are those of the item.
    bool m_bQuiet = false;
    int m_nReadyTimeoutMs = 3500;
    // Finishing a big PST takes a while; only an engine that has not ended
    // after this long is killed.
    int m_nCloseTimeoutMs = 10 * 60 * 1000;
    // Once the user has cancelled, an engine still busy with a record is
    // given this long to answer before it is ended: on a machine of one
    // processor the run itself waits on it, and nothing else ends that wait.
    int m_nCancelWaitMs = 1000;

private:
    bool SendEngineRecord(uint32_t kind, const QByteArray& record, QString* errorText);
    bool WaitForReady();
    // Reads what the engine wrote; false when the link has ended.
    bool ReadFrames(int waitMs);
    bool HandleFrame(const CEngineFrame& frame);
    // A frame that belongs to a record sent ahead, kept for its outcome.
    bool KeepAheadFrame(const CEngineFrame& frame);
    // The records sent ahead and not answered are lost with the link.
    void LoseAheadRecords();
    void SendStatus(QObject* statusWindow, const QString& text) const;
    void EndLink();

    QString m_strWindowTitle;
    QString m_strLastError;
    // The open record of a launched engine, sent once it is ready.
    QByteArray m_openRecord;
    std::unique_ptr<QProcess> m_pProcess;
    CEngineFrameReader m_reader;
    bool m_bReady = false;
    bool m_bBroken = false;
    // An engine was ready since the last close: its outputs are open until
    // it answers a close.
    bool m_bOpen = false;
    // Answers the engine still owes for sends that stopped waiting (cancel);
    // they arrive first and belong to those sends.
    int m_nOwedAnswers = 0;
    uint32_t m_nLastOwedAnswer = 0;
    bool m_bAwaiting = false;
    bool m_bClosing = false;
    bool m_bCloseAnswered = false;
    uint32_t m_nCloseAnswer = 0;
    bool m_bAnswered = false;
    uint32_t m_nAnswer = 0;
    int m_nQuietReports = 0;
    QString m_strOutputNamed;
    // Records sent ahead: how many are not answered yet, the reports of the
    // oldest of those so far, and the outcomes not taken yet.
    size_t m_nAheadUnanswered = 0;
    CEngineOutcome m_aheadCurrent;
    std::deque<CEngineOutcome> m_aheadDone;
    ScanCancelCallback m_pfnPump = nullptr;
    void* m_pPumpData = nullptr;
};
