#pragma once
// dovecot on loopback for the end-to-end tests: a throwaway configuration,
// mail folder and passwd-file user, STARTTLS and implicit TLS on free ports,
// the test certificate. As root the mail user is nobody (dovecot refuses to
// run mail processes as root); otherwise every process runs as the caller,
// unchrooted.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class CDovecotServer
{
public:
    CDovecotServer();
    ~CDovecotServer();

    // Why dovecot itself cannot run for this process (empty when it can):
    // it names its own processes' user and group, so an unprivileged caller
    // needs a name in the user and group databases. Tests skip with this
    // text; anything else that stops dovecot is a failure.
    static QString CannotRunReason();
    // Where a test makes the folders dovecot reads (its mail roots): the
    // temporary folder when dovecot's own users can pass through every
    // folder down to it, else /tmp (a private TMPDIR would lock them out).
    static QString TempBase();

    // mailRoot: the Maildir++ store dovecot serves; empty for a fresh one.
    bool Start(const QString& mailRoot = QString());
    void Stop();

    quint16 StartTlsPort() const { return m_nStartTlsPort; }
    quint16 ImplicitTlsPort() const { return m_nImplicitPort; }
    QString MailRoot() const { return m_strMailRoot; }
    QString Error() const { return m_strError; }
    // dovecot's own log, for a failing test's message.
    QString Log() const;
    static QString User() { return QStringLiteral("tester"); }
    static QString Password() { return QStringLiteral("Pässwort Ü"); }

    // Runs a Python imaplib script against the implicit-TLS port with the
    // test authority; the script finds host, port, user, password and CA
    // file in sys.argv[1:6], then the extra arguments.
    QString RunImapScript(const QString& script, const QStringList& arguments = {}) const;
    // dovecot's own reader on the running server's mail: doveadm with its
    // configuration and these arguments, dates in UTC. Its standard output;
    // on a failure an empty text and the reason in error.
    QString Doveadm(const QStringList& arguments, QString& error) const;
    // As root: gives path (recursively) to the mail user, so dovecot reads
    // what the test wrote there; nothing otherwise.
    void GiveToMailUser(const QString& path) const;

private:
    bool WriteConfig();
    bool WaitForPorts();

    QTemporaryDir m_dir{TempBase() + QStringLiteral("/dovecot-XXXXXX")};
    QProcess m_process;
    QString m_strMailRoot;
    QString m_strError;
    quint16 m_nStartTlsPort = 0;
    quint16 m_nImplicitPort = 0;
};

// In a test: skips it, with the reason, when dovecot cannot run here at all.
#define SKIP_UNLESS_DOVECOT_CAN_RUN()                                                   \
    if (const QString dovecotWhyNot = CDovecotServer::CannotRunReason(); !dovecotWhyNot.isEmpty()) \
    GTEST_SKIP() << dovecotWhyNot.toStdString()
