// The IMAP client against scripted servers: responses however they are cut,
// untagged data anywhere (literals included), the server's reasons kept,
// TLS that is never skipped and certificates that are always checked.
#include "EngineTestSupport.h"
#include "FakeImapServer.h"
#include "TestCertificates.h"

#include "export/ImapUpload.h"
#include "platform/net/ImapClient.h"
#include "platform/net/ImapResponseReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Describe(const CImapResponse& r)
{
    const char* kinds[] = {"untagged", "tagged", "continuation"};
    return QStringLiteral("%1 %2 %3 [%4]")
        .arg(QLatin1String(kinds[static_cast<int>(r.kind)]), QString::fromUtf8(r.tag), QString::fromUtf8(r.status),
             QString::fromUtf8(r.text));
}

QStringList ReadAll(const QByteArray& stream, qsizetype piece, QString* error = nullptr)
{
    CImapResponseReader reader;
    QStringList out;
    CImapResponse response;
    for (qsizetype pos = 0; pos < stream.size(); pos += piece) {
        reader.Feed(stream.mid(pos, piece));
        for (;;) {
            const auto result = reader.Next(response);
            if (result == CImapResponseReader::Result::Response) {
                out << Describe(response);
                continue;
            }
            if (result == CImapResponseReader::Result::Error && error)
                *error = reader.Error();
            if (result == CImapResponseReader::Result::Error)
                return out;
            break;
        }
    }
    return out;
}

TEST(ImapResponseReader, WholeResponsesHoweverTheBytesAreCut)
{
    // A literal that looks like our tagged answer must stay data.
    const QByteArray stream = "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"
                              "* 3 EXISTS\r\n"
                              "* 1 FETCH (BODY[] {20}\r\nA0001 OK not yours\r\n FLAGS (\\Seen))\r\n"
                              "+ go on\r\n"
                              "* 2 FETCH (BODY[] {0}\r\n)\r\n"
                              "A0001 NO [ALERT] over quota\r\n";
    const QStringList expected = {"untagged  OK [[CAPABILITY IMAP4rev1 LITERAL+] ready]",
                                  "untagged  EXISTS []",
                                  "untagged  FETCH [(BODY[] {20} FLAGS (\\Seen))]",
                                  "continuation   [go on]",
                                  "untagged  FETCH [(BODY[] {0})]",
                                  "tagged A0001 NO [[ALERT] over quota]"};
    for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), stream.size()})
        EXPECT_EQ(ReadAll(stream, piece).join('\n').toStdString(), expected.join('\n').toStdString()) << "pieces of " << piece;
}

TEST(ImapResponseReader, OversizedLinesAndLiteralsAreErrors)
{
    struct Case
    {
        const char* name;
        QByteArray stream;
    };
    const Case cases[] = {
        {"line without end", QByteArray(CImapResponseReader::kMaxLine + 10, 'x')},
        {"long line", QByteArray(CImapResponseReader::kMaxLine + 10, 'x') + "\r\n"},
        {"huge literal", "* 1 FETCH (BODY[] {99999999999}\r\n"},
        {"absurd literal", "* 1 FETCH (BODY[] {9999999999999999999999999}\r\n"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_TRUE(ReadAll(c.stream, 4096, &error).isEmpty()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

constexpr int kShortTimeoutMs = 1500;

CFakeConnection TlsConnection(QList<CFakeStep> steps, bool bytewise = false)
{
    const CTestCertificates& certs = TestCertificates();
    CFakeConnection connection;
    connection.steps = std::move(steps);
    connection.tls = CFakeConnection::Tls::Implicit;
    connection.certFile = certs.serverCert;
    connection.keyFile = certs.serverKey;
    connection.bytewise = bytewise;
    return connection;
}

class ImapClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(TestCertificates().valid) << "openssl could not make the test certificates";
        // A scripted server greets at once: however loaded the machine, the
        // client must not take it for one that waits for TLS.
        m_client.SetTimeouts(10000, 10000, 10000);
    }
    bool Serve(QList<CFakeConnection> connections)
    {
        m_server = std::make_unique<CFakeImapServer>(std::move(connections));
        return m_server->Start();
    }
    bool AppendText(const QByteArray& bytes, bool seen = false, const QDateTime& date = {})
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return m_client.Append(QStringLiteral("INBOX"), seen, date, buffer, bytes.size());
    }

    CImapClient m_client;
    std::unique_ptr<CFakeImapServer> m_server;
};

// The same session with untagged data before, between and inside responses,
// whole and one byte per write, with and without LITERAL+.
TEST_F(ImapClientTest, UntaggedNoiseAnywhereAndOneBytePieces)
{
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "one byte per write" : "whole replies");
        const QByteArray literalPlus = bytewise ? "" : " LITERAL+";
        ASSERT_TRUE(Serve({TlsConnection(
            {{"", "* OK ready\r\n* 3 EXISTS\r\n"},
             {"^CAPABILITY$", "* 1 FETCH (BODY[] {20}\r\nA0001 NO not yours\r\n)\r\n* CAPABILITY IMAP4rev1"
                                  + literalPlus + "\r\n* 4 RECENT\r\n$T OK done\r\n"},
             {"^LOGIN \\{4\\}\r\nuser \\{7\\}\r\nG\u00dcrtel$", "* 5 EXPUNGE\r\n$T OK [CAPABILITY IMAP4rev1"
                                                                     + literalPlus + "] logged in\r\n"},
             {"^APPEND \"INBOX\" \\(\\\\Seen\\) \"02-Mar-2004 05:06:07 \\+0000\" \\{9\\+?\\}\r\nline\r\nend$",
              "* 6 EXISTS\r\n* OK [ALERT] just so you know\r\n$T OK [APPENDUID 1 7] done\r\n"},
             {"^APPEND \"INBOX\" \\{0\\+?\\}\r\n$", "$T OK done\r\n"},
             {"^LOGOUT$", "* BYE logging out\r\n$T OK bye\r\n"}},
            bytewise)}));
        ASSERT_TRUE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit))
            << m_client.LastError().toStdString();
        EXPECT_EQ(m_client.HasCapability("LITERAL+"), !bytewise);
        ASSERT_TRUE(m_client.Login(QStringLiteral("user"), QStringLiteral("GÜrtel"))) << m_client.LastError().toStdString();
        EXPECT_TRUE(AppendText("line\r\nend", true, QDateTime(QDate(2004, 3, 2), QTime(5, 6, 7), Qt::UTC)))
            << m_client.LastError().toStdString();
        EXPECT_TRUE(AppendText("")) << m_client.LastError().toStdString();
        m_client.Logout();
        m_server->wait(30000);
        EXPECT_EQ(m_server->Missed(), QStringList());
        m_server.reset();
    }
}

TEST_F(ImapClientTest, StartTlsThenPlainAuthenticationInUtf8)
{
    const CTestCertificates& certs = TestCertificates();
    CFakeConnection plain;
    plain.certFile = certs.serverCert;
    plain.keyFile = certs.serverKey;
    const QByteArray sasl = QByteArray("\0j\xc3\xb6rg\0p\xc3\x9c", 10).toBase64();
    plain.steps = {{"", "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n"},
                   {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\n$T OK\r\n"},
                   {"^STARTTLS$", "$T OK go\r\n", true},
                   {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK\r\n"},
                   {"^AUTHENTICATE PLAIN$", "+ \r\n"},
                   {"^" + QString::fromLatin1(sasl) + "$", "$T OK welcome\r\n"}};
    ASSERT_TRUE(Serve({plain}));
    ASSERT_TRUE(m_client.Connect(QStringLiteral("127.0.0.1"), m_server->Port(), ImapTlsMode::StartTls))
        << m_client.LastError().toStdString();
    EXPECT_TRUE(m_client.Login(QStringLiteral("jörg"), QStringLiteral("pÜ"))) << m_client.LastError().toStdString();
    m_server->wait(30000);
    EXPECT_EQ(m_server->Missed(), QStringList());
}

TEST_F(ImapClientTest, RefusedAppendKeepsTheServersReasonAndAlert)
{
    ASSERT_TRUE(Serve({TlsConnection({{"", "* OK ready\r\n"},
                                      {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
                                      {"^APPEND ", "* OK [ALERT] Mailbox is over quota\r\n$T NO [OVERQUOTA] Quota exceeded\r\n"},
                                      {"^NOOP|^LOGOUT$", "$T OK\r\n"}})}));
    ASSERT_TRUE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit));
    EXPECT_FALSE(AppendText("x"));
    EXPECT_TRUE(m_client.LastError().contains(QStringLiteral("Quota exceeded"))) << m_client.LastError().toStdString();
    EXPECT_TRUE(m_client.LastError().contains(QStringLiteral("Mailbox is over quota")));
    EXPECT_FALSE(m_client.ConnectionDropped());
    EXPECT_TRUE(m_client.IsConnected());
}

// A certificate refusal says which (untrusted authority, host name, expired)
// and is final in either mode: the connection a second attempt would open is
// never made. A plain server is told as one, whichever mode came first; its
// second attempt is allowed (TLS never started) and nothing is logged in.
// When both attempts get as far, the first one's reason is told: a greeting
// that never ends, not the handshake the second attempt tried on it.
TEST_F(ImapClientTest, RefusedTlsGivesItsOwnReasonAndIsFinal)
{
    const CTestCertificates& certs = TestCertificates();
    const QString untrusted = QStringLiteral("The server's certificate is not from an authority this computer trusts");
    const QString otherName = QStringLiteral("The server's certificate is not valid for the name \"localhost\"");
    const QString expired = QStringLiteral("The server's certificate has expired");
    const QString noTls = QStringLiteral("The server offers no encrypted connection");
    const QString tooLong = QStringLiteral("The server sent a line that is too long");
    // A server in the clear, with STARTTLS (whose handshake uses the
    // connection's certificate) or without.
    const auto clear = [&](bool startTls, const QString& cert = {}, const QString& key = {}) {
        CFakeConnection c;
        c.certFile = cert;
        c.keyFile = key;
        const QByteArray caps = startTls ? "IMAP4rev1 STARTTLS" : "IMAP4rev1 AUTH=PLAIN";
        c.steps = {{"", "* OK [CAPABILITY " + caps + "] ready\r\n"},
                   {"^CAPABILITY$", "* CAPABILITY " + caps + "\r\n$T OK\r\n"}};
        if (startTls)
            c.steps.append(CFakeStep{"^STARTTLS$", "$T OK go\r\n", true});
        c.steps.append(CFakeStep{".", "$T OK\r\n"});
        return c;
    };
    const auto endlessGreeting = [] {
        CFakeConnection c;
        c.steps = {{"", "* OK ", false, false, false, QByteArray(1000, 'x'), 200}};
        return c;
    };
    const auto implicit = [&](const QString& cert, const QString& key) {
        CFakeConnection c = TlsConnection({{"", "* OK ready\r\n"}, {".", "$T OK\r\n"}});
        c.certFile = cert;
        c.keyFile = key;
        return c;
    };
    struct Case
    {
        const char* name;
        ImapTlsMode first;
        QList<CFakeConnection> connections;
        QString reason;
        int connected;
    };
    const Case cases[] = {
        {"STARTTLS, another host", ImapTlsMode::StartTls, {clear(true, certs.otherHostCert, certs.otherHostKey), clear(false)}, otherName, 1},
        {"STARTTLS, untrusted", ImapTlsMode::StartTls, {clear(true, certs.untrustedCert, certs.untrustedKey), clear(false)}, untrusted, 1},
        {"STARTTLS, expired", ImapTlsMode::StartTls, {clear(true, certs.expiredCert, certs.expiredKey), clear(false)}, expired, 1},
        {"implicit, another host", ImapTlsMode::Implicit, {implicit(certs.otherHostCert, certs.otherHostKey), clear(false)}, otherName, 1},
        {"implicit, untrusted", ImapTlsMode::Implicit, {implicit(certs.untrustedCert, certs.untrustedKey), clear(false)}, untrusted, 1},
        {"implicit, expired", ImapTlsMode::Implicit, {implicit(certs.expiredCert, certs.expiredKey), clear(false)}, expired, 1},
        {"plain server, STARTTLS first", ImapTlsMode::StartTls, {clear(false), clear(false)}, noTls, 2},
        {"plain server, implicit first", ImapTlsMode::Implicit, {clear(false), clear(false)}, noTls, 2},
        {"endless greeting, STARTTLS first", ImapTlsMode::StartTls, {endlessGreeting(), endlessGreeting()}, tooLong, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Serve(c.connections));
        QString reason;
        if (c.first == ImapTlsMode::StartTls) {
            // The account's own routine, on a port that is not 993.
            EXPECT_EQ(OpenImapAccount(m_client, QStringLiteral("localhost"), m_server->Port(), QStringLiteral("user"),
                                      QStringLiteral("secret"), &reason),
                      ImapOpenResult::ConnectFailed);
        } else {
            EXPECT_FALSE(m_client.ConnectEitherMode(QStringLiteral("localhost"), m_server->Port(), c.first));
            reason = m_client.LastError();
        }
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        m_server->Stop();
        EXPECT_EQ(m_server->Connections(), c.connected);
        for (const QString& command : m_server->Log()) {
            EXPECT_FALSE(command.contains(QStringLiteral("LOGIN"), Qt::CaseInsensitive)) << command.toStdString();
            EXPECT_FALSE(command.contains(QStringLiteral("AUTHENTICATE"), Qt::CaseInsensitive)) << command.toStdString();
            EXPECT_FALSE(command.contains(QStringLiteral("secret"))) << command.toStdString();
        }
        m_server.reset();
    }
}

// On a port that does not stand for implicit TLS, the server's first move
// tells the mode. One that greets is spoken to in the clear and must offer
// STARTTLS; one that waits for the client gets a TLS hello on that same
// connection once it has kept silent for the plain greeting's time (not the
// greeting's whole wait: then that connection would be given up and another
// made). A server that greets only after that hello (slow, not silent)
// fails the handshake, and the next connection waits for the greeting as
// long as any: its greeting is held here until the client has waited well
// past the point where the first connection turned to TLS. Nothing is
// logged in before TLS is up, and a server silent even to the hello is not
// tried again.
TEST_F(ImapClientTest, APortOfNoKnownModeIsToldByTheServersFirstMove)
{
    const CTestCertificates& certs = TestCertificates();
    const QByteArray sasl = QByteArray("\0user\0secret", 12).toBase64();
    const QList<CFakeStep> login = {{"^AUTHENTICATE PLAIN$", "+ \r\n"},
                                    {"^" + QString::fromLatin1(sasl) + "$", "$T OK welcome\r\n"}};
    std::atomic<bool> greet{false};
    // In the clear: a greeting at once, after the client's first bytes, or
    // once the test lets it; the rest of the session with STARTTLS or without.
    enum class Greeting { AtOnce, AfterClientSpoke, Held };
    const auto clear = [&](Greeting greeting, bool startTls, bool late = false) {
        CFakeConnection c;
        c.certFile = certs.serverCert;
        c.keyFile = certs.serverKey;
        const QByteArray caps = startTls ? "IMAP4rev1 STARTTLS" : "IMAP4rev1 AUTH=PLAIN";
        CFakeStep hello{"", "* OK [CAPABILITY " + caps + "] ready\r\n"};
        hello.afterClientSpeaks = greeting == Greeting::AfterClientSpoke;
        hello.heldUntil = greeting == Greeting::Held ? &greet : nullptr;
        // What the client sends after a TLS hello the greeting met is kept.
        hello.silent = late;
        c.steps = {hello};
        if (late)
            return c;
        c.steps.append(CFakeStep{"^CAPABILITY$", "* CAPABILITY " + caps + "\r\n$T OK\r\n"});
        if (startTls)
            c.steps += QList<CFakeStep>{{"^STARTTLS$", "$T OK go\r\n", true},
                                        {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK\r\n"}}
                     + login;
        return c;
    };
    CFakeConnection silent;
    silent.steps = {{.expect = QString(), .silent = true}};
    // Where the plain greeting's time is not what a case is about, it is
    // short; implicit TLS waits the time the program does.
    constexpr int kShortGreetingMs = 500;
    const QString noAnswer = QStringLiteral("The server did not answer in time");
    const QString noTls = QStringLiteral("The server offers no encrypted connection");
    const struct
    {
        const char* name;
        QList<CFakeConnection> connections;
        QString reason;  // empty: logged in
        int connected;
        bool tlsHello;  // the first connection, when in the clear, began with a TLS hello
        int plainGreetingMs;
    } cases[] = {
        {"implicit TLS", {TlsConnection(QList<CFakeStep>{{"", "* OK ready\r\n"},
                                                         {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK\r\n"}}
                                        + login)},
         QString(), 1, true, CImapClient::kPlainGreetingMs},
        {"STARTTLS, greeting at once", {clear(Greeting::AtOnce, true)}, QString(), 1, false, 10000},
        {"STARTTLS, greeting late", {clear(Greeting::AfterClientSpoke, true, true), clear(Greeting::Held, true)},
         QString(), 2, true, kShortGreetingMs},
        {"no STARTTLS, greeting late", {clear(Greeting::AfterClientSpoke, false, true), clear(Greeting::Held, false)},
         noTls, 2, true, kShortGreetingMs},
        {"silent", {silent, silent}, noAnswer, 1, true, kShortGreetingMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        greet = false;
        ASSERT_TRUE(Serve(c.connections));
        // A silent server is given up by the connection's limit, which is
        // what that case shows.
        m_client.SetTimeouts(c.reason == noAnswer ? kShortTimeoutMs : 10000, 10000, c.plainGreetingMs);
        // The pump's calls are kPumpMs apart at least: this many on the
        // second connection are well past the plain greeting's time.
        int pumps = 0;
        m_client.SetPump([&] {
            if (m_server->Connections() >= 2 && ++pumps > c.plainGreetingMs / CImapClient::kPumpMs + 10)
                greet = true;
            return false;
        });
        QString reason;
        const ImapOpenResult result = OpenImapAccount(m_client, QStringLiteral("localhost"), m_server->Port(),
                                                      QStringLiteral("user"), QStringLiteral("secret"), &reason);
        m_client.SetPump({});
        if (c.reason.isEmpty()) {
            EXPECT_EQ(result, ImapOpenResult::Ok) << reason.toStdString();
            EXPECT_TRUE(m_client.IsConnected());
        } else {
            EXPECT_EQ(result, ImapOpenResult::ConnectFailed);
            EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        }
        m_client.Logout();
        m_server->Stop();
        EXPECT_EQ(m_server->Connections(), c.connected);
        const QList<QByteArray> received = m_server->Received();
        ASSERT_FALSE(received.isEmpty());
        // A server in the clear sees the hello as it is: a TLS handshake record.
        if (c.connections.front().tls == CFakeConnection::Tls::None) {
            EXPECT_EQ(received.front().startsWith("\x16\x03"), c.tlsHello);
        }
        // The connection a late greeting came on carried no login.
        if (c.connected == 2) {
            EXPECT_FALSE(received.front().contains(sasl));
            EXPECT_FALSE(received.front().contains("AUTHENTICATE"));
        }
        if (c.reason.isEmpty()) {
            EXPECT_EQ(m_server->Missed().join('\n').toStdString(), "");
        }
        for (const QString& command : m_server->Log())
            EXPECT_TRUE(c.reason.isEmpty() || !command.contains(QStringLiteral("AUTHENTICATE")))
                << command.toStdString();
        m_server.reset();
    }
}

// A server that falls silent, before its greeting or after a command, is
// given up by the client's own time limit (the fake never hangs up first):
// the greeting waits as long as a connection, every later answer the
// response limit. The connection limit stays generous, since it also covers
// the TLS handshake on a loaded machine.
TEST_F(ImapClientTest, SilentServerTimesOut)
{
    const struct
    {
        const char* name;
        QList<CFakeStep> steps;
    } cases[] = {
        {"no greeting", {{"", "", false, false, true}}},
        {"no answer to CAPABILITY", {{"", "* OK ready\r\n"}, {"^CAPABILITY$", "", false, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Serve({TlsConnection(c.steps)}));
        m_client.SetTimeouts(10000, kShortTimeoutMs);
        EXPECT_FALSE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit));
        EXPECT_EQ(m_client.LastError(), QStringLiteral("The server did not answer in time"));
        m_server.reset();
    }
}

// Logging out is a courtesy at a run's end: a server that never answers it
// holds the end for the logout's own short limit, not for the reply limit.
TEST_F(ImapClientTest, LogoutWaitsBriefly)
{
    ASSERT_TRUE(Serve({TlsConnection({{"", "* OK ready\r\n"},
                                      {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
                                      {"^LOGOUT$", "", false, false, true}})}));
    m_client.SetTimeouts(10000, 10 * CImapClient::kLogoutMs);
    ASSERT_TRUE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit));
    QElapsedTimer timer;
    timer.start();
    m_client.Logout();
    EXPECT_LT(timer.elapsed(), 2 * CImapClient::kLogoutMs);
    EXPECT_FALSE(m_client.IsConnected());
}

// The reader's refusals reach LastError, and the connection is given up:
// before, disconnecting emptied the reader's error before it was read.
TEST_F(ImapClientTest, OversizedAnswersKeepTheirReason)
{
    const QByteArray endless(1000, 'x');
    const QString tooLong = QStringLiteral("The server sent a line that is too long");
    const struct
    {
        const char* name;
        bool atConnect;  // the answer to CAPABILITY, else to APPEND
        CFakeStep step;
        QString reason;
    } cases[] = {
        {"endless line", true, {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n* OK ", false, false, true, endless, 200}, tooLong},
        {"huge literal", true, {"^CAPABILITY$", "* 1 FETCH (BODY[] {1000000000000}\r\n", false, false, true},
         QStringLiteral("The server sent a literal that is too long")},
        {"endless line after APPEND", false, {"^APPEND ", "", false, false, true, endless, 200}, tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<CFakeStep> steps = {{"", "* OK ready\r\n"}};
        if (!c.atConnect)
            steps.append(CFakeStep{"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"});
        steps.append(c.step);
        ASSERT_TRUE(Serve({TlsConnection(steps)}));
        const bool connected = m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit);
        EXPECT_EQ(connected, !c.atConnect);
        if (connected) {
            EXPECT_FALSE(AppendText("x"));
        }
        EXPECT_EQ(m_client.LastError().toStdString(), c.reason.toStdString());
        EXPECT_FALSE(m_client.IsConnected());
        m_server.reset();
    }
}

// A server that never gives the awaited answer, however busily it talks,
// holds a command at most for the reply limit or for the number of other
// lines a command reads, and the client's memory stays bounded: the reader
// counts what it was given and the most it held; alerts are kept few and
// distinct. The floods are finite, so a client without limits ends too, with
// another reason and all of the flood read.
TEST_F(ImapClientTest, FloodsEndWithinTheLimitsInBoundedMemory)
{
    constexpr int kReplyMs = 1000;
    constexpr int kFlood = CImapClient::kMaxOtherResponses * 3;
    const QString tooMany = QStringLiteral("The server sent too many lines without answering");
    const QString noAnswer = QStringLiteral("The server did not answer in time");
    const struct
    {
        const char* name;
        QByteArray line;
        int gapMs;
        QString reason;  // empty: the server's NO, with alerts
    } cases[] = {
        {"junk tags", "X$N OK not yours\r\n", 0, tooMany},
        {"alerts", "* OK [ALERT] Alert number $N\r\n", 0, tooMany},
        {"junk tags, slowly", "X$N OK not yours\r\n", 5, noAnswer},
        {"alerts, slowly", "* NO [ALERT] Alert number $N\r\n", 5, noAnswer},
        {"alerts, then the answer", "* OK [ALERT] Alert number $N\r\n", 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool answered = c.reason.isEmpty();
        QList<CFakeStep> steps = {{"", "* OK ready\r\n"},
                                  {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 LITERAL+\r\n$T OK\r\n"},
                                  {"^APPEND ", ""}};
        steps.back().flood = c.line;
        // Slowly: a few seconds' worth, far below the line limit.
        steps.back().floodTimes = answered ? CImapClient::kMaxOtherResponses / 2 : c.gapMs > 0 ? 1000 : kFlood;
        steps.back().floodGapMs = c.gapMs;
        if (answered)
            steps.append(CFakeStep{"", "$T NO [OVERQUOTA] Refused\r\n"});
        ASSERT_TRUE(Serve({TlsConnection(steps)}));
        // The fast floods get time to spare, so only the line limit or the
        // answer can end them, however loaded the machine.
        m_client.SetTimeouts(10000, c.gapMs > 0 ? kReplyMs : 60000);
        ASSERT_TRUE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit))
            << m_client.LastError().toStdString();
        const qint64 before = m_client.Reader().ResponsesRead();
        EXPECT_FALSE(AppendText("x"));
        const qint64 read = m_client.Reader().ResponsesRead() - before;
        const QString error = m_client.LastError();
        if (answered) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("[OVERQUOTA] Refused [ALERT] Alert number 0 [ALERT] Alert number 1")))
                << error.left(300).toStdString();
            EXPECT_EQ(error.count(QStringLiteral("[ALERT]")), CImapClient::kMaxAlerts);
        } else {
            EXPECT_EQ(error.toStdString(), c.reason.toStdString());
            EXPECT_LE(read, CImapClient::kMaxOtherResponses + 1);
            if (c.gapMs > 0) {
                // At one line per gap, the reply limit comes long before the line limit.
                EXPECT_LT(read, kReplyMs / c.gapMs * 2);
            }
        }
        EXPECT_LE(m_client.Reader().PeakPending(), CImapResponseReader::kMaxLine + CImapClient::kReadPiece);
        m_server.reset();
    }
}

// A port whose queue of connections not yet taken is full, so the kernel
// leaves a new connection unanswered.
class CFullBacklog
{
public:
    CFullBacklog()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler >= 0 && ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) == 0)
            m_nPort = ntohs(address.sin_port);
    }
    ~CFullBacklog()
    {
        for (int fd : {m_filler, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    CFullBacklog(const CFullBacklog&) = delete;
    CFullBacklog& operator=(const CFullBacklog&) = delete;
    quint16 Port() const { return m_nPort; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_nPort = 0;
};

// A server that stops answering at any step, with limits far longer than
// the test: the client calls its pump again and again while it waits, and
// when the pump says stop the call ends within a small part of the limit,
// its connection given up (and the other mode of connecting not tried).
TEST_F(ImapClientTest, ThePumpRunsWhileTheServerIsSilentAndItsStopEndsTheWait)
{
    constexpr int kLimitMs = 10000;
    constexpr int kPumpsBeforeStop = 5;
    // ConnectOnAnyPort: as on a port that does not tell the mode.
    enum class Step { Connect, ConnectOnAnyPort, Login, Append, BigAppend, Logout };
    const CFakeStep silent = {.expect = QString(), .silent = true};
    const auto session = [](QList<CFakeStep> more) {
        QList<CFakeStep> steps = {{"", "* OK ready\r\n"},
                                  {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 LITERAL+\r\n$T OK\r\n"},
                                  {"^LOGIN ", "$T OK\r\n"}};
        return TlsConnection(steps + more);
    };
    const auto silentAt = [&](const char* command) {
        CFakeStep step = silent;
        step.expect = QString::fromLatin1(command);
        return step;
    };
    CFakeStep stalledLiteral = {.expect = QStringLiteral("^APPEND "), .stallInLiteral = 0, .stallMs = 2 * kLimitMs};
    CFakeConnection noHandshake;
    noHandshake.steps = {silent};
    const struct
    {
        const char* name;
        Step step;
        QList<CFakeConnection> connections;  // empty: nothing takes the connection
    } cases[] = {
        {"connecting", Step::Connect, {}},
        {"TLS handshake", Step::Connect, {noHandshake, noHandshake}},
        {"greeting", Step::Connect, {TlsConnection({silent}), TlsConnection({silent})}},
        {"greeting or silence", Step::ConnectOnAnyPort, {noHandshake, noHandshake}},
        {"login", Step::Login, {TlsConnection({{"", "* OK ready\r\n"},
                                               {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
                                               silentAt("^LOGIN ")})}},
        {"answer to APPEND", Step::Append, {session({silentAt("^APPEND ")})}},
        {"room for the message", Step::BigAppend, {session({stalledLiteral})}},
        {"logout", Step::Logout, {session({silentAt("^LOGOUT$")})}},
    };
    // Far more than the connection's buffers on both sides hold.
    const QByteArray big = (QByteArray(78, 'b') + "\r\n").repeated(600'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFullBacklog backlog;
        quint16 port = 0;
        if (c.connections.isEmpty()) {
            ASSERT_NE(backlog.Port(), 0);
            port = backlog.Port();
        } else {
            ASSERT_TRUE(Serve(c.connections));
            port = m_server->Port();
        }
        m_client.SetTimeouts(kLimitMs, kLimitMs, kLimitMs);
        m_client.SetPump({});
        if (c.step != Step::Connect && c.step != Step::ConnectOnAnyPort) {
            ASSERT_TRUE(m_client.Connect(QStringLiteral("localhost"), port, ImapTlsMode::Implicit))
                << m_client.LastError().toStdString();
            if (c.step != Step::Login) {
                ASSERT_TRUE(m_client.Login(QStringLiteral("user"), QStringLiteral("secret")));
            }
        }
        int pumps = 0;
        m_client.SetPump([&pumps] { return ++pumps >= kPumpsBeforeStop; });
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        switch (c.step) {
        case Step::Connect:
            ok = m_client.ConnectEitherMode(QStringLiteral("localhost"), port, ImapTlsMode::Implicit);
            break;
        case Step::ConnectOnAnyPort:
            ok = m_client.ConnectEitherMode(QStringLiteral("localhost"), port, ImapTlsMode::StartTls);
            break;
        case Step::Login:
            ok = m_client.Login(QStringLiteral("user"), QStringLiteral("secret"));
            break;
        case Step::Append:
            ok = AppendText("a small message");
            break;
        case Step::BigAppend:
            ok = AppendText(big);
            break;
        case Step::Logout:
            m_client.Logout();
            ok = false;
            break;
        }
        const qint64 elapsed = timer.elapsed();
        EXPECT_FALSE(ok);
        EXPECT_EQ(pumps, kPumpsBeforeStop);
        EXPECT_LT(elapsed, kLimitMs / 4);
        EXPECT_FALSE(m_client.IsConnected());
        if (c.step != Step::Logout) {
            EXPECT_TRUE(m_client.Stopped());
            EXPECT_FALSE(m_client.TimedOut());
            EXPECT_EQ(m_client.LastError().toStdString(), "Stopped while waiting for the server");
        }
        if (m_server) {
            m_server->Stop();
            EXPECT_EQ(m_server->Connections(), 1);
            m_server.reset();
        }
    }
}

} // namespace

