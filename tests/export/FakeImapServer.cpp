/*
 * Runs the scripted IMAP server's work on its own thread. run() listens on a loopback port, takes
 * connections one at a time and plays each connection's script against it step by step. Start()
 * blocks until run() has published the port, and Stop() raises m_bStop and joins the thread. The
 * log, missed, literal and received lists are shared with the test's thread under m_lock, while
 * the port, the connection count and the stop flag are atomics. Every byte read goes through
 * Keep() into the last entry of m_received, which run() appends as each connection is taken.
 */
#include "FakeImapServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <memory>

// Keeps the accepted descriptor instead of letting QTcpServer wrap it in a QTcpSocket, so that
// run() can hand it to a QSslSocket that may start TLS on it.
class CListener : public QTcpServer
{
public:
    // -1 means no connection has been taken yet. run() resets it before each wait, and only the
    // latest accepted descriptor is kept.
    qintptr m_descriptor = -1;

protected:
    void incomingConnection(qintptr descriptor) override { m_descriptor = descriptor; }
};

namespace {

// Bound, in milliseconds, on each blocking socket wait, so that run() moves on when the client
// stops talking.
constexpr int kWaitMs = 10000;

// The key file is read as an elliptic-curve key in QSslKey's default PEM encoding, and VerifyNone
// means the client is not asked for a certificate.
QSslConfiguration ServerTls(const QString& certFile, const QString& keyFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QSslCertificate::fromPath(certFile));
    QFile key(keyFile);
    key.open(QIODevice::ReadOnly);
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

// Waits until a whole line is buffered and returns it with its line ending. Returns false if
// nothing arrives within kWaitMs, leaving line as it was.
bool ReadLine(QSslSocket& socket, QByteArray& line)
{
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    line = socket.readLine();
    return true;
}

// Asks only for the bytes still missing, so that what follows the literal stays buffered for the
// next ReadLine(). On a timeout it returns false, and bytes holds what did arrive. A size of 0
// returns true at once.
bool ReadExact(QSslSocket& socket, qint64 size, QByteArray& bytes)
{
    bytes.clear();
    while (bytes.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kWaitMs))
            return false;
        bytes += socket.read(size - bytes.size());
    }
    return true;
}

// In bytewise mode each byte is written, flushed and waited for on its own, so the client receives
// the reply over many reads.
void Write(QSslSocket& socket, const QByteArray& bytes, bool bytewise)
{
    if (!bytewise) {
        socket.write(bytes);
        socket.waitForBytesWritten(kWaitMs);
        return;
    }
    for (char c : bytes) {
        socket.write(&c, 1);
        socket.flush();
        socket.waitForBytesWritten(kWaitMs);
    }
}

} // namespace

CFakeImapServer::CFakeImapServer(QList<CFakeConnection> connections) : m_connections(std::move(connections))
{
}

CFakeImapServer::~CFakeImapServer()
{
    Stop();
}

void CFakeImapServer::Stop()
{
    // Never destroy the thread while it runs: every wait in run() is bounded,
    // and a bounded wait here let a loaded machine free a running server.
    m_bStop = true;
    wait();
}

// Polls every 10 ms, up to 500 times (about 5 s), until run() sets the port or the thread has
// ended. The thread ends early when listen() fails, and Start() then returns false.
bool CFakeImapServer::Start()
{
    start();
    // The listener is made on the server's own thread; run() releases this once it listens.
    for (int i = 0; i < 500 && m_nPort == 0 && isRunning(); ++i)
        QThread::msleep(10);
    return m_nPort != 0;
}

// Each getter copies its list under m_lock, so the test can read it while run() is still
// appending.
QStringList CFakeImapServer::Log() const
{
    QMutexLocker lock(&m_lock);
    return m_log;
}

QStringList CFakeImapServer::Missed() const
{
    QMutexLocker lock(&m_lock);
    return m_missed;
}

QList<QByteArray> CFakeImapServer::Literals() const
{
    QMutexLocker lock(&m_lock);
    return m_literals;
}

QList<QByteArray> CFakeImapServer::Received() const
{
    QMutexLocker lock(&m_lock);
    return m_received;
}

// Appends to the current connection's entry. run() must already have appended that entry, because
// last() needs a non-empty list.
void CFakeImapServer::Keep(const QByteArray& bytes)
{
    QMutexLocker lock(&m_lock);
    m_received.last() += bytes;
}

// Sleeps in 10 ms slices so that Stop() can cut the pause short. It then keeps reading until the
// client has disconnected and nothing is left buffered.
void CFakeImapServer::StallThenDrain(QSslSocket& socket, int stallMs)
{
    const QDeadlineTimer stall(stallMs);
    while (!stall.hasExpired() && !m_bStop)
        QThread::msleep(10);
    while (!m_bStop && (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0))
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(100))
            Keep(socket.readAll());
}

void CFakeImapServer::run()
{
    CListener listener;
    if (!listener.listen(QHostAddress::LocalHost, 0))
        return;
    m_nPort = listener.serverPort();
    for (int c = 0; c < m_connections.size(); ++c) {
        const CFakeConnection& script = m_connections[c];
        // Lists each step from `from` to the end of this script. For example, connection 1, step
        // 3, expecting "LOGIN .*" gives "1/3 LOGIN .*".
        auto missRest = [&](int from) {
            QMutexLocker lock(&m_lock);
            for (int s = from; s < script.steps.size(); ++s)
                m_missed << QStringLiteral("%1/%2 %3").arg(c).arg(s).arg(script.steps[s].expect);
        };
        listener.m_descriptor = -1;
        // Waits in 100 ms slices so that m_bStop is seen promptly.
        while (listener.m_descriptor < 0 && !m_bStop)
            listener.waitForNewConnection(100);
        if (listener.m_descriptor < 0) {
            // Told to stop: a connection the client already made still counts.
            listener.waitForNewConnection(0);
            if (listener.m_descriptor >= 0) {
                ++m_nConnections;
                {
                    QMutexLocker lock(&m_lock);
                    m_received << QByteArray();
                }
                QTcpSocket unserved;  // closes the connection as it goes
                unserved.setSocketDescriptor(listener.m_descriptor);
            }
            missRest(0);
            return;
        }
        ++m_nConnections;
        {
            QMutexLocker lock(&m_lock);
            m_received << QByteArray();
        }
        QSslSocket socket;
        socket.setSocketDescriptor(listener.m_descriptor);
        if (script.tls == CFakeConnection::Tls::Implicit) {
            socket.setSslConfiguration(ServerTls(script.certFile, script.keyFile));
            socket.startServerEncryption();
            if (!socket.waitForEncrypted(kWaitMs)) {
                missRest(0);
                continue;
            }
        }
        // Until the first tagged command arrives, "$T" in a reply becomes "*".
        QByteArray tag = "*";
        for (int s = 0; s < script.steps.size(); ++s) {
            const CFakeStep& step = script.steps[s];
            if (!step.expect.isEmpty()) {
                QByteArray line;
                QByteArray command;
                bool stalled = false;
                bool ok = ReadLine(socket, line);
                while (ok) {
                    Keep(line);
                    command += line;
                    // Matches a line ending in "{N}\r\n" or "{N+}\r\n". For example, "A1 APPEND
                    // INBOX {5}\r\n" gets "+ go on", then 5 bytes are read, then the next line
                    // continues the command. "{5+}" gets no continuation.
                    const QRegularExpressionMatch literal =
                        QRegularExpression(QStringLiteral("\\{(\\d+)(\\+?)\\}\\r\\n$")).match(QString::fromLatin1(line));
                    if (!literal.hasMatch())
                        break;
                    if (literal.captured(2).isEmpty())
                        Write(socket, "+ go on\r\n", false);
                    const qint64 size = literal.captured(1).toLongLong();
                    // With stallInLiteral 2 and a literal of 5, only 2 bytes are read before the
                    // stall. A stallInLiteral of 5 or more reads the literal whole.
                    stalled = step.stallInLiteral >= 0 && step.stallInLiteral < size;
                    QByteArray bytes;
                    ok = ReadExact(socket, stalled ? step.stallInLiteral : size, bytes);
                    // The partial bytes of a stalled literal are kept as received but are not
                    // added to m_literals.
                    Keep(bytes);
                    if (stalled)
                        break;
                    {
                        QMutexLocker lock(&m_lock);
                        m_literals << bytes;
                    }
                    command += bytes;
                    ok = ok && ReadLine(socket, line);
                }
                if (stalled) {
                    StallThenDrain(socket, step.stallMs);
                    // The stalled step itself counts as reached, so listing starts at the next
                    // step.
                    missRest(s + 1);
                    break;
                }
                if (!ok) {
                    missRest(s);
                    break;
                }
                // Drops the closing "\r\n" before the command is logged and matched.
                command.chop(2);
                {
                    QMutexLocker lock(&m_lock);
                    m_log << QString::fromUtf8(command);
                }
                const qsizetype space = command.indexOf(' ');
                // Lines inside a SASL exchange carry no tag; the last tag stays.
                const QByteArray first = space > 0 ? command.left(space) : command;
                // For example, "A3 LOGIN u p" gives the tag A3 and the rest "LOGIN u p". A line
                // "dXNlcg==" has no space, so it is matched whole and the previous tag stays.
                const bool tagged = space > 0 && !QByteArray(first).contains('=');
                if (tagged)
                    tag = first;
                const QString rest = QString::fromUtf8(tagged ? command.mid(space + 1) : command);
                // The match is not anchored, so a pattern without ^ and $ may match anywhere in
                // the rest of the command.
                if (!QRegularExpression(step.expect).match(rest).hasMatch()) {
                    missRest(s);
                    break;
                }
            }
            if (step.afterClientSpeaks || step.heldUntil) {
                bool heard = false;
                // When afterClientSpeaks is set, heldUntil is not consulted.
                const auto waiting = [&] { return step.afterClientSpeaks ? !heard : !step.heldUntil->load(); };
                while (waiting() && !m_bStop && socket.state() == QAbstractSocket::ConnectedState)
                    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(10)) {
                        Keep(socket.readAll());
                        heard = true;
                    }
                // Still waiting here means the client left or Stop() was called, so this step
                // counts as missed.
                if (waiting()) {
                    missRest(s);
                    break;
                }
            }
            QByteArray reply = step.reply;
            reply.replace("$T", tag);
            Write(socket, reply, script.bytewise);
            const QByteArray flood = QByteArray(step.flood).replace("$T", tag);
            for (int i = 0; i < step.floodTimes && !m_bStop && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                // Each copy has "$N" replaced by its count, starting at 0.
                socket.write(QByteArray(flood).replace("$N", QByteArray::number(i)));
                // Only as fast as the client reads: a client that stops
                // reading holds the flood, as it would a real server.
                while (socket.bytesToWrite() > 0 && !m_bStop && socket.state() == QAbstractSocket::ConnectedState)
                    socket.waitForBytesWritten(100);
                if (step.floodGapMs > 0)
                    QThread::msleep(step.floodGapMs);
            }
            // The handshake begins only after the reply, so the client reads that reply in plain
            // text.
            if (step.startTls) {
                socket.setSslConfiguration(ServerTls(script.certFile, script.keyFile));
                socket.startServerEncryption();
                if (!socket.waitForEncrypted(kWaitMs)) {
                    missRest(s + 1);
                    break;
                }
            }
            // Keeps whatever arrives until the client disconnects or Stop() is called. The steps
            // after this one are listed as missed.
            if (step.silent) {
                while (!m_bStop && socket.state() == QAbstractSocket::ConnectedState)
                    if (socket.waitForReadyRead(100))
                        Keep(socket.readAll());
                missRest(s + 1);
                break;
            }
            if (step.hangUp) {
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(kWaitMs);
                missRest(s + 1);
                break;
            }
        }
        // When the script ends with the client still connected, the server closes the connection,
        // waiting at most 1 s for the disconnect.
        if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
        }
    }
}
