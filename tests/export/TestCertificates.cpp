/*
 * Builds, once per test process, certificates made with the openssl command line in a temporary
 * folder that lasts as long as the process. It makes a test authority and a second, unrelated
 * authority, a localhost server certificate, one for another host name, one signed by the second
 * authority, and an expired one signed by the test authority. The test authority is then added to
 * the IMAP client's trusted authorities. If any step fails, the set comes back with valid false
 * and no paths.
 */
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
    // Success needs completion within 60 seconds, a normal exit and exit code 0.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MakeAuthority(const QString& dir, const QString& name)
{
    // A self-signed P-256 authority with an unencrypted key (-nodes), valid for three days.
    return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt", "-days", "3",
                    "-subj", "/CN=Quorlin " + name, "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A key and a signing request for name, with the extensions its certificate gets.
bool MakeRequest(const QString& dir, const QString& name, const QString& altNames)
{
    return WriteFile(dir + "/" + name + ".ext",
                     ("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                      "subjectAltName=" + altNames + "\n").toUtf8())
        && Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr", "-subj", "/CN=" + name});
}

bool MakeServer(const QString& dir, const QString& authority, const QString& name, const QString& altNames)
{
    // Signs the request with the authority's key, with the extensions written by MakeRequest.
    // -CAcreateserial creates the authority's serial file on first use.
    return MakeRequest(dir, name, altNames)
        && Openssl({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/" + authority + ".crt",
                    "-CAkey", dir + "/" + authority + ".key", "-CAcreateserial", "-out", dir + "/" + name + ".crt",
                    "-days", "3", "-extfile", dir + "/" + name + ".ext"});
}

// Signed by the test authority, valid for two days in 2020: "openssl x509"
// of this openssl sets no start date, "openssl ca" does.
bool MakeExpired(const QString& dir, const QString& name)
{
    // "openssl ca" needs its own config, an index database (empty here) and a serial file
    // (starting at hex 1000). It signs with the "ca" authority, so MakeAuthority(d, "ca") must run
    // first.
    const QString db = dir + "/" + name + "-db";
    return MakeRequest(dir, name, "DNS:localhost,IP:127.0.0.1") && WriteFile(db + ".txt", {})
        && WriteFile(db + ".serial", "1000\n")
        && WriteFile(db + ".cnf", ("[ca]\ndefault_ca = test\n[test]\ndatabase = " + db + ".txt\nserial = " + db
                                   + ".serial\nnew_certs_dir = " + dir + "\ndefault_md = sha256\npolicy = any\n"
                                   "[any]\ncommonName = supplied\n").toUtf8())
        && Openssl({"ca", "-batch", "-notext", "-config", db + ".cnf", "-cert", dir + "/ca.crt", "-keyfile",
                    dir + "/ca.key", "-in", dir + "/" + name + ".csr", "-out", dir + "/" + name + ".crt",
                    "-startdate", "20200101000000Z", "-enddate", "20200103000000Z", "-extfile",
                    dir + "/" + name + ".ext"});
}

CTestCertificates Make()
{
    // Static so the folder and its files outlive Make and remain for every test.
    static QTemporaryDir dir;
    CTestCertificates certs;
    const QString d = dir.path();
    // Authorities are made before the certificates signed with their keys. The || chain stops at
    // the first failure.
    if (!dir.isValid() || !MakeAuthority(d, "ca") || !MakeAuthority(d, "rogue")
        || !MakeServer(d, "ca", "server", "DNS:localhost,IP:127.0.0.1")
        || !MakeServer(d, "ca", "other", "DNS:mail.other.example")
        || !MakeServer(d, "rogue", "untrusted", "DNS:localhost,IP:127.0.0.1") || !MakeExpired(d, "expired"))
        return certs;
    certs.caCert = d + "/ca.crt";
    certs.serverCert = d + "/server.crt";
    certs.serverKey = d + "/server.key";
    certs.otherHostCert = d + "/other.crt";
    certs.otherHostKey = d + "/other.key";
    certs.untrustedCert = d + "/untrusted.crt";
    certs.untrustedKey = d + "/untrusted.key";
    certs.expiredCert = d + "/expired.crt";
    certs.expiredKey = d + "/expired.key";
    // dovecot's processes read these as other users when the tests run as root.
    for (const QString& f : {certs.caCert, certs.serverCert})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The folder also needs execute rights for others, or they cannot reach the files in it.
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    AddImapTestAuthorities(QSslCertificate::fromPath(certs.caCert));
    certs.valid = true;
    return certs;
}

} // namespace

const CTestCertificates& TestCertificates()
{
    // Made on first call only; later calls share the same set.
    static const CTestCertificates certs = Make();
    return certs;
}
