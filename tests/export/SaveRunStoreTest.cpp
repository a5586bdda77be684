// Save runs over a real sample store through the save_store driver and the
// real composer: the EML tree and the MBOX file read back by Python's email
// and mailbox packages and by GMime.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>

namespace {

const QString kEnron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");

struct CDriverRun
{
    int exitCode = -1;
    QString report;
};

CDriverRun RunSaveStore(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(SAVE_STORE_PATH), args);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError())};
}

QString Python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList EmlFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Subject of every message GMime reads from path (one EML, or an MBOX file).
QStringList GMimeSubjects(const QString& path, bool mbox)
{
    g_mime_init();
    QStringList subjects;
    GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, nullptr);
    if (!stream)
        return {QStringLiteral("<unreadable>")};
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    do {
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            break;
        const char* subject = g_mime_message_get_subject(message);
        subjects << QString::fromUtf8(subject ? subject : "");
        g_object_unref(message);
    } while (mbox && !g_mime_parser_eos(parser));
    g_object_unref(parser);
    g_object_unref(stream);
    return subjects;
}

// Per message: subject, then the SHA-1 of every attachment, as Python reads them.
const char* kDigestScript = R"(
import email, email.policy, hashlib, mailbox, re, sys
def digest(msg):
    parts = [hashlib.sha1(p.get_payload(decode=True) or b'').hexdigest()
             for p in msg.walk() if p.get_filename()]
    return '#' + repr(str(msg['subject'])) + ' ' + ','.join(parts)
out = []
if sys.argv[1] == 'mbox':
    for m in mailbox.mbox(sys.argv[2]):
        raw = re.sub(rb'(?m)^>(>*From )', rb'\1', m.as_bytes())
        out.append(digest(email.message_from_bytes(raw, policy=email.policy.default)))
else:
    for path in sys.argv[2:]:
        with open(path, 'rb') as f:
            msg = email.message_from_bytes(f.read(), policy=email.policy.default)
        bad = [d for p in msg.walk() for d in p.defects]
        if bad:
            print('DEFECT', path, bad, file=sys.stderr)
            sys.exit(1)
        out.append(digest(msg))
print('\n'.join(sorted(out)))
)";

TEST(SaveRunStore, EnronToEmlFilesTwiceAndToOneMbox)
{
    QTemporaryDir dest;
    const CDriverRun first = RunSaveStore({kEnron, QStringLiteral("/"), dest.path()});
    ASSERT_EQ(first.exitCode, 0) << first.report.toStdString();
    EXPECT_TRUE(first.report.contains(QStringLiteral("71 item(s) saved to "))) << first.report.toStdString();
    const QStringList files = EmlFiles(dest.path());
    ASSERT_EQ(files.size(), 71);
    // The tree starts below the store's top folder.
    EXPECT_EQ(EmlFiles(dest.filePath(QStringLiteral("lokay-m/MLOKAY (Non-Privileged)/Personal"))).size(), 47);

    const QString emlDigests = Python(QLatin1String(kDigestScript), QStringList{QStringLiteral("eml")} + files);
    EXPECT_EQ(emlDigests.split('\n').size(), 71);
    QStringList gmimeSubjects;
    for (const QString& file : files) {
        const QStringList subjects = GMimeSubjects(file, false);
        EXPECT_EQ(subjects.size(), 1) << file.toStdString();
        gmimeSubjects << subjects;
    }
    EXPECT_EQ(gmimeSubjects.size(), 71);

    // A second run into the same folder adds numbered files and replaces none.
    std::map<QString, QByteArray> before;
    for (const QString& file : files) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before[file] = f.readAll();
    }
    const CDriverRun second = RunSaveStore({kEnron, QStringLiteral("/"), dest.path()});
    ASSERT_EQ(second.exitCode, 0) << second.report.toStdString();
    const QStringList both = EmlFiles(dest.path());
    EXPECT_EQ(both.size(), 142);
    for (const auto& [file, bytes] : before) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << file.toStdString();
    }
    int numbered = 0;
    for (const QString& file : both)
        numbered += QFileInfo(file).completeBaseName().contains(QLatin1Char('(')) ? 1 : 0;
    EXPECT_EQ(numbered, 71);

    // MBOX: one file named after the store, the same messages and attachments.
    QTemporaryDir boxDest;
    const CDriverRun box = RunSaveStore({kEnron, QStringLiteral("/"), boxDest.path(), QStringLiteral("--mbox")});
    ASSERT_EQ(box.exitCode, 0) << box.report.toStdString();
    const QString mboxPath = boxDest.filePath(QStringLiteral("enron.mbox"));
    ASSERT_TRUE(QFile::exists(mboxPath));
    EXPECT_EQ(QDir(boxDest.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(Python(QLatin1String(kDigestScript), {QStringLiteral("mbox"), mboxPath}), emlDigests);
    QStringList boxSubjects = GMimeSubjects(mboxPath, true);
    boxSubjects.sort();
    gmimeSubjects.sort();
    EXPECT_EQ(boxSubjects, gmimeSubjects);
}

} // namespace
