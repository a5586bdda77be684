#pragma once
// The saving wizard's last page for an IMAP account: login, password and,
// for a service without a preset, server and port, proven by a test login
// before Finish is accepted. The password lives in memory only: in this
// page until the run's client takes it, never in the profile or a message.
#include "ui/DravoPropSheet.h"

class CRunHandOver;
class QCheckBox;
class QLabel;
class QLineEdit;

class CDlgImapSettings : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgImapSettings(QWidget* parent = nullptr);
    ~CDlgImapSettings() override;

    void OnSetActive() override;
    bool validatePage() override;
    bool OnWizardFinish();
    // Overwrites and forgets the recorded password (the run's end).
    void ClearPassword();

    // The values that passed the test login.
    QString m_strLogin;
    QString m_strPassword;
    QString m_strServer;
    int m_nPort = 0;
    bool m_bExcludeDeleted = false;

private:
    void BuildControls();

    QLabel* m_heading = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLabel* m_portLabel = nullptr;
    QLabel* m_serverHint = nullptr;
    QCheckBox* m_excludeDeleted = nullptr;
    QList<QWidget*> m_boldControls;
    // A test login is waiting on the server: Finish again is not another one.
    bool m_bTesting = false;
};

// The save run's IMAP connection from what the page recorded: the run's
// client takes the login and the password, the page forgets the password
// (also on a failure: the next wizard asks anew), and the page's "Exclude
// deleted items" goes with them.
bool ConnectImapForRun(CRunHandOver& run, CDlgImapSettings& page, QString& error);
