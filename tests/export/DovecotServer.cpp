/*
 * Runs a throwaway dovecot IMAP server on loopback for tests and talks to it. Start picks the mail
 * root, opens the folders above it for the mail user when root, takes two free ports, writes the
 * configuration and passwd file through WriteConfig, launches dovecot and waits in WaitForPorts
 * until it greets. Stop ends it, and the destructor calls Stop. RunImapScript and Doveadm reach
 * the server with the same user, certificate and configuration file, so they need a successful
 * Start first. MailIds picks the mail user, nobody as root and the caller otherwise, for both the
 * configuration and GiveToMailUser.
 */
#include "DovecotServer.h"

#include "MailTestSupport.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDovecot = QStringLiteral("/usr/sbin/dovecot");

// Listening on port 0 lets the kernel pick an unused loopback port. The probe closes as it leaves
// scope, so the port is only free, not held, when returned. 0 means the listen failed.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// dovecot's processes as root: the mail user and its group.
void MailIds(uint& uid, uint& gid)
{
    uid = ::geteuid();
    gid = ::getegid();
    if (IsRoot()) {
        const passwd* nobody = ::getpwnam("nobody");
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
    }
}

// Whether users other than us can pass through every folder down to path.
bool OthersCanReach(const QString& path)
{
    // Walks from the absolute path up to the root and needs the others-execute bit at every level.
    // A folder that cannot be stat'ed counts as unreachable. For example, /home/me/tmp under a
    // /home/me of mode 0700 gives false.
    for (QDir folder(QDir(path).absolutePath());; ) {
        struct stat info = {};
        if (::stat(QFile::encodeName(folder.path()).constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
        if (folder.isRoot())
            return true;
        folder.cdUp();
    }
}

QString CurrentUserName()
{
    const passwd* me = ::getpwuid(::geteuid());
    return me ? QString::fromLocal8Bit(me->pw_name) : QString();
}

QString CurrentGroupName()
{
    const group* own = ::getgrgid(::getegid());
    return own ? QString::fromLocal8Bit(own->gr_name) : QString();
}

} // namespace

CDovecotServer::CDovecotServer() = default;

// As root, the processes run as nobody through MailIds, so nothing is needed. Otherwise
// WriteConfig writes the caller's user and group by name, so both must resolve.
QString CDovecotServer::CannotRunReason()
{
    if (IsRoot())
        return {};
    if (CurrentUserName().isEmpty())
        return QStringLiteral("dovecot cannot run as uid %1: it has no name in the user database, and dovecot "
                              "runs its processes only as a named user")
            .arg(::geteuid());
    if (CurrentGroupName().isEmpty())
        return QStringLiteral("dovecot cannot run with gid %1: it has no name in the group database")
            .arg(::getegid());
    return {};
}

QString CDovecotServer::TempBase()
{
    // Only as root do dovecot's processes run as other users.
    const QString temp = QDir::tempPath();
    // Without root every process runs as the caller, so reachability does not matter. As root,
    // /tmp is used only if it is reachable, else the temporary path is kept anyway.
    if (!IsRoot() || OthersCanReach(temp))
        return temp;
    const QString shared = QStringLiteral("/tmp");
    return OthersCanReach(shared) ? shared : temp;
}

CDovecotServer::~CDovecotServer()
{
    Stop();
}

bool CDovecotServer::WriteConfig()
{
    const CTestCertificates& certs = TestCertificates();
    if (!certs.valid) {
        m_strError = QStringLiteral("openssl could not make the test certificates");
        return false;
    }
    const QString d = m_dir.path();
    uint uid = 0;
    uint gid = 0;
    MailIds(uid, gid);
    QString users;
    if (!IsRoot()) {
        // A normal user's dovecot runs every process as that user, unchrooted.
        const QString me = CurrentUserName();
        const QString group = CurrentGroupName();
        users = QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\ndefault_internal_group = %2\n"
                               "service imap-login {\n  chroot =\n}\nservice auth {\n  user = %1\n}\n"
                               "service anvil {\n  chroot =\n}\n")
                    .arg(me, group);
    }
    // The first arg call fills %1 to %4 with the four strings. Each later numeric arg then fills
    // the lowest marker left, %5 to %8 in order. The users block for a non-root caller is appended
    // after this text when written.
    const QString config = QStringLiteral(
        "base_dir = %1/run\n"
        "state_dir = %1/state\n"
        "log_path = %1/dovecot.log\n"
        "protocols = imap\n"
        // Also on 127.0.0.2, an address the certificate does not name.
        "listen = 127.0.0.1, 127.0.0.2\n"
        "ssl = yes\n"
        "ssl_cert = <%2\n"
        "ssl_key = <%3\n"
        "ssl_min_protocol = TLSv1.2\n"
        "disable_plaintext_auth = yes\n"
        "auth_mechanisms = plain login\n"
        "first_valid_uid = 1\n"
        "hostname = localhost\n"
        "mail_location = maildir:%4\n"
        "namespace inbox {\n  inbox = yes\n  separator = .\n}\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/passwd\n}\n"
        "userdb {\n  driver = static\n  args = uid=%5 gid=%6 home=%1/home\n}\n"
        "service imap-login {\n"
        "  inet_listener imap {\n    address = 127.0.0.1, 127.0.0.2\n    port = %7\n  }\n"
        "  inet_listener imaps {\n    address = 127.0.0.1, 127.0.0.2\n    port = %8\n    ssl = yes\n  }\n"
        "}\n")
        .arg(d, certs.serverCert, certs.serverKey, m_strMailRoot)
        .arg(uid)
        .arg(gid)
        .arg(m_nStartTlsPort)
        .arg(m_nImplicitPort);
    // The auth process reads the passwd file as dovecot's internal user.
    const QByteArray passwd = (User() + QStringLiteral(":{PLAIN}") + Password() + QStringLiteral("::::::\n")).toUtf8();
    if (!WriteTestFile(d + QStringLiteral("/dovecot.conf"), (config + users).toUtf8())
        || !WriteTestFile(d + QStringLiteral("/passwd"), passwd) || !QDir().mkpath(d + QStringLiteral("/home"))) {
        m_strError = QStringLiteral("the configuration could not be written");
        return false;
    }
    // 0755 on the folder lets dovecot's other users read the configuration and pass into it. The
    // passwd file becomes 0644 so the auth process can read it.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                    | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(d, open);
    QFile::setPermissions(d + QStringLiteral("/passwd"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                             | QFile::ReadOther);
    // These two calls only have an effect as root.
    GiveToMailUser(d + QStringLiteral("/home"));
    GiveToMailUser(m_strMailRoot);
    return true;
}

bool CDovecotServer::Start(const QString& mailRoot)
{
    if (!m_dir.isValid()) {
        m_strError = QStringLiteral("no temporary folder");
        return false;
    }
    m_strError = CannotRunReason();
    if (!m_strError.isEmpty())
        return false;
    // The mail root must be set before WriteConfig, which writes it into mail_location. A trailing
    // slash is dropped, so "/x/Maildir/" becomes maildir:/x/Maildir.
    m_strMailRoot = mailRoot.isEmpty() ? m_dir.path() + QStringLiteral("/home/Maildir") : mailRoot;
    if (m_strMailRoot.endsWith(QLatin1Char('/')))
        m_strMailRoot.chop(1);
    QDir().mkpath(m_strMailRoot);
    // Parents of the store below the temporary base must let the mail user
    // through (a test's temporary folder is its owner's alone).
    const QString base = TempBase();
    // Only ancestors strictly below the base gain group and other execute. For base /tmp and root
    // /tmp/a/b/Maildir, /tmp/a/b and /tmp/a change, but /tmp does not, since it does not start
    // with "/tmp/".
    if (IsRoot())
        for (QDir up(m_strMailRoot); up.cdUp() && up.path() != QStringLiteral("/");)
            if (up.path().startsWith(base + QLatin1Char('/')))
                QFile::setPermissions(up.path(), QFile::permissions(up.path()) | QFile::ExeOther | QFile::ExeGroup);
    m_nStartTlsPort = FreePort();
    m_nImplicitPort = FreePort();
    // Each probe released its port before the next one ran, so both calls can return the same
    // number. The two listeners need distinct ports.
    if (m_nStartTlsPort == 0 || m_nImplicitPort == 0 || m_nStartTlsPort == m_nImplicitPort) {
        m_strError = QStringLiteral("no free ports");
        return false;
    }
    if (!WriteConfig())
        return false;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps dovecot in the foreground, so m_process tracks the master process and Stop can end
    // it.
    m_process.start(kDovecot, {QStringLiteral("-F"), QStringLiteral("-c"), m_dir.path() + QStringLiteral("/dovecot.conf")});
    if (!m_process.waitForStarted(10000) || !WaitForPorts()) {
        // Collects the merged output of a process that may already have quit, plus dovecot's own
        // log, into the error text.
        m_process.waitForFinished(1000);
        m_strError = QStringLiteral("dovecot did not start: ") + QString::fromLocal8Bit(m_process.readAll())
                   + QString::fromLocal8Bit(ReadWholeTestFile(m_dir.path() + QStringLiteral("/dovecot.log")));
        Stop();
        return false;
    }
    return true;
}

// Runs up to 300 rounds, each sleeping 100 ms after up to two 200 ms connects, so the wait lasts
// at least 30 s. Both ports must accept, and the STARTTLS port must send an "* OK" greeting line,
// read for up to 30 s.
bool CDovecotServer::WaitForPorts()
{
    // dovecot greets only once its authentication is ready; a loaded machine
    // takes a while.
    for (int i = 0; i < 300; ++i) {
        // Polled this way, a dovecot that refused its configuration is seen
        // at once, not after the whole wait.
        if (m_process.waitForFinished(0) || m_process.state() != QProcess::Running)
            return false;
        QTcpSocket plain;
        QTcpSocket tls;
        plain.connectToHost(QHostAddress::LocalHost, m_nStartTlsPort);
        tls.connectToHost(QHostAddress::LocalHost, m_nImplicitPort);
        if (plain.waitForConnected(200) && tls.waitForConnected(200)) {
            while (!plain.canReadLine() && plain.waitForReadyRead(30000)) {
            }
            if (plain.readLine().startsWith("* OK"))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void CDovecotServer::Stop()
{
    // Returns at once when the process is not running, so the destructor's call after a failed or
    // earlier Stop does nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Tries a terminate first with 10 s to finish, then a kill with 5 more.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString CDovecotServer::RunImapScript(const QString& script, const QStringList& arguments) const
{
    // The script authenticates with SASL PLAIN as NUL, user, NUL, password, encoded in UTF-8,
    // which carries the non-ASCII password. It connects to "localhost", the name the certificate
    // check is made against.
    const QString prelude = QStringLiteral(
        "import imaplib, ssl, sys\n"
        "host, port, user, password, cafile = sys.argv[1:6]\n"
        "args = sys.argv[6:]\n"
        "context = ssl.create_default_context(cafile=cafile)\n"
        "imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)\n"
        "typ, _ = imap.authenticate('PLAIN', lambda _: ('\\0' + user + '\\0' + password).encode('utf-8'))\n"
        "assert typ == 'OK'\n");
    return RunPython(prelude + script, QStringList{QStringLiteral("localhost"), QString::number(m_nImplicitPort),
                                                   User(), Password(), TestCertificates().caCert}
                                           + arguments);
}

void CDovecotServer::GiveToMailUser(const QString& path) const
{
    // Does nothing unless running as root, or when the path is empty.
    if (!IsRoot() || path.isEmpty())
        return;
    uint uid = 0;
    uint gid = 0;
    MailIds(uid, gid);
    // lchown changes symlinks themselves, not their targets. A failure on the top path is ignored,
    // and the walk stops at the first iterator error.
    const std::filesystem::path top = QFile::encodeName(path).toStdString();
    std::error_code error;
    ::lchown(top.c_str(), uid, gid);
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        ::lchown(it->path().c_str(), uid, gid);
}

// Setting TZ to UTC makes doveadm print dates in UTC. It reads the server's configuration file, so
// WriteConfig must have run. A timeout after 300 s, a crash or a nonzero exit returns empty text
// with stderr in error. On success, stderr is dropped.
QString CDovecotServer::Doveadm(const QStringList& arguments, QString& error) const
{
    QProcess doveadm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    doveadm.setProcessEnvironment(environment);
    doveadm.start(QStringLiteral("/usr/bin/doveadm"),
                  QStringList{QStringLiteral("-c"), m_dir.path() + QStringLiteral("/dovecot.conf")} + arguments);
    if (!doveadm.waitForFinished(300000) || doveadm.exitStatus() != QProcess::NormalExit || doveadm.exitCode() != 0) {
        error = QStringLiteral("doveadm %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                     QString::fromLocal8Bit(doveadm.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(doveadm.readAllStandardOutput());
}

QString CDovecotServer::Log() const
{
    // Reads the whole log file as it stands, whether or not dovecot is running.
    return QString::fromUtf8(ReadWholeTestFile(m_dir.path() + QStringLiteral("/dovecot.log")));
}
