#include "TestCertificates.h"

#include "platform/net/ImapClient.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace {

bool Openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MakeAuthority(const QString& dir, const QString& name)
{
    return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt", "-days", "3",
                    "-subj", "/CN=Quorlin " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool MakeServer(const QString& dir, const QString& authority, const QString& name, const QString& altNames)
{
    const QString ext = dir + "/" + name + ".ext";
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        return false;
    extFile.write(("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                   "subjectAltName=" + altNames + "\n").toUtf8());
    extFile.close();
    return Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr", "-subj", "/CN=" + name})
        && Openssl({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/" + authority + ".crt",
                    "-CAkey", dir + "/" + authority + ".key", "-CAcreateserial", "-out", dir + "/" + name + ".crt",
                    "-days", "3", "-extfile", ext});
}

CTestCertificates Make()
{
    static QTemporaryDir dir;
    CTestCertificates certs;
    const QString d = dir.path();
    if (!dir.isValid() || !MakeAuthority(d, "ca") || !MakeAuthority(d, "rogue")
        || !MakeServer(d, "ca", "server", "DNS:localhost,IP:127.0.0.1")
        || !MakeServer(d, "ca", "other", "DNS:mail.other.example")
        || !MakeServer(d, "rogue", "untrusted", "DNS:localhost,IP:127.0.0.1"))
        return certs;
    certs.caCert = d + "/ca.crt";
    certs.serverCert = d + "/server.crt";
    certs.serverKey = d + "/server.key";
    certs.otherHostCert = d + "/other.crt";
    certs.otherHostKey = d + "/other.key";
    certs.untrustedCert = d + "/untrusted.crt";
    certs.untrustedKey = d + "/untrusted.key";
    // dovecot's processes read these as other users when the tests run as root.
    for (const QString& f : {certs.caCert, certs.serverCert})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    AddImapTestAuthorities(QSslCertificate::fromPath(certs.caCert));
    certs.valid = true;
    return certs;
}

} // namespace

const CTestCertificates& TestCertificates()
{
    static const CTestCertificates certs = Make();
    return certs;
}
