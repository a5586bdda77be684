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
#include <gtest/gtest.h>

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
        m_client.SetTimeouts(10000, 10000);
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

TEST_F(ImapClientTest, ServerWithoutTlsNeverSeesTheLogin)
{
    // Plain on both attempts: no STARTTLS offered, and no TLS for the second.
    CFakeConnection plain;
    plain.steps = {{"", "* OK ready\r\n"},
                   {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK\r\n"},
                   {".", "$T OK\r\n"}};
    CFakeConnection second;
    second.steps = {{"", "* OK ready\r\n"}, {".", "$T OK\r\n"}};
    ASSERT_TRUE(Serve({plain, second}));
    m_client.SetTimeouts(kShortTimeoutMs, kShortTimeoutMs);
    QString reason;
    EXPECT_EQ(OpenImapAccount(m_client, QStringLiteral("localhost"), m_server->Port(), QStringLiteral("user"),
                              QStringLiteral("secret"), &reason),
              ImapOpenResult::ConnectFailed);
    m_server->wait(30000);
    for (const QString& command : m_server->Log()) {
        EXPECT_FALSE(command.contains(QStringLiteral("LOGIN"), Qt::CaseInsensitive)) << command.toStdString();
        EXPECT_FALSE(command.contains(QStringLiteral("AUTHENTICATE"), Qt::CaseInsensitive)) << command.toStdString();
        EXPECT_FALSE(command.contains(QStringLiteral("secret"))) << command.toStdString();
    }
    EXPECT_EQ(m_server->Log().value(0), QStringLiteral("A0001 CAPABILITY"));
}

TEST_F(ImapClientTest, CertificatesForAnotherHostOrFromAnUnknownAuthorityAreRefused)
{
    const CTestCertificates& certs = TestCertificates();
    const std::pair<QString, QString> refused[] = {{certs.otherHostCert, certs.otherHostKey},
                                                   {certs.untrustedCert, certs.untrustedKey}};
    for (const auto& [cert, key] : refused) {
        SCOPED_TRACE(cert.toStdString());
        CFakeConnection connection = TlsConnection({{"", "* OK ready\r\n"}, {".", "$T OK\r\n"}});
        connection.certFile = cert;
        connection.keyFile = key;
        ASSERT_TRUE(Serve({connection}));
        EXPECT_FALSE(m_client.Connect(QStringLiteral("localhost"), m_server->Port(), ImapTlsMode::Implicit));
        EXPECT_FALSE(m_client.LastError().isEmpty());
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

} // namespace
