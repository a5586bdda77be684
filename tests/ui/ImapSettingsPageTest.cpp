// The IMAP settings page offscreen, against dovecot on loopback: what it
// shows for a preset service or a company account, what it refuses, and a
// test login that tries the other TLS mode, keeps the typed values on a
// failure and logs in with a password in UTF-8.
#include "DovecotServer.h"
#include "FakeImapServer.h"
#include "TestCertificates.h"
#include "UiTestSupport.h"

#include "export/ImapUpload.h"
#include "export/RunHandOver.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"
#include "ui/DlgImapSettings.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// First lines of the boxes for a failed connection and a failed login; the tests check that a box
// begins with one of them followed by CRLF.
const QString kConnectFailed =
    QStringLiteral("Unable to connect destination server\r\nPlease verify server or internet settings and try again.");
const QString kLoginFailed =
    QStringLiteral("Unable to login destination server\r\nPlease verify login credentials and try again.");

class ImapSettingsPageTest : public testing::Test
{
protected:
    // One server serves the whole suite; its start result is kept rather than asserted, so tests
    // that need no server still run, and those that do assert s_started and print the server's
    // error.
    static void SetUpTestSuite()
    {
        UiTestApp();
        s_server = new CDovecotServer;
        s_started = s_server->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        // Timeouts are set for each test and reset to (0, 0) in TearDown, so the values do not
        // carry over to other suites in the run.
        CImapClient::SetDefaultTimeouts(8000, 30000);
        // A plain page comes first, so Show reaches the IMAP page with next(), as the wizard does.
        m_sheet.AddPage(new CSheetPage);
        m_page = new CDlgImapSettings;
        m_sheet.AddPage(m_page);
    }
    void TearDown() override { CImapClient::SetDefaultTimeouts(0, 0); }

    // The app's service, server and port are set before restart, so the page reads them when it is
    // entered.
    void Show(const QString& service, const QString& server, int port)
    {
        m_app.m_strImapService = service;
        m_app.m_strImapServer = server;
        m_app.m_nImapPort = port;
        m_sheet.restart();
        m_sheet.next();
        ASSERT_EQ(m_sheet.currentPage(), m_page);
    }
    QLineEdit* Edit(const char* id) const { return m_page->findChild<QLineEdit*>(QString::fromLatin1(id)); }
    QWidget* Control(const char* id) const { return m_page->findChild<QWidget*>(QString::fromLatin1(id)); }
    // A null server or port leaves that edit alone, while an empty string such as "" clears it;
    // the missing-value cases rely on the difference.
    void Type(const QString& login, const QString& password, const QString& server = QString(),
              const QString& port = QString())
    {
        Edit("1042")->setText(login);
        Edit("1043")->setText(password);
        if (!server.isNull())
            Edit("1049")->setText(server);
        if (!port.isNull())
            Edit("1050")->setText(port);
    }
    // Finish as the wizard runs it; the boxes it showed.
    QStringList Finish(bool& accepted)
    {
        // Boxes shown while this recorder exists are collected in m_texts, so validatePage runs
        // without a dialog waiting for a click.
        CRecordingMessageBoxService boxes;
        accepted = m_page->validatePage();
        return boxes.m_texts;
    }

    static CDovecotServer* s_server;
    static bool s_started;
    // m_lock is declared before m_app, so it is built first and m_app can take it.
    CInstanceLock m_lock{QStringLiteral("Global\\{imap settings test}")};
    CMarrowbyApp m_app{m_lock};
    CDravoPropSheet m_sheet{QStringLiteral("Save")};
    CDlgImapSettings* m_page = nullptr;
};

CDovecotServer* ImapSettingsPageTest::s_server = nullptr;
bool ImapSettingsPageTest::s_started = false;

// Preset services hide five controls and fill server and port; the company account shows them,
// with an empty port edit for port 0.
TEST_F(ImapSettingsPageTest, PresetServicesHideServerAndPort)
{
    struct Case
    {
        QString service;
        QString server;
        int port;
        bool hidden;
        QString portText;
    };
    const Case cases[] = {
        {"Gmail", "imap.gmail.example", 993, true, "993"},
        {"AOL", "imap.aol.example", 143, true, "143"},
        {"Company IMAP Account", "", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service.toStdString());
        Show(c.service, c.server, c.port);
        EXPECT_EQ(m_sheet.windowTitle(), QStringLiteral("Login details"));
        EXPECT_EQ(m_page->findChild<QLabel*>(QStringLiteral("1062"))->text(),
                  QStringLiteral("Please put login details in the following fields to export to ") + c.service + '.');
        for (const char* id : {"1049", "1050", "1125", "1126", "1128"})
            EXPECT_EQ(Control(id)->isHidden(), c.hidden) << id;
        EXPECT_FALSE(Control("1042")->isHidden());
        EXPECT_EQ(Edit("1049")->text(), c.server);
        EXPECT_EQ(Edit("1050")->text(), c.portText);
        EXPECT_TRUE(m_page->isFinalPage());
    }
}

// Each case leaves exactly one field empty, and exactly that field's box appears; the login member
// stays empty because no case passes.
TEST_F(ImapSettingsPageTest, MissingValuesAreAskedForInOrder)
{
    Show(QStringLiteral("Company IMAP Account"), QString(), 0);
    struct Case
    {
        QString login, password, server, port, message;
    };
    const Case cases[] = {
        {"", "pw", "host", "143", "Please provide Login Id"},
        {"me", "", "host", "143", "Please provide password"},
        {"me", "pw", "", "143", "Please provide server name"},
        {"me", "pw", "host", "", "Please provide port"},
    };
    for (const Case& c : cases) {
        Type(c.login, c.password, c.server, c.port);
        bool accepted = true;
        EXPECT_EQ(Finish(accepted), QStringList{c.message});
        EXPECT_FALSE(accepted);
    }
    EXPECT_TRUE(m_page->m_strLogin.isEmpty());
}

TEST_F(ImapSettingsPageTest, ImplicitTlsOnAnotherPortLogsInWithAUtf8Password)
{
    SKIP_UNLESS_DOVECOT_CAN_RUN();
    ASSERT_TRUE(s_started) << s_server->Error().toStdString();
    Show(QStringLiteral("Company IMAP Account"), QString(), 0);
    const QString port = QString::number(s_server->ImplicitTlsPort());
    Type(CDovecotServer::User(), CDovecotServer::Password(), QStringLiteral("localhost"), port);
    // The page is to log in with TLS from the start on the implicit-TLS port that was typed.
    static_cast<QCheckBox*>(Control("1084"))->setChecked(true);
    bool accepted = false;
    EXPECT_EQ(Finish(accepted), QStringList());
    EXPECT_TRUE(accepted);
    // The login has its copy: the edit lets go of the password.
    EXPECT_TRUE(Edit("1043")->text().isEmpty());
    EXPECT_EQ(m_page->m_strLogin, CDovecotServer::User());
    EXPECT_EQ(m_page->m_strPassword, CDovecotServer::Password());
    EXPECT_EQ(m_page->m_strServer, QStringLiteral("localhost"));
    EXPECT_EQ(m_page->m_nPort, s_server->ImplicitTlsPort());
    EXPECT_TRUE(m_page->m_bExcludeDeleted);
    // The run's connection is made from the page's values by the same
    // routine; the page forgets the password, the run's end logs out.
    QTemporaryDir dir;
    COstStore store(dir.filePath(QStringLiteral("work/")));
    {
        // The run lives only inside this block; after it ends the store no longer holds a client
        // or a mailbox.
        CRunHandOver run(store);
        QString error;
        // Connecting clears the page's password even though the connection succeeds.
        ASSERT_TRUE(ConnectImapForRun(run, *m_page, error)) << error.toStdString();
        EXPECT_TRUE(m_page->m_strPassword.isEmpty());
        EXPECT_TRUE(run.m_bExcludeDeleted);
        ASSERT_TRUE(store.m_pImap);
        EXPECT_TRUE(store.m_pImap->IsConnected());
        EXPECT_EQ(store.m_strImapMailbox, QStringLiteral("INBOX"));
    }
    EXPECT_EQ(store.m_pImap, nullptr);
    EXPECT_TRUE(store.m_strImapMailbox.isEmpty());
}

// A run whose connection fails (the account changed since the test login)
// starts with nothing on the store and says which step failed.
TEST_F(ImapSettingsPageTest, RunConnectionFailuresLeaveTheStoreAlone)
{
    SKIP_UNLESS_DOVECOT_CAN_RUN();
    ASSERT_TRUE(s_started) << s_server->Error().toStdString();
    QTemporaryDir dir;
    COstStore store(dir.filePath(QStringLiteral("work/")));
    CRunHandOver run(store);
    // The same run is used for both cases: a changed password on the STARTTLS port fails the
    // login, and port 1 fails the connection.
    const struct
    {
        int port;
        QString password;
        QString message;
    } cases[] = {{s_server->StartTlsPort(), QStringLiteral("changed"), kLoginFailed}, {1, CDovecotServer::Password(), kConnectFailed}};
    for (const auto& c : cases) {
        m_page->m_strServer = QStringLiteral("localhost");
        m_page->m_nPort = c.port;
        m_page->m_strLogin = CDovecotServer::User();
        m_page->m_strPassword = c.password;
        QString error;
        EXPECT_FALSE(ConnectImapForRun(run, *m_page, error));
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        // The error text must never contain the password, and the page forgets the password on
        // failure as well.
        EXPECT_FALSE(error.contains(c.password));
        EXPECT_TRUE(m_page->m_strPassword.isEmpty());
        EXPECT_EQ(store.m_pImap, nullptr);
    }
}

TEST_F(ImapSettingsPageTest, FailuresKeepTheTypedValuesAndTheMembers)
{
    SKIP_UNLESS_DOVECOT_CAN_RUN();
    ASSERT_TRUE(s_started) << s_server->Error().toStdString();
    Show(QStringLiteral("Company IMAP Account"), QString(), 0);
    const QString port = QString::number(s_server->StartTlsPort());
    struct Case
    {
        const char* name;
        QString server;
        QString port;
        QString password;
        QString message;
        QString reason;  // the client's, on the box's last line; empty: any
    };
    // The third case connects by address, a name the server's certificate does not cover, and the
    // expected box text is compared in full.
    const Case cases[] = {
        {"wrong password", "localhost", port, "wrong", kLoginFailed, ""},
        {"no server there", "localhost", "1", CDovecotServer::Password(), kConnectFailed, ""},
        {"name not in the certificate", "127.0.0.2", port, CDovecotServer::Password(), kConnectFailed,
         "The server's certificate is not valid for the name \"127.0.0.2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(CDovecotServer::User(), c.password, c.server, c.port);
        bool accepted = true;
        const QStringList boxes = Finish(accepted);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(c.message + QStringLiteral("\r\n"))) << boxes[0].toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(boxes[0], c.message + QStringLiteral("\r\n") + c.reason);
        }
        EXPECT_FALSE(boxes[0].contains(c.password));
        EXPECT_FALSE(accepted);
        // The edits keep what was typed, including the wrong password, while the members stay
        // empty and the port stays 0.
        EXPECT_EQ(Edit("1042")->text(), CDovecotServer::User());
        EXPECT_EQ(Edit("1043")->text(), c.password);
        EXPECT_EQ(Edit("1049")->text(), c.server);
        EXPECT_TRUE(m_page->m_strLogin.isEmpty());
        EXPECT_TRUE(m_page->m_strPassword.isEmpty());
        EXPECT_EQ(m_page->m_nPort, 0);
    }
}

TEST_F(ImapSettingsPageTest, BackThenNextEmptiesLoginAndPassword)
{
    Show(QStringLiteral("Company IMAP Account"), QString(), 0);
    Type(QStringLiteral("me"), QStringLiteral("secret"), QStringLiteral("host"), QStringLiteral("143"));
    // Going back and forward again clears the login and password edits, and the password edit
    // keeps its masked echo mode.
    m_sheet.back();
    m_sheet.next();
    EXPECT_TRUE(Edit("1042")->text().isEmpty());
    EXPECT_TRUE(Edit("1043")->text().isEmpty());
    EXPECT_EQ(Edit("1043")->echoMode(), QLineEdit::Password);
}

// A server that leaves the test login without an answer: the wizard stays
// alive meanwhile (a timer of the test runs, and Finish pressed again starts
// no second login), and its Cancel ends the test at once, without a box and
// with nothing recorded.
TEST_F(ImapSettingsPageTest, CancelEndsATestLoginTheServerLeftWaiting)
{
    ASSERT_TRUE(TestCertificates().valid);
    constexpr int kLimitMs = 30000;
    // The server greets at once: however loaded the machine, it is not taken
    // for one that waits for TLS.
    CImapClient::SetDefaultTimeouts(kLimitMs, kLimitMs, kLimitMs);
    Show(QStringLiteral("Company IMAP Account"), QString(), 0);
    CFakeConnection account;
    account.certFile = TestCertificates().serverCert;
    account.keyFile = TestCertificates().serverKey;
    // The script answers the greeting, the capability queries and STARTTLS, and its last step
    // matches LOGIN and is silent, so the login waits for an answer that never comes.
    account.steps = {{"", "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"},
                     {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 STARTTLS\r\n$T OK\r\n"},
                     {"^STARTTLS$", "$T OK go\r\n", true},
                     {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
                     {.expect = QStringLiteral("^LOGIN "), .silent = true}};
    CFakeImapServer server({account});
    ASSERT_TRUE(server.Start());
    Type(QStringLiteral("me"), QStringLiteral("secret"), QStringLiteral("localhost"), QString::number(server.Port()));
    bool cancelled = false;
    bool secondFinish = true;
    QTimer cancel;
    // Polls every 10 ms; once the server's log shows LOGIN, it presses Finish again, which must
    // return false, then cancels the sheet, and cancelled makes sure this happens only once.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (!cancelled && server.Log().join('\n').contains(QStringLiteral("LOGIN"))) {
            cancelled = true;
            secondFinish = m_page->validatePage();
            m_sheet.reject();
        }
    });
    cancel.start(10);
    QElapsedTimer timer;
    timer.start();
    bool accepted = true;
    // Finish returns only after the cancel; taking under a quarter of the limit, here 7.5 seconds,
    // shows it did not wait for a timeout.
    EXPECT_EQ(Finish(accepted), QStringList());
    EXPECT_LT(timer.elapsed(), kLimitMs / 4);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(secondFinish);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(m_page->m_strLogin.isEmpty());
    EXPECT_TRUE(m_page->m_strPassword.isEmpty());
    server.Stop();
    // Exactly one connection means the second Finish opened none.
    EXPECT_EQ(server.Connections(), 1);
}

} // namespace

