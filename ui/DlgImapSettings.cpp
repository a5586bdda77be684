/*
 * Builds and validates the IMAP login page of the saving wizard. On each activation it reads the
 * chosen service, server and port from the application object, and hides the server and port
 * fields when a server is preset. Finish checks that every field is filled, then runs a test login
 * and logout through an IMAP client whose waits pump the event loop, so the wizard's Cancel can
 * stop it. Only a successful test copies login, password, server, port and the exclude flag into
 * the public members. ConnectImapForRun later hands these to the save run and then wipes the
 * password.
 */
#include "ui/DlgImapSettings.h"

#include "export/ImapUpload.h"
#include "export/RunHandOver.h"
#include "platform/net/ImapClient.h"
#include "platform/widgets/MessagePump.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Login details";
constexpr char kHeadingText[] = "Please put login details in the following fields to export to ";
constexpr char kNoLoginText[] = "Please provide Login Id";
constexpr char kNoPasswordText[] = "Please provide password";
constexpr char kNoServerText[] = "Please provide server name";
constexpr char kNoPortText[] = "Please provide port";
constexpr char kConnectFailedText[] =
    "Unable to connect destination server\r\nPlease verify server or internet settings and try again.";
constexpr char kLoginFailedText[] = "Unable to login destination server\r\nPlease verify login credentials and try again.";
constexpr char kExcludeDeletedText[] =
    "  Exclude deleted items while saving  (Check this option if you do not want to save deleted item(s))";

QLabel* Label(const char* text, const char* id, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(id));
    return label;
}

QLineEdit* Edit(const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    return edit;
}

} // namespace

CDlgImapSettings::CDlgImapSettings(QWidget* parent) : CSheetPage(parent)
{
    BuildControls();
}

// Wipes any recorded password that no run took before the page goes away.
CDlgImapSettings::~CDlgImapSettings()
{
    ClearPassword();
}

void CDlgImapSettings::BuildControls()
{
    m_heading = Label("", "1062", this);
    m_heading->setWordWrap(true);
    auto* loginLabel = Label("Login ID:", "1095", this);
    m_login = Edit("1042", this);
    auto* passwordLabel = Label("Password:", "1127", this);
    m_password = Edit("1043", this);
    m_password->setEchoMode(QLineEdit::Password);
    m_serverLabel = Label("Server Address:", "1125", this);
    m_server = Edit("1049", this);
    m_serverHint = Label("e.g. Server IP or Server Name", "1128", this);
    m_portLabel = Label("Port:", "1126", this);
    m_port = Edit("1050", this);
    // Accepts up to five digits, empty included, so the later toInt cannot overflow an int. An
    // empty field is allowed while typing and is caught at Finish.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_port));
    m_port->setMaximumWidth(80);
    m_excludeDeleted = new QCheckBox(QString::fromLatin1(kExcludeDeletedText), this);
    m_excludeDeleted->setObjectName(QStringLiteral("1084"));
    // Kept so OnSetActive can make these controls bold; the bolding happens on each visit rather
    // than here.
    m_boldControls = {m_heading, loginLabel, passwordLabel, m_serverLabel, m_portLabel, m_excludeDeleted};

    auto* fields = new QGridLayout;
    fields->addWidget(loginLabel, 0, 0);
    fields->addWidget(m_login, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(m_password, 1, 1);
    fields->addWidget(m_serverLabel, 2, 0);
    fields->addWidget(m_server, 2, 1);
    fields->addWidget(m_serverHint, 2, 2);
    fields->addWidget(m_portLabel, 3, 0);
    fields->addWidget(m_port, 3, 1, Qt::AlignLeft);
    fields->setColumnStretch(2, 1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(m_heading);
    page->addSpacing(16);
    page->addLayout(fields);
    page->addStretch(1);
    page->addWidget(m_excludeDeleted);
}

void CDlgImapSettings::OnSetActive()
{
    setFinalPage(true);
    if (CDravoPropSheet* sheet = Sheet())
        sheet->setWindowTitle(QString::fromLatin1(kCaption));
    const CMarrowbyApp* app = CMarrowbyApp::Get();
    const QString service = app ? app->m_strImapService : QString();
    const QString server = app ? app->m_strImapServer : QString();
    // Without an application object everything falls back to empty or zero, which leaves the
    // server and port fields visible and empty for the user to fill.
    const int port = app ? app->m_nImapPort : 0;
    m_heading->setText(QString::fromLatin1(kHeadingText) + service + QLatin1Char('.'));
    // Every visit asks for the login anew; setText, unlike clear(), keeps
    // no undo history of the password.
    m_login->clear();
    m_password->setText(QString());
    m_server->setText(server);
    m_port->setText(port != 0 ? QString::number(port) : QString());
    // Example: a service row with a preset server and port fills both fields and hides them. A row
    // with neither leaves them visible and empty, and a zero port shows as no text.
    const bool preset = !server.isEmpty();
    for (QWidget* widget : {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_port),
                            static_cast<QWidget*>(m_serverLabel), static_cast<QWidget*>(m_portLabel),
                            static_cast<QWidget*>(m_serverHint)})
        widget->setVisible(!preset);
    for (QWidget* widget : m_boldControls) {
        QFont bold = widget->font();
        bold.setBold(true);
        widget->setFont(bold);
    }
}

bool CDlgImapSettings::validatePage()
{
    return OnWizardFinish();
}

bool CDlgImapSettings::OnWizardFinish()
{
    // A Finish that arrives while a test login is pumping messages returns false here, instead of
    // starting a second login on top of the first.
    if (m_bTesting)
        return false;
    const QString login = m_login->text();
    if (login.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoLoginText));
        return false;
    }
    QString password = m_password->text();
    if (password.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoPasswordText));
        return false;
    }
    const QString server = m_server->text();
    if (server.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoServerText));
        return false;
    }
    if (m_port->text().isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoPortText));
        return false;
    }
    const int port = m_port->text().toInt();
    // The wizard stays alive while the server is waited on, and its Cancel
    // (or closing it) stops the test login.
    const QScopedValueRollback testing(m_bTesting, true);
    bool cancelled = false;
    // onCancel serves only as the connection's context object. It is destroyed when this function
    // ends, which drops the connection, so the lambda never writes to this stack frame's flag
    // after return.
    QObject onCancel;
    if (CDravoPropSheet* sheet = Sheet())
        connect(sheet, &QDialog::rejected, &onCancel, [&cancelled] { cancelled = true; });
    CImapClient client;
    // Given to the client as its pump. Each call processes pending events, which lets the sheet's
    // rejected signal set the flag, and then returns that flag.
    client.SetPump([&cancelled] {
        PumpWaitingMessages();
        return cancelled;
    });
    QString reason;
    const ImapOpenResult result = OpenImapAccount(client, server, port, login, password, &reason);
    // The client's credentials are cleared on every outcome, before any message is shown.
    client.ClearCredentials();
    // A rejected sheet discards the outcome without a message, even if the login worked.
    if (cancelled)
        return false;
    if (result != ImapOpenResult::Ok) {
        // The typed values stay for the next try. The client's reason (a
        // refused certificate, a server without encryption, the server's own
        // words) never holds what was sent.
        QString message =
            QString::fromLatin1(result == ImapOpenResult::ConnectFailed ? kConnectFailedText : kLoginFailedText);
        if (!reason.isEmpty())
            message += QStringLiteral("\r\n") + reason;
        ShowMessage(message);
        return false;
    }
    client.Logout();
    // A Cancel during the logout also discards the result, so nothing is recorded for a closed
    // wizard.
    if (cancelled)
        return false;
    // The previously recorded password is overwritten before the new one replaces it.
    ClearPassword();
    m_strLogin = login;
    m_strPassword = password;
    password = QString();
    // The edit's text shares its buffer with m_strPassword: while the edit
    // holds it, overwriting the member only overwrites a copy. setText also
    // drops the edit's undo history, which holds the typed characters.
    m_password->setText(QString());
    m_strServer = server;
    m_nPort = port;
    m_bExcludeDeleted = m_excludeDeleted->isChecked();
    return true;
}

void CDlgImapSettings::ClearPassword()
{
    // Overwrites every character before clear releases the storage; on an empty string both calls
    // do nothing.
    m_strPassword.fill(QChar(0));
    m_strPassword.clear();
}

bool ConnectImapForRun(CRunHandOver& run, CDlgImapSettings& page, QString& error)
{
    // The exclude flag is copied into the run before connecting. The password is wiped after the
    // call returns, whether or not the connection succeeded.
    run.m_bExcludeDeleted = page.m_bExcludeDeleted;
    const bool ok = run.ConnectImapForRun(page.m_strServer, page.m_nPort, page.m_strLogin, page.m_strPassword, error);
    page.ClearPassword();
    return ok;
}
