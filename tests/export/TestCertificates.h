#pragma once
// Certificates made with openssl when a test first needs them: a test
// authority, a server certificate it signs for localhost and 127.0.0.1, one
// it signs for another host, one for localhost that expired long ago, and one
// for localhost from an authority nobody trusts. Only the tests trust the
// test authority.
#include <QString>

struct CTestCertificates
{
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString otherHostCert;
    QString otherHostKey;
    QString untrustedCert;
    QString untrustedKey;
    QString expiredCert;
    QString expiredKey;
    bool valid = false;
};

// Made once per test program; the authority is added to the IMAP client's
// trust through its test-only call.
const CTestCertificates& TestCertificates();
