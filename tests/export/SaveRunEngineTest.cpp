// Save runs through the conversion engine over a real sample store, by the
// save_store driver: every file target read back by an independent reader
// (olefile for MSG, Python's email for the EML run they are held against,
// pffexport for the PST), each matching the EML run item for item.
#include "PstReadBack.h"
#include "SaveStoreDriver.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kEnron = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");

// What the driver's --list-work found left of the run's items in the work
// folders once the run had ended.
QString WorkFilesLeft(const QString& report)
{
    static const QRegularExpression kLine(QStringLiteral("^Work files:(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = kLine.match(report);
    return found.hasMatch() ? found.captured(1).trimmed() : QStringLiteral("<not listed>");
}

// Each message of the EML run in exactly one of pffexport's exports (given
// after the EML root), in the folder of the same path: prints the number of
// messages found, then each (folder, subject) missing or found twice.
const char* kSplitScript = R"(
import sys, os, re, collections, email, email.policy
eml_root, exports = sys.argv[1], sys.argv[2:]
want, got = collections.Counter(), collections.Counter()
for d, _, files in os.walk(eml_root):
    for f in files:
        if f.endswith('.eml'):
            with open(os.path.join(d, f), 'rb') as fp:
                msg = email.message_from_binary_file(fp, policy=email.policy.default)
            want[(os.path.relpath(d, eml_root), ' '.join(str(msg['subject'] or '').split()))] += 1
for root in exports:
    for d, dirs, _ in os.walk(root):
        parts = os.path.relpath(d, root).split(os.sep)
        if not re.fullmatch(r'Message\d+', parts[-1]) or any(re.fullmatch(r'Message\d+', p) for p in parts[:-1]):
            continue
        folder = os.path.join(*parts[1:-1]) if len(parts) > 2 else '.'
        subject = ''
        with open(os.path.join(d, 'OutlookHeaders.txt'), 'rb') as fp:
            for line in fp.read().decode('utf-8', 'replace').splitlines():
                if line.startswith('Subject:'):
                    subject = ' '.join(line[len('Subject:'):].split())
        got[(folder, subject)] += 1
print(sum(got.values()))
for key in sorted(set(want) | set(got)):
    if want[key] != got[key]:
        print(key, want[key], got[key])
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
    } cases[] = {{"msg", ".msg"}, {"txt", ".txt"}, {"html", ".HTML"}, {"rtf", ".rtf"}, {"doc", ".doc"},
                 {"mhtml", ".mht"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QTemporaryDir out;
        const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                             QLatin1String(c.type), QStringLiteral("--list-work")});
        EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("71 item(s) saved"))) << run.report.toStdString();
        // Nor does the last item's EML for the engine stay in the work folder.
        EXPECT_EQ(WorkFilesLeft(run.report).toStdString(), "");
        EXPECT_EQ(CompareWithEmlRun(s_eml->path(), out.path(), QLatin1String(c.extension)), QStringLiteral("71"));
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
                                         QStringLiteral("pst"), QStringLiteral("--list-work")});
    const QString pst = out.filePath(QStringLiteral("ENRON.PST"));
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    EXPECT_EQ(run.report.trimmed(), QStringLiteral("71 item(s) saved to ") + pst + QStringLiteral("\nWork files:"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ENRON.PST"});

    QTemporaryDir peer;
    const QString target = peer.filePath(QStringLiteral("x"));
    RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target, pst});
    const QString expected = FolderCounts(s_eml->path(), QStringLiteral("eml"));
    const QString got = FolderCounts(target + QStringLiteral(".export"), QStringLiteral("pff"));
    EXPECT_TRUE(expected.contains(QStringLiteral("lokay-m/MLOKAY (Non-Privileged)/Personal 47")))
        << expected.toStdString();
    EXPECT_EQ(got, expected);
}

// A whole store's saved tree starts below its IPM subtree and every other
// folder keeps its name: a PST's second top-level folder (dist-list.pst's
// "Freebusy Data") no longer merges into the destination's top, and an OST's
// tree ("Root - Mailbox/IPM_SUBTREE/Inbox") starts at "Inbox". The PST run's
// top holds the same folders, each once (pffexport numbers a second folder of
// one name), with the items pffexport reads where the EML run put them
// (it reads no free/busy or person-metadata items, nor every contact).
TEST_F(SaveRunEngine, WholeStoreStartsBelowTheIpmSubtree)
{
    const struct
    {
        const char* store;
        const char* folder;  // a folder's line of the EML run's counts
        const char* top;     // a folder at the PST's top
    } cases[] = {
        {"java-libpst/dist-list.pst", "Freebusy Data 1", "Freebusy Data"},
        {"pst-extractor-npm/mtnman1965@outlook.com.ost", "Calendar/United States holidays 172", "Finder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const QString store = QStringLiteral(OST_FIXTURES_DIR "/") + QLatin1String(c.store);
        QTemporaryDir eml, out, peer;
        const CDriverRun emlRun = RunSaveStore({store, QStringLiteral("/"), eml.path()});
        EXPECT_EQ(emlRun.exitCode, 0) << emlRun.report.toStdString();
        const QString expected = FolderCounts(eml.path(), QStringLiteral("eml"));
        const QStringList folders = expected.split(QLatin1Char('\n'));
        EXPECT_TRUE(folders.contains(QLatin1String(c.folder))) << expected.toStdString();
        // Nothing of these stores lies in the IPM subtree itself or above it.
        for (const QString& line : folders)
            EXPECT_FALSE(line.startsWith(QLatin1String(". ")) || line.contains(QLatin1String("IPM_SUBTREE"))
                         || line.contains(QLatin1String("Root - Mailbox")) || line.contains(QLatin1String("Top of")))
                << line.toStdString();

        const CDriverRun pstRun = RunSaveStore({store, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                                QStringLiteral("pst")});
        EXPECT_EQ(pstRun.exitCode, 0) << pstRun.report.toStdString();
        const QStringList psts = QDir(out.path()).entryList({QStringLiteral("*.PST")}, QDir::Files);
        ASSERT_EQ(psts.size(), 1);
        const QString target = peer.filePath(QStringLiteral("x"));
        RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target,
                                              out.filePath(psts.first())});
        const QString got = FolderCounts(target + QStringLiteral(".export"), QStringLiteral("pff"));
        QMap<QString, int> emlCounts;
        for (const QString& line : folders)
            emlCounts[line.section(QLatin1Char(' '), 0, -2)] = line.section(QLatin1Char(' '), -1).toInt();
        for (const QString& line : got.split(QLatin1Char('\n')))
            EXPECT_LE(line.section(QLatin1Char(' '), -1).toInt(), emlCounts.value(line.section(QLatin1Char(' '), 0, -2)))
                << line.toStdString();
        const QStringList pstTop =
            QDir(target + QStringLiteral(".export/Top of Personal Folders")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_TRUE(pstTop.contains(QLatin1String(c.top))) << pstTop.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(pstTop.contains(QStringLiteral("IPM_SUBTREE")) || pstTop.contains(QStringLiteral("Root - Mailbox")));
        EXPECT_EQ(pstTop.filter(QRegularExpression(QStringLiteral("^Folder\\d+$"))).join(QLatin1Char('|')).toStdString(), "");
    }
}

// A split size only tests can set: the run goes on in NAME(1).PST,
// NAME(2).PST... each finished and readable, every message in exactly one of
// them, and a NAME.PST that was there before is left as it was.
TEST_F(SaveRunEngine, PstSplitsIntoNumberedFilesEachMessageInExactlyOne)
{
    QTemporaryDir out;
    const QByteArray before("not ours\r\n");
    {
        QFile old(out.filePath(QStringLiteral("ENRON.PST")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    const CDriverRun run = RunSaveStore({kEnron, QStringLiteral("/"), out.path(), QStringLiteral("--type"),
                                         QStringLiteral("pst"), QStringLiteral("--split-bytes"),
                                         QStringLiteral("3000000")});
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    QStringList parts;
    for (const QString& name : QDir(out.path()).entryList({QStringLiteral("ENRON(*).PST")}, QDir::Files, QDir::Name))
        parts << out.filePath(name);
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(run.report.trimmed(), QStringLiteral("71 item(s) saved to ") + parts.join(QStringLiteral(", ")));
    for (int i = 0; i < parts.size(); ++i)
        EXPECT_EQ(parts[i], out.filePath(QStringLiteral("ENRON(%1).PST").arg(i + 1)));
    QFile old(out.filePath(QStringLiteral("ENRON.PST")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);

    QTemporaryDir peer;
    QStringList exports;
    for (int i = 0; i < parts.size(); ++i) {
        const QString target = peer.filePath(QString::number(i));
        RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-t"), target, parts[i]});
        exports << target + QStringLiteral(".export");
    }
    const QString result = RunTool(QStringLiteral("/usr/bin/python3"),
                                   QStringList{QStringLiteral("-c"), QLatin1String(kSplitScript), s_eml->path()}
                                       + exports);
    EXPECT_EQ(result, QStringLiteral("71"));
}

// A cut-short copy of a store (a quarter of it) still saves what it holds,
// and the end box says the file is shorter than its header says.
TEST(SaveStoreDriver, CutShortStoreIsNamedInTheEndBox)
{
    QTemporaryDir dir, out;
    QFile whole(kEnron);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const qint64 size = whole.size();
    const QString cut = dir.filePath(QStringLiteral("enron.pst"));
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(whole.read(size / 4));
    part.close();
    const CDriverRun run = RunSaveStore({cut, QStringLiteral("/"), out.path()});
    EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(QStringLiteral("%1 is shorter than its header says (%2 of %3 bytes)")
                                        .arg(cut).arg(size / 4).arg(size)))
        << run.report.toStdString();
    EXPECT_TRUE(run.report.contains(QStringLiteral("item(s) saved to"))) << run.report.toStdString();
}

// A store's name, upper-cased, names its PST, capped as every output name
// (in bytes of UTF-8, between characters) so that the runs after it into the
// same folder, and a split's parts, still find a name: the next number,
// before the extension as every other output has it. pffexport reads each
// PST, and every run's files hold the same messages.
TEST(SaveStoreDriver, PstNamesAreCappedAndNumberedAsEveryOutput)
{
    const QString euro(QChar(0x20AC));
    const QString smile = QString::fromUcs4(U"\U0001F600", 1);
    const struct
    {
        const char* what;
        QString source;
        // The first run's PST; the runs after it take "(1)", "(2)"... before the extension.
        QString stem;
        QString extension;
    } cases[] = {
        {"255 bytes", QString(251, QLatin1Char('a')) + ".pst", QString(196, QLatin1Char('A')), ".PST"},
        {"three-byte characters", "ab" + euro.repeated(83) + ".pst", "AB" + euro.repeated(64), ".PST"},
        {"surrogate pairs", "a" + smile.repeated(62) + ".ost", "A" + smile.repeated(48), ".PST"},
        {"dots", "archive.2019.pst", "ARCHIVE.2019", ".PST"},
        {"an extension after the store's", "Mail.OST.old", "MAIL.PST", ".OLD"},
    };
    // The sample's two items; a split at every item gives each a part, and
    // the part started after the last stays empty.
    const QString sample = QStringLiteral(OST_FIXTURES_DIR "/pstsdk/sample1.pst");
    const QList<int> partsOfRun[] = {{0}, {1}, {2, 3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir in, out;
        const QString source = in.filePath(c.source);
        ASSERT_TRUE(QFile::copy(sample, source));
        QStringList keysOfFirst;
        QStringList names;
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            QStringList args = {source, QStringLiteral("/"), out.path(), QStringLiteral("--type"), QStringLiteral("pst")};
            if (partsOfRun[run].size() > 1)
                args << QStringLiteral("--split-bytes") << QStringLiteral("1");
            const CDriverRun saved = RunSaveStore(args);
            EXPECT_EQ(saved.exitCode, 0) << saved.report.toStdString();
            QStringList paths;
            for (const int number : partsOfRun[run]) {
                names << (number == 0 ? c.stem : c.stem + QStringLiteral("(%1)").arg(number)) + c.extension;
                paths << out.filePath(names.back());
                EXPECT_LE(QFile::encodeName(names.back()).size(), 255);
            }
            EXPECT_EQ(saved.report.trimmed().toStdString(),
                      (QStringLiteral("2 item(s) saved to ") + paths.join(QStringLiteral(", "))).toStdString());
            std::vector<ReadBackMessage> messages;
            for (const QString& path : std::as_const(paths)) {
                QTemporaryDir peer;
                QString error;
                EXPECT_TRUE(ReadWithPffexport(path, peer.path(), messages, error)) << error.toStdString();
            }
            const QStringList keys = MessageKeys(messages);
            EXPECT_EQ(keys.size(), 2);
            if (run == 0)
                keysOfFirst = keys;
            EXPECT_EQ(keys, keysOfFirst);
        }
        names.sort();
        EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                      .join(QLatin1Char('\n')).toStdString(),
                  names.join(QLatin1Char('\n')).toStdString());
    }
}

// A destination given relative to the working folder is the folder the user
// meant, for every helper of the run: the PDF route's printing program works
// in a folder of its own.
TEST(SaveStoreDriver, RelativeDestinationPrintsEveryPdf)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("c145/pdf2")));
    const CDriverRun run = RunSaveStore({QStringLiteral(OST_FIXTURES_DIR "/pstsdk/sample1.pst"), QStringLiteral("/"),
                                         QStringLiteral("c145/pdf2"), QStringLiteral("--type"), QStringLiteral("pdf")},
                                        work.path());
    EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
    int pdfs = 0;
    for (QDirIterator it(work.filePath(QStringLiteral("c145/pdf2")), {QStringLiteral("*.pdf")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++pdfs;
    EXPECT_GT(pdfs, 0);
    EXPECT_TRUE(run.report.startsWith(QStringLiteral("%1 item(s) saved to ").arg(pdfs))) << run.report.toStdString();
}

// An item whose body is RTF is saved as its own RTF document, the one
// pffexport decompresses from the store (which ends it with one NUL more),
// whether the run composes it itself or a worker composes it ahead.
TEST(SaveStoreDriver, RtfRunsKeepEachItemsOwnRtfDocument)
{
    const char* script = R"(
import sys, os, collections
peer_root, out_root = sys.argv[1:3]
def document(path):
    with open(path, 'rb') as fp:
        return fp.read().rstrip(b'\0')
want = collections.Counter(document(os.path.join(d, f)) for d, _, fs in os.walk(peer_root) for f in fs if f == 'Message.rtf')
got = collections.Counter(document(os.path.join(d, f)) for d, _, fs in os.walk(out_root) for f in fs if f.endswith('.rtf'))
print(sum(want.values()), sum((want & got).values()))
)";
    const struct
    {
        const char* store;
        const char* found;
    } cases[] = {{"/apache-tika/testPST_variousBodyTypes.pst", "1 1"},
                 {"/pst-extractor-npm/mtnman1965@outlook.com.ost", "8 8"}};
    for (const auto& c : cases) {
        const QString store = QStringLiteral(OST_FIXTURES_DIR) + QLatin1String(c.store);
        QTemporaryDir peer;
        const QString target = peer.filePath(QStringLiteral("x"));
        RunTool(QStringLiteral("pffexport"), {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("rtf"),
                                              QStringLiteral("-t"), target, store});
        for (const bool ahead : {true, false}) {
            SCOPED_TRACE(std::string(c.store) + (ahead ? " ahead" : " one at a time"));
            QTemporaryDir out;
            QStringList args{store, QStringLiteral("/"), out.path(), QStringLiteral("--type"), QStringLiteral("rtf")};
            if (!ahead)
                args << QStringLiteral("--one-at-a-time");
            const CDriverRun run = RunSaveStore(args);
            EXPECT_EQ(run.exitCode, 0) << run.report.toStdString();
            EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script),
                                                                   target + QStringLiteral(".export"), out.path()}),
                      QLatin1String(c.found));
        }
    }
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
