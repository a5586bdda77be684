// The IMAP branch of a save run: what the server receives for an item (its
// EML with only the Subject header changed, CR LF throughout), and what a
// refused item, a dropped connection and a second drop do to the run.
#include "EngineTestSupport.h"
#include "FakeImapServer.h"
#include "MailTestSupport.h"
#include "TestCertificates.h"

#include "export/ImapUpload.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"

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

CFakeConnection Session(QList<CFakeStep> appendSteps)
{
    const CTestCertificates& certs = TestCertificates();
    CFakeConnection connection;
    connection.tls = CFakeConnection::Tls::Implicit;
    connection.certFile = certs.serverCert;
    connection.keyFile = certs.serverKey;
    connection.steps = {{"", "* OK ready\r\n"},
                        {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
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
        client.SetTimeouts(5000, 5000);
        ASSERT_TRUE(client.Connect(QStringLiteral("localhost"), server.Port(), ImapTlsMode::Implicit));
        ASSERT_TRUE(client.Login(QStringLiteral("user"), QStringLiteral("secret")));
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
        EXPECT_FALSE(server.Log().join('\n').contains(QStringLiteral("secret"))
                     && !server.Log().join('\n').contains(QStringLiteral("LOGIN")));
    }
}

} // namespace
