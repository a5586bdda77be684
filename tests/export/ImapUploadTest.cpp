// The IMAP branch of a save run: what the server receives for an item (its
// EML with only the Subject header changed, CR LF throughout), and what a
// refused item, a dropped connection, a second drop and a server that stops
// answering do to the run.
#include "EngineTestSupport.h"
#include "FakeImapServer.h"
#include "MailTestSupport.h"
#include "TestCertificates.h"

#include "export/ImapUpload.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Uploaded(const QString& path, const QString& subject)
{
    CImapUploadMessage message;
    QString reason;
    if (!message.Open(path, subject, reason))
        return "<" + reason.toUtf8() + ">";
    const QByteArray bytes = message.readAll();
    EXPECT_EQ(bytes.size(), message.UploadSize());
    // A second pass (a retry after a reconnection) gives the same bytes.
    EXPECT_TRUE(message.Rewind());
    EXPECT_EQ(message.readAll(), bytes);
    return bytes;
}

// The lines of a message without its Subject header (and what folds into it).
QByteArray WithoutSubject(const QByteArray& message)
{
    QByteArray out;
    bool inSubject = false;
    bool inHeader = true;
    for (const QByteArray& line : message.split('\n')) {
        if (inHeader && line.trimmed().isEmpty())
            inHeader = false;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (inHeader && !continuation)
            inSubject = line.toLower().startsWith("subject:");
        if (!(inHeader && inSubject))
            out += line + '\n';
    }
    return out;
}

// Logs the client in to the fake server as a run's hand-over leaves it,
// with these limits for connecting and for each reply.
bool LogIn(CImapClient& client, const CFakeImapServer& server, int connectMs, int replyMs)
{
    client.SetTimeouts(connectMs, replyMs);
    return client.Connect(QStringLiteral("localhost"), server.Port(), ImapTlsMode::Implicit)
           && client.Login(QStringLiteral("user"), QStringLiteral("secret"));
}

TEST(ImapUploadMessage, OnlyTheSubjectHeaderChangesAndEveryLineEndsInCrLf)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QByteArray eml;
        QString subject;
        bool subjectKept;
    };
    const QByteArray body = "\r\nBody line\r\nSubject: not a header\r\n\x00\xff end\r\n";
    const Case cases[] = {
        {"same subject", "From: a@b\r\nSubject: Hello\r\nTo: c@d\r\n" + body, QStringLiteral("Hello"), true},
        {"encoded same subject", "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\nTo: c@d\r\n" + body, QStringLiteral("Grüße"), true},
        {"bare line feeds", "From: a@b\nSubject: Hello\nTo: c@d\n\nBody\r\nmixed\rend", QStringLiteral("Hello"), true},
        {"other subject", "From: a@b\r\nSubject: Old\r\n folded\r\nTo: c@d\r\n" + body, QStringLiteral("Grüße €"), false},
        {"no subject", "From: a@b\r\nTo: c@d\r\n" + body, QStringLiteral("Grüße"), false},
        {"line break in subject", "Subject: x\r\n" + body, QStringLiteral("one\r\nBcc: evil@x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteTestFile(path, c.eml));
        const QByteArray sent = Uploaded(path, c.subject);
        QByteArray crlf = c.eml;
        crlf.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
        EXPECT_FALSE(QByteArray(sent).replace("\r\n", "").contains('\n'));
        EXPECT_FALSE(QByteArray(sent).replace("\r\n", "").contains('\r'));
        if (c.subjectKept)
            EXPECT_EQ(sent, crlf);
        else
            EXPECT_EQ(WithoutSubject(sent), WithoutSubject(crlf));
        // Python reads the subject back, one Subject header and no other new one.
        const QString script = QStringLiteral(
            "import email, email.policy, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
            "print(m['subject'], '|', len(m.get_all('subject')), len(m.keys()))\n");
        const QString out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(WriteTestFile(out, sent));
        const QString wanted = QString(c.subject).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const qsizetype blank = c.eml.indexOf("\n\n") >= 0 ? c.eml.indexOf("\n\n") : c.eml.indexOf("\r\n\r\n");
        const QByteArray head = c.eml.left(blank);
        const int headers = static_cast<int>(head.count(':')) + (head.contains("Subject:") ? 0 : 1);
        EXPECT_EQ(RunPython(script, {out}).trimmed().toStdString(), QStringLiteral("%1 | 1 %2").arg(wanted).arg(headers).toStdString());
    }
}

CFakeConnection Session(QList<CFakeStep> appendSteps, const QByteArray& capabilities = "IMAP4rev1")
{
    const CTestCertificates& certs = TestCertificates();
    CFakeConnection connection;
    connection.tls = CFakeConnection::Tls::Implicit;
    connection.certFile = certs.serverCert;
    connection.keyFile = certs.serverKey;
    connection.steps = {{"", "* OK ready\r\n"},
                        {"^CAPABILITY$", "* CAPABILITY " + capabilities + "\r\n$T OK\r\n"},
                        {"^LOGIN ", "$T OK\r\n"}};
    connection.steps += appendSteps;
    return connection;
}

const CFakeStep kAppendOk = {"^APPEND \"INBOX\" \\{", "$T OK stored\r\n"};
const CFakeStep kAppendBye = {"^APPEND ", "* BYE shutting down\r\n", false, true};

TEST(ImapUploadRun, RefusalsAndDroppedConnections)
{
    ExportTestApp();
    ASSERT_TRUE(TestCertificates().valid);
    struct Case
    {
        const char* name;
        QList<CFakeConnection> connections;
        bool uploaded;
        bool stopped;
        QString note;  // start of the one failure note; empty for none
    };
    const Case cases[] = {
        {"refused item", {Session({{"^APPEND ", "* OK [ALERT] Mailbox is full\r\n$T NO [OVERQUOTA] Quota exceeded\r\n"}})},
         false, false, "Item 3: Grüße | [OVERQUOTA] Quota exceeded [ALERT] Mailbox is full"},
        {"one drop", {Session({kAppendBye}), Session({kAppendOk})}, true, false, QString()},
        {"drop, then no server", {Session({kAppendBye})}, false, true, "Item 3: Grüße | "},
    };
    QTemporaryDir dir;
    const QString eml = dir.filePath(QStringLiteral("item.eml"));
    ASSERT_TRUE(WriteTestFile(eml, "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n\r\nbody\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeImapServer server(c.connections);
        ASSERT_TRUE(server.Start());
        CImapClient client;
        ASSERT_TRUE(LogIn(client, server, 5000, 5000));
        COstStore store(dir.filePath(QStringLiteral("work/")));
        store.m_pImap = &client;
        store.m_nSavedCount = 3;
        store.m_itemInfo.m_strSubject = QStringLiteral("Grüße");
        CReportRecorder recorder;
        EXPECT_EQ(UploadItemToImap(store, eml), c.uploaded);
        EXPECT_EQ(store.m_bSaveStopped, c.stopped);
        const QStringList notes = FailureNotes(recorder);
        if (c.note.isEmpty()) {
            EXPECT_EQ(notes, QStringList());
        } else {
            ASSERT_FALSE(notes.isEmpty());
            EXPECT_TRUE(notes[0].startsWith(c.note)) << notes.join('\n').toStdString();
        }
        if (c.stopped) {
            ASSERT_EQ(notes.size(), 2);
            EXPECT_TRUE(notes[1].startsWith(QStringLiteral("Saving stopped | The connection to the IMAP server was lost: ")))
                << notes[1].toStdString();
            EXPECT_TRUE(notes[1].contains(QStringLiteral("shutting down")));
        }
        server.wait(30000);
        EXPECT_EQ(server.Missed(), QStringList());
        // The item went out whole each time it was sent.
        for (const QByteArray& literal : server.Literals())
            if (literal.contains("body")) {
                EXPECT_EQ(literal, "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n\r\nbody\r\n");
            }
        // The password went in the login commands and nowhere else.
        qsizetype logins = 0;
        for (const QString& command : server.Log()) {
            if (command.contains(QStringLiteral(" LOGIN "))) {
                ++logins;
                EXPECT_EQ(command.count(QStringLiteral("secret")), 1) << command.toStdString();
            } else {
                EXPECT_FALSE(command.contains(QStringLiteral("secret"))) << command.toStdString();
            }
        }
        EXPECT_GT(logins, 0);
        qsizetype sent = 0;
        for (const QByteArray& bytes : server.Received())
            sent += bytes.count("secret");
        EXPECT_EQ(sent, logins);
    }
}

// A server that stops reading in the middle of a big item, with LITERAL+
// (nothing waits for its go-ahead): the item is not saved, and the next one
// goes whole on a new connection. Not a byte of it may follow the item cut
// short, which a server reading on would take as the rest of that message.
TEST(ImapUploadRun, TheItemAfterAStalledOneGoesOnANewConnection)
{
    ExportTestApp();
    ASSERT_TRUE(TestCertificates().valid);
    constexpr int kReplyMs = 1000;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.eml"));
    const QString next = dir.filePath(QStringLiteral("next.eml"));
    // Far more than the connection's buffers on both sides hold.
    ASSERT_TRUE(WriteTestFile(big, "Subject: big\r\n\r\n" + (QByteArray(78, 'b') + "\r\n").repeated(600'000)));
    const QByteArray nextItem = "Subject: next\r\n\r\nthe next item's body\r\n";
    ASSERT_TRUE(WriteTestFile(next, nextItem));
    const CFakeStep stalled = {.expect = QStringLiteral("^APPEND "), .stallInLiteral = 64 * 1024,
                               .stallMs = kReplyMs * 3 / 2};
    CFakeImapServer server({Session({stalled}, "IMAP4rev1 LITERAL+"), Session({kAppendOk}, "IMAP4rev1 LITERAL+")});
    ASSERT_TRUE(server.Start());
    CImapClient client;
    ASSERT_TRUE(LogIn(client, server, 10000, kReplyMs));
    COstStore store(dir.filePath(QStringLiteral("work/")));
    store.m_pImap = &client;
    CReportRecorder recorder;
    store.m_nSavedCount = 1;
    store.m_itemInfo.m_strSubject = QStringLiteral("big");
    EXPECT_FALSE(UploadItemToImap(store, big));
    store.m_nSavedCount = 2;
    store.m_itemInfo.m_strSubject = QStringLiteral("next");
    EXPECT_TRUE(UploadItemToImap(store, next));
    EXPECT_FALSE(store.m_bSaveStopped);
    const QStringList notes = FailureNotes(recorder);
    EXPECT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes.value(0).startsWith(QStringLiteral("Item 1: big | The server took no more data")));
    // Cut short inside its literal, the item cannot be on the server.
    EXPECT_FALSE(notes.value(0).contains(QStringLiteral("may still have stored it"))) << notes.value(0).toStdString();
    server.Stop();
    const QList<QByteArray> received = server.Received();
    EXPECT_EQ(received.size(), 2);
    const QByteArray first = received.value(0);
    EXPECT_EQ(first.count("APPEND"), 1);
    EXPECT_FALSE(first.contains("the next item"));
    // After the login's literals, the next item whole.
    EXPECT_TRUE(server.Literals().endsWith(nextItem));
}

// A server that stops answering: each item waits one reply limit, on a new
// connection once the one before was given up, and the run stops with its
// reason when several items in a row got no answer, or when no new
// connection can be made; so the whole takes a few reply limits, however
// many items are left. What the server saw shows it: one connection per
// item tried, and on each nothing after the item (no second wait there).
TEST(ImapUploadRun, AServerThatStopsAnsweringStopsTheRun)
{
    ExportTestApp();
    ASSERT_TRUE(TestCertificates().valid);
    constexpr int kReplyMs = 1000;
    const CFakeStep stall = {.expect = QStringLiteral("^APPEND "), .silent = true};
    QList<CFakeConnection> stalling;
    for (int i = 0; i <= kMaxStalledImapItems; ++i)
        stalling << Session({stall});
    struct Case
    {
        const char* name;
        QList<CFakeConnection> connections;
        int items;   // tried before the run stops
        int stalls;  // replies waited for in vain, each on a connection of its own
        QString reason;
    };
    const Case cases[] = {
        {"every item stalls", stalling, kMaxStalledImapItems, kMaxStalledImapItems,
         QStringLiteral("The IMAP server stopped answering")},
        {"a stall, then no server", {Session({stall})}, 2, 1,
         QStringLiteral("The connection to the IMAP server was lost: The server did not answer in time; reconnecting failed: ")},
    };
    QTemporaryDir dir;
    const QString eml = dir.filePath(QStringLiteral("item.eml"));
    const QByteArray item = "Subject: item\r\n\r\nbody\r\n";
    ASSERT_TRUE(WriteTestFile(eml, item));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeImapServer server(c.connections);
        ASSERT_TRUE(server.Start());
        CImapClient client;
        ASSERT_TRUE(LogIn(client, server, 10000, kReplyMs));
        COstStore store(dir.filePath(QStringLiteral("work/")));
        store.m_pImap = &client;
        store.m_itemInfo.m_strSubject = QStringLiteral("item");
        CReportRecorder recorder;
        QElapsedTimer timer;
        timer.start();
        // More items than the rule lets through.
        int items = 0;
        while (!store.m_bSaveStopped && items < kMaxStalledImapItems + 3) {
            store.m_nSavedCount = static_cast<uint32_t>(++items);
            EXPECT_FALSE(UploadItemToImap(store, eml));
        }
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(items, c.items);
        const QStringList notes = FailureNotes(recorder);
        // One note per item, then the stop. Each item went out whole before
        // the silence: the server may hold it.
        ASSERT_EQ(notes.size(), c.items + 1) << notes.join('\n').toStdString();
        for (int i = 0; i < c.stalls; ++i)
            EXPECT_EQ(notes[i], QStringLiteral("Item %1: item | The server did not answer in time (the item was sent "
                                               "whole: the server may still have stored it)").arg(i + 1));
        EXPECT_TRUE(notes.back().startsWith(QStringLiteral("Saving stopped | ") + c.reason)) << notes.back().toStdString();
        // Every stall waited its whole limit.
        EXPECT_GE(elapsed, c.stalls * kReplyMs);
        server.Stop();
        EXPECT_EQ(server.Connections(), c.stalls);
        EXPECT_EQ(server.Log().filter(QRegularExpression(QStringLiteral("^A\\d+ APPEND "))).size(), c.stalls)
            << server.Log().join('\n').toStdString();
        for (const QByteArray& received : server.Received())
            EXPECT_TRUE(received.endsWith("}\r\n" + item + "\r\n")) << received.right(200).toStdString();
    }
}

// The run's cancel, polled through the store while an item waits on a
// server that stopped answering (for the item's reply, or for the greeting
// of the connection that replaces one the server dropped): the item ends
// within a small part of the limit and is reported as stopped, the items
// before it stay saved, and the run is not stopped for a server fault. The
// note says the server may hold the item only when it went out whole.
TEST(ImapUploadRun, ACancelWhileTheServerIsSilentEndsTheItemAtOnce)
{
    ExportTestApp();
    ASSERT_TRUE(TestCertificates().valid);
    constexpr int kLimitMs = 10000;
    constexpr int kPumpsBeforeCancel = 5;
    const CFakeStep silent = {.expect = QStringLiteral("^APPEND "), .silent = true};
    CFakeConnection noGreeting = Session({});
    noGreeting.steps = {{.expect = QString(), .silent = true}};
    const CFakeStep appendOkThenHangUp = {"^APPEND ", "$T OK stored\r\n", false, true};
    const QString sentWhole = QStringLiteral("Item 3: item | Saving was stopped before the server confirmed the item "
                                             "(the server may still have stored it)");
    const QString notSent = QStringLiteral("Item 3: item | Saving was stopped before the item was sent to the server");
    const struct
    {
        const char* name;
        QList<CFakeConnection> connections;
        QString note;
        int appends;  // received by the server, the first two items' included
    } cases[] = {
        {"waiting for the answer", {Session({kAppendOk, kAppendOk, silent})}, sentWhole, 3},
        {"waiting for a new connection, the item sent whole on the one dropped",
         {Session({kAppendOk, kAppendOk, kAppendBye}), noGreeting}, sentWhole, 3},
        {"waiting for a new connection, the item never sent",
         {Session({kAppendOk, appendOkThenHangUp}), noGreeting}, notSent, 2},
    };
    QTemporaryDir dir;
    const QString eml = dir.filePath(QStringLiteral("item.eml"));
    ASSERT_TRUE(WriteTestFile(eml, "Subject: item\r\n\r\nbody\r\n"));
    struct Polls
    {
        bool armed = false;
        int count = 0;
    };
    const ScanCancelCallback poll = [](void* data) -> uint8_t {
        auto* polls = static_cast<Polls*>(data);
        return polls->armed && ++polls->count >= kPumpsBeforeCancel ? 1 : 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeImapServer server(c.connections);
        ASSERT_TRUE(server.Start());
        CImapClient client;
        ASSERT_TRUE(LogIn(client, server, kLimitMs, kLimitMs));
        COstStore store(dir.filePath(QStringLiteral("work/")));
        store.m_pImap = &client;
        store.m_itemInfo.m_strSubject = QStringLiteral("item");
        Polls polls;
        store.SetCancelCallback(poll, &polls);
        CReportRecorder recorder;
        for (uint32_t item = 1; item <= 2; ++item) {
            store.m_nSavedCount = item;
            EXPECT_TRUE(UploadItemToImap(store, eml));
        }
        polls.armed = true;
        store.m_nSavedCount = 3;
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(UploadItemToImap(store, eml));
        EXPECT_LT(timer.elapsed(), kLimitMs / 4);
        EXPECT_EQ(polls.count, kPumpsBeforeCancel);
        EXPECT_FALSE(store.m_bSaveStopped);
        EXPECT_FALSE(client.IsConnected());
        EXPECT_EQ(FailureNotes(recorder), QStringList{c.note});
        server.Stop();
        EXPECT_EQ(server.Connections(), c.connections.size());
        EXPECT_EQ(server.Log().join('\n').count(QStringLiteral("APPEND")), c.appends);
        EXPECT_FALSE(server.Log().join('\n').contains(QStringLiteral("LOGOUT")));
    }
}

} // namespace

