#pragma once
// Our IMAP client: just what a save run needs (log in, append with flags and
// internal date, log out) over TLS that is always checked. It connects with
// implicit TLS, or in the clear only to switch to TLS at once (STARTTLS); a
// server that offers neither never sees a login. Calls block, with a time
// limit on the connection, the greeting and the whole reply to each command,
// and a limit on the responses a command waits through. They wait in short
// slices and call the pump between them, so the thread's window stays alive
// and the user can stop a call that waits on a server.
#include "platform/net/ImapResponseReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class QSslCertificate;
class QSslSocket;

enum class ImapTlsMode { Implicit, StartTls };

class CImapClient
{
public:
    CImapClient();
    ~CImapClient();
    CImapClient(const CImapClient&) = delete;
    CImapClient& operator=(const CImapClient&) = delete;

    // Milliseconds for the connection with its TLS handshake and for the
    // greeting, for the whole reply to each further command (however many
    // lines the server sends meanwhile), and for a server on a port that
    // does not tell the mode to begin its greeting (ConnectEitherMode).
    void SetTimeouts(int connectMs, int responseMs, int plainGreetingMs = kPlainGreetingMs);
    // The limits clients made from now on start with; 0 restores the usual ones.
    static void SetDefaultTimeouts(int connectMs, int responseMs, int plainGreetingMs = 0);
    // Called while a call waits on the server, every kPumpMs at most (the
    // caller's window is kept alive there); true stops the call, which then
    // fails with Stopped() and gives its connection up. Returns the pump
    // set before.
    std::function<bool()> SetPump(std::function<bool()> pump);

    // Connects, checks the server's certificate against the system's
    // authorities and the host name, reads the greeting and the
    // capabilities (again after STARTTLS).
    bool Connect(const QString& host, quint16 port, ImapTlsMode mode);
    // Connect in mode first, and in the other mode only when TLS could not
    // start at all in the first (no greeting, a handshake that was no TLS, no
    // STARTTLS offered): a refused certificate is final, and so is whatever
    // fails once TLS is up, and a server that sent nothing within the whole
    // limit. StartTls first is for a port that does not stand for implicit
    // TLS: a server that has not begun to greet in the clear within the plain
    // greeting's time is taken for one that waits for TLS, on that same
    // connection; when that meets no TLS (a greeting that came late), the
    // clear is tried again with the greeting's whole wait. No password goes
    // out before TLS is up. LastError is the reason of the attempt that got
    // further (of the first when both got as far), so a plain server is told
    // as one whichever mode came first.
    bool ConnectEitherMode(const QString& host, quint16 port, ImapTlsMode first);
    // AUTHENTICATE PLAIN when offered, else LOGIN with literals; both as
    // UTF-8. The credentials stay with the client for one reconnection.
    bool Login(const QString& login, const QString& password);
    // Appends size bytes of message (read as they are sent) to mailbox, with
    // \Seen when seen, and the internal date when valid. A command cut short
    // (no answer or no room in time, an error midway) gives the connection up.
    bool Append(const QString& mailbox, bool seen, const QDateTime& internalDate, QIODevice& message, qint64 size);
    // Connects and logs in again as the last successful login did.
    bool Reconnect();
    void Logout();
    // Forgets the password (overwritten) and the login.
    void ClearCredentials();

    bool IsConnected() const;
    // The connection is gone or given up: the server said BYE or closed it,
    // or a command was cut short, after which the server could take what
    // came next for the rest of that command.
    bool ConnectionDropped() const { return m_bDropped; }
    // The last failure was the server's: no answer, or no room for what we
    // sent, in time (the connection is then given up).
    bool TimedOut() const { return m_bTimedOut; }
    // The last failure was the pump's stop.
    bool Stopped() const { return m_bStopped; }
    // Appends in a row, across reconnections, that failed that way.
    int StalledAppends() const { return m_nStalledAppends; }
    // The last Append handed its whole message and the command's end to the
    // connection: a server that gave no answer may still have stored it.
    bool SentWhole() const { return m_bSentWhole; }
    bool HasCapability(const QByteArray& name) const { return m_capabilities.contains(name.toUpper()); }
    // Why the last call failed: the server's own text, its alerts, or what
    // went wrong with the connection. Never holds what we sent.
    QString LastError() const { return m_strLastError; }

    // "dd-Mon-yyyy hh:mm:ss +0000" of a UTC date.
    static QByteArray FormatInternalDate(const QDateTime& utc);

    // Untagged or other commands' responses one command reads at most while
    // it waits for its own answer.
    static constexpr int kMaxOtherResponses = 10000;
    // Distinct [ALERT] texts kept for LastError, and the characters of each.
    static constexpr int kMaxAlerts = 5;
    static constexpr qsizetype kMaxAlertLength = 500;
    // Bytes taken from the connection at a time.
    static constexpr qint64 kReadPiece = 64 * 1024;
    // Milliseconds a logout waits for its answer at most (less when the
    // reply limit is shorter): nothing depends on it.
    static constexpr int kLogoutMs = 3000;
    // Milliseconds a call waits at most before it calls the pump again.
    static constexpr int kPumpMs = 20;
    // Milliseconds a server on a port that does not tell the mode has to
    // begin its greeting before the client takes it for one that waits for
    // TLS, unless set otherwise. Servers greet at once; one that is only
    // slow is tried again.
    static constexpr int kPlainGreetingMs = 2000;
    // What the server sent, as the client's reader counted it.
    const CImapResponseReader& Reader() const { return m_reader; }

private:
    // How far a failed Connect got, in this order.
    enum class Reached { Nothing, Connected, PlainImap, CertificateRefused, Encrypted };
    // What a new connection's server did first.
    enum class Opening { Spoke, Silent, Stopped };

    // Connect in mode; with tlsWhenSilent, mode StartTls becomes Implicit
    // (mode tells) when the server keeps silent for the plain greeting's
    // time.
    bool Attempt(const QString& host, quint16 port, ImapTlsMode& mode, bool tlsWhenSilent);
    // Waits the plain greeting's time at most for the server's first bytes
    // (or for the end of the connection); Stopped when the pump said stop.
    Opening AwaitFirstBytes();

    bool Fail(const QString& text);
    // Fails and closes the connection: what the server would still read or
    // answer belongs to a command cut short.
    bool GiveUp(QString text, bool timedOut = false);
    // Gives up the call the pump stopped.
    bool Stop();
    // Calls the pump when kPumpMs have passed since the last call; true
    // when it says stop.
    bool PumpSaysStop();
    // Waits for the connection until deadline; false with LastError.
    bool WaitConnected(const QDeadlineTimer& deadline);
    bool Encrypt(const QDeadlineTimer& deadline);
    bool ReadResponse(CImapResponse& response, const QDeadlineTimer& deadline);
    void NoteUntagged(const CImapResponse& response);
    // Counts a response that is not the awaited answer; false (the
    // connection given up) past the limit.
    bool CountOtherResponse(int& count);
    QByteArray NextTag();
    bool Send(const QByteArray& bytes);
    bool SendCommand(const QByteArray& tag, const QByteArray& command);
    // Reads until the tagged answer of tag; false (with LastError) unless OK.
    // A continuation calls onContinuation, which sends what it wants and
    // returns false to give up.
    bool WaitTagged(const QByteArray& tag, const std::function<bool(const CImapResponse&)>& onContinuation = {});
    bool WaitContinuation(const QByteArray& tag);
    bool ReadGreeting();
    bool Capability();
    bool StartTls();
    bool LoginPlain(const QByteArray& login, const QByteArray& password);
    bool LoginLiterals(const QByteArray& login, const QByteArray& password);
    bool SendMessageBytes(QIODevice& message, qint64 size);
    enum class Room { Made, Closed, TimedOut, Stopped };
    // Waits until at most backlog bytes wait to be sent; each step of room
    // the server makes has the reply limit.
    Room WaitForRoom(qint64 backlog);
    void Disconnect();
    QString ServerReason(const CImapResponse& response) const;

    std::unique_ptr<QSslSocket> m_socket;
    CImapResponseReader m_reader;
    QSet<QByteArray> m_capabilities;
    QStringList m_alerts;
    QString m_strLastError;
    QString m_strByeText;
    bool m_bDropped = false;
    bool m_bTimedOut = false;
    bool m_bStopped = false;
    bool m_bSentWhole = false;
    int m_nStalledAppends = 0;
    Reached m_reached = Reached::Nothing;
    unsigned m_nTag = 0;
    int m_nConnectMs;
    int m_nResponseMs;
    int m_nPlainGreetingMs;
    std::function<bool()> m_pump;
    QElapsedTimer m_pumpClock;

    QString m_strHost;
    quint16 m_nPort = 0;
    ImapTlsMode m_mode = ImapTlsMode::Implicit;
    QString m_strLogin;
    QString m_strPassword;
};

// Test-only: trusts these authorities too, beside the system's. No call of
// the program makes it; nothing turns certificate checks off.
void AddImapTestAuthorities(const QList<QSslCertificate>& authorities);
