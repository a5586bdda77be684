#include "platform/net/ImapClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QMutex>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <utility>

namespace {

constexpr qint64 kSendPiece = 64 * 1024;
// Kept small so a large message is never all in the socket's buffer.
constexpr qint64 kSendBacklog = 256 * 1024;

// The socket's own buffer: a server that floods waits for us instead.
constexpr qint64 kSocketBuffer = 256 * 1024;

constexpr int kConnectMs = 30000;
constexpr int kResponseMs = 60000;
std::atomic<int> g_connectMs{kConnectMs};
std::atomic<int> g_responseMs{kResponseMs};
std::atomic<int> g_plainGreetingMs{CImapClient::kPlainGreetingMs};

QMutex g_testAuthoritiesLock;

// Never destroyed: certificates must not outlive the TLS backend, which goes
// away before static objects do at exit.
QList<QSslCertificate>& TestAuthorities()
{
    static auto* authorities = new QList<QSslCertificate>;
    return *authorities;
}

QString ConnectMessage(const QString& detail)
{
    return detail.isEmpty() ? QStringLiteral("Unable to connect to the server") : detail;
}

QString NoAnswerInTime()
{
    return QStringLiteral("The server did not answer in time");
}

// One wait's share of what is left before deadline (of no end: -1): the
// pump's turn comes after it.
int Slice(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.remainingTime();
    return static_cast<int>(left < 0 ? CImapClient::kPumpMs : std::min<qint64>(left, CImapClient::kPumpMs));
}

// A host lookup and a connection move on only through the thread's events
// (Qt's own blocking wait for them aborts the connection when it times
// out). They run, the user's input held back, until the socket's state
// changes or ms pass.
void RunSocketEvents(QAbstractSocket& socket, int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Why the certificate was refused, in words; empty when it was not. A
// certificate from an unknown authority says nothing true about its name or
// dates, so that reason comes first.
QString CertificateReason(const QList<QSslError>& errors, const QString& host)
{
    using E = QSslError::SslError;
    static const E untrusted[] = {E::UnableToGetIssuerCertificate, E::UnableToGetLocalIssuerCertificate,
                                  E::UnableToVerifyFirstCertificate, E::SelfSignedCertificate,
                                  E::SelfSignedCertificateInChain, E::CertificateUntrusted, E::InvalidCaCertificate};
    const auto has = [&](E code) {
        return std::any_of(errors.begin(), errors.end(), [&](const QSslError& e) { return e.error() == code; });
    };
    if (errors.isEmpty())
        return {};
    if (std::any_of(std::begin(untrusted), std::end(untrusted), has))
        return QStringLiteral("The server's certificate is not from an authority this computer trusts");
    if (has(E::CertificateRevoked))
        return QStringLiteral("The server's certificate has been revoked");
    if (has(E::CertificateExpired))
        return QStringLiteral("The server's certificate has expired");
    if (has(E::CertificateNotYetValid))
        return QStringLiteral("The server's certificate is not valid yet");
    if (has(E::HostNameMismatch))
        return QStringLiteral("The server's certificate is not valid for the name \"%1\"").arg(host);
    return QStringLiteral("The server's certificate was refused: ") + errors.front().errorString();
}

void Wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

// A quoted string when it is plain printable ASCII, else a literal.
bool IsQuotable(const QByteArray& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

QByteArray Quoted(const QByteArray& text)
{
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

void AddImapTestAuthorities(const QList<QSslCertificate>& authorities)
{
    QMutexLocker lock(&g_testAuthoritiesLock);
    TestAuthorities() += authorities;
}

CImapClient::CImapClient()
    : m_nConnectMs(g_connectMs), m_nResponseMs(g_responseMs), m_nPlainGreetingMs(g_plainGreetingMs)
{
}

void CImapClient::SetDefaultTimeouts(int connectMs, int responseMs, int plainGreetingMs)
{
    g_connectMs = connectMs > 0 ? connectMs : kConnectMs;
    g_responseMs = responseMs > 0 ? responseMs : kResponseMs;
    g_plainGreetingMs = plainGreetingMs > 0 ? plainGreetingMs : kPlainGreetingMs;
}

CImapClient::~CImapClient()
{
    Disconnect();
    ClearCredentials();
}

void CImapClient::SetTimeouts(int connectMs, int responseMs, int plainGreetingMs)
{
    m_nConnectMs = connectMs;
    m_nResponseMs = responseMs;
    m_nPlainGreetingMs = plainGreetingMs;
}

void CImapClient::ClearCredentials()
{
    m_strPassword.fill(QChar(0));
    m_strPassword.clear();
    m_strLogin.clear();
}

bool CImapClient::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_bDropped;
}

std::function<bool()> CImapClient::SetPump(std::function<bool()> pump)
{
    return std::exchange(m_pump, std::move(pump));
}

bool CImapClient::Fail(const QString& text)
{
    m_strLastError = text;
    m_bTimedOut = false;
    m_bStopped = false;
    return false;
}

bool CImapClient::GiveUp(QString text, bool timedOut)
{
    Disconnect();
    m_bDropped = true;
    Fail(text);
    m_bTimedOut = timedOut;
    return false;
}

bool CImapClient::Stop()
{
    GiveUp(QStringLiteral("Stopped while waiting for the server"));
    m_bStopped = true;
    return false;
}

bool CImapClient::PumpSaysStop()
{
    if (!m_pump || (m_pumpClock.isValid() && m_pumpClock.elapsed() < kPumpMs))
        return false;
    m_pumpClock.start();
    return m_pump();
}

QByteArray CImapClient::NextTag()
{
    return QByteArrayLiteral("A") + QByteArray::number(++m_nTag).rightJustified(4, '0');
}

void CImapClient::Disconnect()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_reader.Reset();
    m_capabilities.clear();
}

bool CImapClient::ConnectEitherMode(const QString& host, quint16 port, ImapTlsMode first)
{
    // A port that does not stand for implicit TLS may still speak it: such a
    // server waits for the client's TLS hello, so its silence tells it.
    ImapTlsMode tried = first;
    if (Attempt(host, port, tried, first == ImapTlsMode::StartTls))
        return true;
    // A connection that was never made fails the same way in either mode;
    // one the user stopped is not tried again, nor a server that said
    // nothing at all within the whole limit (it would be as silent to the
    // other mode).
    if (m_bStopped || (m_reached != Reached::Connected && m_reached != Reached::PlainImap)
        || (m_reached == Reached::Connected && m_bTimedOut))
        return false;
    const Reached firstReached = m_reached;
    const QString firstError = m_strLastError;
    // The other mode: after a TLS hello that met no TLS (a greeting that
    // came late, a hang-up) the clear, with the greeting's whole wait.
    tried = tried == ImapTlsMode::Implicit ? ImapTlsMode::StartTls : ImapTlsMode::Implicit;
    if (Attempt(host, port, tried, false))
        return true;
    // The first mode is the one the port stands for: what went wrong there
    // is the reason, unless the other mode got further.
    if (m_reached <= firstReached)
        m_strLastError = firstError;
    return false;
}

bool CImapClient::Connect(const QString& host, quint16 port, ImapTlsMode mode)
{
    return Attempt(host, port, mode, false);
}

bool CImapClient::Attempt(const QString& host, quint16 port, ImapTlsMode& mode, bool tlsWhenSilent)
{
    Disconnect();
    m_bDropped = false;
    m_reached = Reached::Nothing;
    m_alerts.clear();
    m_strByeText.clear();
    m_strLastError.clear();
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setReadBufferSize(kSocketBuffer);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    {
        QMutexLocker lock(&g_testAuthoritiesLock);
        if (!TestAuthorities().isEmpty())
            config.setCaCertificates(config.caCertificates() + TestAuthorities());
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(config);
    m_socket->setPeerVerifyName(host);
    // The connection and its TLS handshake share one limit; a handshake
    // begun after the server's silence has a limit of its own, as one after
    // STARTTLS has.
    QDeadlineTimer handshake(m_nConnectMs);
    m_socket->connectToHost(host, port);
    bool ok = WaitConnected(handshake);
    if (ok) {
        m_reached = Reached::Connected;
        if (tlsWhenSilent && mode == ImapTlsMode::StartTls) {
            switch (AwaitFirstBytes()) {
            case Opening::Spoke:
                break;
            case Opening::Silent:
                mode = ImapTlsMode::Implicit;
                handshake.setRemainingTime(m_nConnectMs);
                break;
            case Opening::Stopped:
                return false;
            }
        }
    }
    if (mode == ImapTlsMode::Implicit)
        ok = ok && Encrypt(handshake) && ReadGreeting() && Capability();
    else
        ok = ok && ReadGreeting() && Capability() && StartTls() && Capability();
    if (!ok) {
        Disconnect();
        return false;
    }
    m_strHost = host;
    m_nPort = port;
    m_mode = mode;
    return true;
}

CImapClient::Opening CImapClient::AwaitFirstBytes()
{
    const QDeadlineTimer deadline(m_nPlainGreetingMs);
    // A connection that ends before a byte came is left to the greeting's
    // read, which tells it.
    while (m_socket->bytesAvailable() == 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            return Opening::Silent;
        m_socket->waitForReadyRead(Slice(deadline));
        if (PumpSaysStop()) {
            Stop();
            return Opening::Stopped;
        }
    }
    return Opening::Spoke;
}

bool CImapClient::WaitConnected(const QDeadlineTimer& deadline)
{
    // Without an application there are no events to run, and no window to
    // keep alive either.
    if (!QCoreApplication::instance()) {
        if (m_socket->waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            return true;
        return Fail(ConnectMessage(m_socket->errorString()));
    }
    for (;;) {
        switch (m_socket->state()) {
        case QAbstractSocket::ConnectedState:
            return true;
        case QAbstractSocket::UnconnectedState:
            return Fail(ConnectMessage(m_socket->errorString()));
        default:
            break;
        }
        if (deadline.hasExpired())
            return Fail(ConnectMessage(NoAnswerInTime()));
        RunSocketEvents(*m_socket, Slice(deadline));
        if (m_socket->state() != QAbstractSocket::ConnectedState && PumpSaysStop())
            return Stop();
    }
}

bool CImapClient::Encrypt(const QDeadlineTimer& deadline)
{
    m_socket->startClientEncryption();
    // A handshake that fails closes the connection; one that cannot start
    // leaves the socket unencrypted.
    while (!m_socket->isEncrypted() && m_socket->mode() != QSslSocket::UnencryptedMode
           && m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (m_socket->waitForEncrypted(Slice(deadline)))
            break;
        if (PumpSaysStop())
            return Stop();
    }
    if (m_socket->isEncrypted()) {
        m_reached = Reached::Encrypted;
        return true;
    }
    if (deadline.hasExpired() && m_socket->state() == QAbstractSocket::ConnectedState)
        return GiveUp(NoAnswerInTime(), true);
    const QString refused = CertificateReason(m_socket->sslHandshakeErrors(), m_socket->peerVerifyName());
    if (refused.isEmpty())
        return Fail(ConnectMessage(m_socket->errorString()));
    m_reached = Reached::CertificateRefused;
    return Fail(refused);
}

bool CImapClient::ReadGreeting()
{
    // A server that never greets (a TLS port spoken to in the clear) is
    // given up as soon as a connection would be.
    CImapResponse greeting;
    if (!ReadResponse(greeting, QDeadlineTimer(m_nConnectMs)))
        return false;
    // Whatever it says, an IMAP server answered in the clear.
    if (m_reached == Reached::Connected)
        m_reached = Reached::PlainImap;
    if (greeting.kind != CImapResponse::Kind::Untagged || (greeting.status != "OK" && greeting.status != "PREAUTH"))
        return Fail(QStringLiteral("The server refused the connection: ") + QString::fromUtf8(greeting.text));
    NoteUntagged(greeting);
    return true;
}

bool CImapClient::Capability()
{
    m_capabilities.clear();
    const QByteArray tag = NextTag();
    return SendCommand(tag, "CAPABILITY") && WaitTagged(tag);
}

bool CImapClient::StartTls()
{
    if (!HasCapability("STARTTLS"))
        return Fail(QStringLiteral("The server offers no encrypted connection"));
    const QByteArray tag = NextTag();
    if (!SendCommand(tag, "STARTTLS") || !WaitTagged(tag))
        return false;
    // Anything sent after the OK and before the handshake came in the clear
    // and could have been put there by someone on the way.
    if (m_reader.Pending() > 0 || m_socket->bytesAvailable() > 0)
        return Fail(QStringLiteral("The server sent data before the encryption started"));
    return Encrypt(QDeadlineTimer(m_nConnectMs));
}

bool CImapClient::Login(const QString& login, const QString& password)
{
    if (!IsConnected())
        return Fail(QStringLiteral("Not connected"));
    QByteArray user = login.toUtf8();
    QByteArray secret = password.toUtf8();
    bool ok = false;
    if (HasCapability("AUTH=PLAIN"))
        ok = LoginPlain(user, secret);
    else if (HasCapability("LOGINDISABLED"))
        Fail(QStringLiteral("The server allows no login"));
    else
        ok = LoginLiterals(user, secret);
    Wipe(user);
    Wipe(secret);
    if (ok && (&login != &m_strLogin)) {
        ClearCredentials();
        m_strLogin = login;
        m_strPassword = password;
    }
    return ok;
}

bool CImapClient::LoginPlain(const QByteArray& login, const QByteArray& password)
{
    const QByteArray tag = NextTag();
    if (!SendCommand(tag, "AUTHENTICATE PLAIN"))
        return false;
    bool sent = false;
    return WaitTagged(tag, [&](const CImapResponse&) {
        if (sent)
            return false;
        sent = true;
        QByteArray plain = '\0' + login + '\0' + password;
        QByteArray line = plain.toBase64() + "\r\n";
        const bool ok = Send(line);
        Wipe(plain);
        Wipe(line);
        return ok;
    });
}

bool CImapClient::LoginLiterals(const QByteArray& login, const QByteArray& password)
{
    const QByteArray tag = NextTag();
    if (!SendCommand(tag, "LOGIN {" + QByteArray::number(login.size()) + "}") || !WaitContinuation(tag))
        return false;
    if (!Send(login + " {" + QByteArray::number(password.size()) + "}\r\n") || !WaitContinuation(tag))
        return false;
    QByteArray last = password + "\r\n";
    const bool sent = Send(last);
    Wipe(last);
    return sent && WaitTagged(tag);
}

QByteArray CImapClient::FormatInternalDate(const QDateTime& utc)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    const QTime time = t.time();
    return QByteArray::number(d.day()).rightJustified(2, '0') + '-' + kMonths[d.month() - 1] + '-'
         + QByteArray::number(d.year()).rightJustified(4, '0') + ' '
         + QByteArray::number(time.hour()).rightJustified(2, '0') + ':'
         + QByteArray::number(time.minute()).rightJustified(2, '0') + ':'
         + QByteArray::number(time.second()).rightJustified(2, '0') + " +0000";
}

bool CImapClient::Append(const QString& mailbox, bool seen, const QDateTime& internalDate, QIODevice& message,
                         qint64 size)
{
    m_bSentWhole = false;
    if (!IsConnected())
        return Fail(QStringLiteral("Not connected"));
    m_alerts.clear();
    const QByteArray name = mailbox.toUtf8();
    if (!IsQuotable(name))
        return Fail(QStringLiteral("The mailbox name cannot be sent"));
    QByteArray command = "APPEND " + Quoted(name);
    if (seen)
        command += " (\\Seen)";
    const int year = internalDate.isValid() ? internalDate.toUTC().date().year() : 0;
    if (year >= 1 && year <= 9999)
        command += " \"" + FormatInternalDate(internalDate) + '"';
    const bool nonSync = HasCapability("LITERAL+");
    command += " {" + QByteArray::number(size) + (nonSync ? "+}" : "}");
    const QByteArray tag = NextTag();
    const bool sent = SendCommand(tag, command) && (nonSync || WaitContinuation(tag))
                   && SendMessageBytes(message, size) && Send("\r\n");
    m_bSentWhole = sent;
    const bool stored = sent && WaitTagged(tag);
    m_nStalledAppends = !stored && m_bTimedOut ? m_nStalledAppends + 1 : 0;
    return stored;
}

bool CImapClient::SendMessageBytes(QIODevice& message, qint64 size)
{
    QByteArray piece;
    qint64 left = size;
    while (left > 0) {
        // The literal is announced: whatever stops it leaves the server
        // waiting for the rest, so the connection goes with it.
        piece = message.read(std::min(left, kSendPiece));
        if (piece.isEmpty())
            return GiveUp(QStringLiteral("The message could not be read"));
        left -= piece.size();
        if (m_socket->write(piece) != piece.size())
            return GiveUp(m_socket->errorString());
        switch (WaitForRoom(kSendBacklog)) {
        case Room::Made:
            break;
        case Room::Stopped:
            return Stop();
        case Room::Closed:
            return GiveUp(QStringLiteral("The server took no more data: ") + m_socket->errorString());
        case Room::TimedOut:
            return GiveUp(QStringLiteral("The server took no more data: ") + m_socket->errorString(), true);
        }
    }
    return true;
}

CImapClient::Room CImapClient::WaitForRoom(qint64 backlog)
{
    QDeadlineTimer deadline(m_nResponseMs);
    // What the socket counts as to be written leaves out what it has
    // encrypted already: a slice's wait hands all of it on.
    const auto unsent = [this] { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); };
    while (unsent() > backlog) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Room::Closed;
        if (deadline.hasExpired())
            return Room::TimedOut;
        if (m_socket->waitForBytesWritten(Slice(deadline)))
            deadline.setRemainingTime(m_nResponseMs);
        if (PumpSaysStop())
            return Room::Stopped;
    }
    return Room::Made;
}

bool CImapClient::Reconnect()
{
    if (m_strLogin.isEmpty() || m_strHost.isEmpty())
        return Fail(QStringLiteral("Not logged in before"));
    return Connect(m_strHost, m_nPort, m_mode) && Login(m_strLogin, m_strPassword);
}

void CImapClient::Logout()
{
    if (IsConnected()) {
        // Nothing waits on the answer but the end of a run.
        const int responseMs = m_nResponseMs;
        m_nResponseMs = std::min(m_nResponseMs, kLogoutMs);
        const QByteArray tag = NextTag();
        if (SendCommand(tag, "LOGOUT"))
            WaitTagged(tag);
        m_nResponseMs = responseMs;
    }
    Disconnect();
}

bool CImapClient::Send(const QByteArray& bytes)
{
    if (!m_socket || m_socket->write(bytes) != bytes.size())
        return GiveUp(QStringLiteral("The connection is closed"));
    switch (WaitForRoom(0)) {
    case Room::Made:
        return true;
    case Room::Stopped:
        return Stop();
    case Room::Closed:
        return GiveUp(QStringLiteral("The server closed the connection"));
    case Room::TimedOut:
        break;
    }
    return GiveUp(NoAnswerInTime(), true);
}

bool CImapClient::SendCommand(const QByteArray& tag, const QByteArray& command)
{
    return Send(tag + ' ' + command + "\r\n");
}

bool CImapClient::ReadResponse(CImapResponse& response, const QDeadlineTimer& deadline)
{
    for (;;) {
        // Checked before every response too: a server that keeps talking
        // must not keep a command waiting.
        if (deadline.hasExpired())
            return GiveUp(NoAnswerInTime(), true);
        switch (m_reader.Next(response)) {
        case CImapResponseReader::Result::Response:
            return true;
        case CImapResponseReader::Result::Error:
            // Read before giving up: disconnecting resets the reader, its
            // error with it.
            return GiveUp(m_reader.Error());
        case CImapResponseReader::Result::NeedMore:
            break;
        }
        if (m_socket->bytesAvailable() > 0) {
            m_reader.Feed(m_socket->read(kReadPiece));
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return GiveUp(m_strByeText.isEmpty() ? QStringLiteral("The server closed the connection")
                                                 : QStringLiteral("The server closed the connection: ") + m_strByeText);
        const bool ready = !deadline.hasExpired() && m_socket->waitForReadyRead(Slice(deadline));
        if (PumpSaysStop())
            return Stop();
        if (ready || m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (deadline.hasExpired())
            return GiveUp(NoAnswerInTime(), true);
        // A slice that passed in silence is no failure, nor one whose wait Qt
        // ended without naming any error (on a busy machine it does so now
        // and then with the connection sound). A connection that failed has
        // left the connected state.
        const QAbstractSocket::SocketError error = m_socket->error();
        if (error != QAbstractSocket::SocketTimeoutError && error != QAbstractSocket::UnknownSocketError)
            return GiveUp(m_socket->errorString());
    }
}

void CImapClient::NoteUntagged(const CImapResponse& response)
{
    if (response.status == "CAPABILITY") {
        m_capabilities.clear();
        for (const QByteArray& word : response.text.split(' '))
            if (!word.isEmpty())
                m_capabilities.insert(word.toUpper());
    } else if (response.status == "BYE") {
        m_bDropped = true;
        m_strByeText = QString::fromUtf8(response.text);
    }
    if (response.text.startsWith("[CAPABILITY ")) {
        const qsizetype end = response.text.indexOf(']');
        m_capabilities.clear();
        for (const QByteArray& word : response.text.mid(12, end - 12).split(' '))
            if (!word.isEmpty())
                m_capabilities.insert(word.toUpper());
    }
    // A server may repeat its alerts without end: a few distinct ones, cut
    // short, say all a user can read.
    if (m_alerts.size() < kMaxAlerts && response.text.toUpper().startsWith("[ALERT]")) {
        const QString alert = QString::fromUtf8(response.text.mid(7).trimmed()).left(kMaxAlertLength);
        if (!alert.isEmpty() && !m_alerts.contains(alert))
            m_alerts << alert;
    }
}

bool CImapClient::CountOtherResponse(int& count)
{
    if (++count <= kMaxOtherResponses)
        return true;
    // The answer, should it still come, could no longer be told from the
    // next command's: the connection is given up.
    return GiveUp(QStringLiteral("The server sent too many lines without answering"));
}

QString CImapClient::ServerReason(const CImapResponse& response) const
{
    QString reason = QString::fromUtf8(response.text);
    for (const QString& alert : m_alerts)
        if (!reason.contains(alert))
            reason += QStringLiteral(" [ALERT] ") + alert;
    return reason.trimmed();
}

bool CImapClient::WaitContinuation(const QByteArray& tag)
{
    const QDeadlineTimer deadline(m_nResponseMs);
    CImapResponse response;
    int others = 0;
    for (;;) {
        if (!ReadResponse(response, deadline))
            return false;
        if (response.kind == CImapResponse::Kind::Continuation)
            return true;
        if (response.kind == CImapResponse::Kind::Tagged && response.tag == tag)
            return Fail(ServerReason(response));
        if (response.kind == CImapResponse::Kind::Untagged)
            NoteUntagged(response);
        if (!CountOtherResponse(others))
            return false;
    }
}

bool CImapClient::WaitTagged(const QByteArray& tag, const std::function<bool(const CImapResponse&)>& onContinuation)
{
    const QDeadlineTimer deadline(m_nResponseMs);
    CImapResponse response;
    int others = 0;
    for (;;) {
        if (!ReadResponse(response, deadline))
            return false;
        switch (response.kind) {
        case CImapResponse::Kind::Untagged:
            NoteUntagged(response);
            if (!CountOtherResponse(others))
                return false;
            continue;
        case CImapResponse::Kind::Continuation:
            if (!onContinuation || !onContinuation(response))
                return GiveUp(QStringLiteral("The server asked for data it should not need"));
            continue;
        case CImapResponse::Kind::Tagged:
            if (response.tag != tag) {
                if (!CountOtherResponse(others))
                    return false;
                continue;
            }
            if (response.status == "OK") {
                NoteUntagged(response);
                return true;
            }
            return Fail(ServerReason(response));
        }
    }
}
