// Save runs through the conversion engine over a real sample store, by the
// save_store driver: every file target read back by an independent reader
// (olefile for MSG, Python's email for the EML run they are held against,
// pffexport for the PST), each matching the EML run item for item.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(300000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// For every EML of the reference run, the file of the same name with the
// other extension: "missing", or (MSG) olefile's streams and subject, or
// (text formats) the subject somewhere in the text. Prints the number
// compared, then one line per fault.
const char* kCompareScript = R"(
import sys, os, email, email.policy, html, olefile
eml_root, out_root, ext = sys.argv[1:4]
faults, n = [], 0
for d, _, files in os.walk(eml_root):
    for f in files:
        if not f.endswith('.eml'):
            continue
        rel = os.path.relpath(os.path.join(d, f), eml_root)
        other = os.path.join(out_root, rel[:-4] + ext)
        with open(os.path.join(d, f), 'rb') as fp:
            msg = email.message_from_binary_file(fp, policy=email.policy.default)
        subject = ' '.join(str(msg['subject'] or '').split())
        if not os.path.exists(other):
            faults.append('missing ' + rel)
            continue
        n += 1
        if ext == '.msg':
            ole = olefile.OleFileIO(other)
            need = ['__properties_version1.0', '__substg1.0_001A001F', '__substg1.0_0037001F',
                    '__nameid_version1.0/__substg1.0_00020102', '__nameid_version1.0/__substg1.0_00030102']
            missing = [s for s in need if not ole.exists(s)]
            if missing:
                faults.append(rel + ' lacks ' + ' '.join(missing))
                continue
            got = ole.openstream('__substg1.0_0037001F').read().decode('utf-16-le').rstrip('\0')
            if ' '.join(got.split()) != subject:
                faults.append(rel + ' subject ' + repr(got) + ' != ' + repr(subject))
        else:
            raw = open(other, 'rb').read()
            text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8', 'replace')
            if ext == '.HTML':
                text = html.unescape(text)
            if subject not in ' '.join(text.split()):
                faults.append(rel + ' lacks its subject ' + repr(subject))
print(n)
for fault in faults:
    print(fault)
)";

// Items per folder below the saved top, "path count" lines sorted: of an
// EML tree, or of pffexport's export of a PST (below its top folder).
const char* kFolderCountScript = R"(
import sys, os, re, collections
root, kind = sys.argv[1:3]
counts = collections.Counter()
for d, dirs, files in os.walk(root):
    if kind == 'eml':
        n = sum(1 for f in files if f.endswith('.eml'))
        rel = os.path.relpath(d, root)
    else:
        parts = os.path.relpath(d, root).split(os.sep)
        if any(re.fullmatch(r'Message\d+', p) for p in parts):
            continue
        n = sum(1 for s in dirs if re.fullmatch(r'Message\d+', s))
        rel = os.path.join(*parts[1:]) if len(parts) > 1 else '.'
    if n:
        counts[rel] += n
for path in sorted(counts):
    print(path, counts[path])
)";

class SaveRunEngine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_eml = new QTemporaryDir;
        const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), s_eml->path()});
        s_emlReport = run.report;
    }
    static void TearDownTestSuite()
    {
        delete s_eml;
        s_eml = nullptr;
    }

    static QTemporaryDir* s_eml;
    static QString s_emlReport;
};

QTemporaryDir* SaveRunEngine::s_eml = nullptr;
QString SaveRunEngine::s_emlReport;

TEST_F(SaveRunEngine, FileTargetsMatchTheEmlRunItemForItem)
{
    ASSERT_TRUE(s_emlReport.startsWith(QStringLiteral("71 item(s) saved"))) << s_emlReport.toStdString();
    const struct
    {
        const char* type;
        const char* extension;
    } cases[] = {{"msg", ".msg"}, {"txt", ".txt"}, {"html", ".HTML"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QTemporaryDir out;
        const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                             QLatin1String(c.type)});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("71 item(s) saved"))) << run.report.toStdString();
        const QString result = RunTool(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"), QLatin1String(kCompareScript), s_eml->path(), out.path(),
                                    QLatin1String(c.extension)});
        EXPECT_EQ(result, QStringLiteral("71"));
        // Nothing else lands in the tree: no engine work file, no second copy.
        int files = 0;
        for (QDirIterator it(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++files;
        EXPECT_EQ(files, 71);
    }
}

TEST_F(SaveRunEngine, PstTargetHoldsTheEmlRunsFoldersAndCounts)
{
    QTemporaryDir out;
    const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                         QStringLiteral("pst")});
    const QString pst = out.filePath(QStringLiteral("ENRON.PST"));
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    EXPECT_EQ(run.report.trimmed(), QStringLiteral("71 item(s) saved to ") + pst);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ENRON.PST"});

    QTemporaryDir peer;
    const QString target = peer.filePath(QStringLiteral("x"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target, pst});
    const QString expected = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"),
                                 QLatin1String(kFolderCountScript), s_eml->path(), QStringLiteral("eml")});
    const QString got = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"),
                            QLatin1String(kFolderCountScript), target + QStringLiteral(".export"),
                            QStringLiteral("pff")});
    EXPECT_TRUE(expected.contains(QStringLiteral("lokay-m/MLOKAY (Non-Privileged)/Personal 47")))
        << expected.toStdString();
    EXPECT_EQ(got, expected);
}

TEST_F(SaveRunEngine, MissingEngineEndsInOneMessageAndWritesNothing)
{
    const char* types[] = {"msg", "pst"};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        QTemporaryDir out;
        const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                             QLatin1String(type), QStringLiteral("--engine"),
                                             out.filePath(QStringLiteral("no-engine"))});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.report.trimmed(), QStringLiteral("Unable to open outlook engne"));
        EXPECT_TRUE(QDir(out.path()).isEmpty());
    }
}

} // namespace
