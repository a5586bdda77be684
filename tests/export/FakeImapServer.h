#pragma once
// A scripted IMAP server on loopback for the client's tests. It runs on a
// thread of its own (the client's calls block) and serves one script per
// connection, in order. Each step waits for a command matching a pattern
// (nothing for the greeting, or the client's first bytes, or the test's
// word), answers with canned lines ("$T" is the command's tag) and may start
// TLS, hang up or fall silent. Literals the client sends are
// answered with a continuation and read whole, or stalled part way; every
// command is logged, and every byte read is kept per connection.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <atomic>

class QSslSocket;

struct CFakeStep
{
    QString expect;  // regular expression over the command after its tag; empty: answer at once
    QByteArray reply{};
    bool startTls = false;  // after the reply
    bool hangUp = false;    // after the reply
    // After the reply: not another byte, and the connection held open until
    // the client leaves, so only the client's own time limit can end it.
    bool silent = false;
    // After the reply: these bytes ("$T" the tag, "$N" the count from 0),
    // floodTimes times, floodGapMs apart, unless the client leaves first;
    // then the step ends as it says.
    QByteArray flood{};
    int floodTimes = 0;
    int floodGapMs = 0;
    // Inside the command's literal, after this many of its bytes (-1:
    // never): nothing more read for stallMs, the connection held open, so
    // what the client sends piles up; then all it sends is read until it
    // leaves, and the step ends there.
    qint64 stallInLiteral = -1;
    int stallMs = 0;
    // Before the reply (of a step that expects no command): waits until the
    // client has sent something, whatever it is (kept as received), or
    // until the test sets heldUntil; the step ends when the client leaves
    // first.
    bool afterClientSpeaks = false;
    const std::atomic<bool>* heldUntil = nullptr;
};

struct CFakeConnection
{
    QList<CFakeStep> steps;
    enum class Tls { None, Implicit } tls = Tls::None;
    QString certFile;
    QString keyFile;
    // Every reply goes out one byte per write.
    bool bytewise = false;
};

class CFakeImapServer : public QThread
{
public:
    explicit CFakeImapServer(QList<CFakeConnection> connections);
    ~CFakeImapServer() override;

    // Starts listening; the port is known when this returns.
    bool Start();
    // Ends the script where it is, once what the client sent so far is
    // read (a connection it made counts even when not served); returns when
    // the server's thread has ended.
    void Stop();
    quint16 Port() const { return m_nPort; }
    // The commands received, with their tags and literal contents.
    QStringList Log() const;
    // The steps not reached, as "connection/step expect"; empty when the
    // client went through the whole script.
    QStringList Missed() const;
    // Literal contents of commands, in order.
    QList<QByteArray> Literals() const;
    // Every byte read on each connection the client opened, in order.
    QList<QByteArray> Received() const;
    // The connections the client opened.
    int Connections() const { return m_nConnections; }

protected:
    void run() override;

private:
    // Adds bytes to what the connection being served received.
    void Keep(const QByteArray& bytes);
    // The stalled literal's pause, then everything until the client leaves.
    void StallThenDrain(QSslSocket& socket, int stallMs);

    QList<CFakeConnection> m_connections;
    std::atomic<quint16> m_nPort{0};
    mutable QMutex m_lock;
    QStringList m_log;
    QStringList m_missed;
    QList<QByteArray> m_literals;
    QList<QByteArray> m_received;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
};
