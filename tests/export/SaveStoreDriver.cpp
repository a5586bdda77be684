/*
 * Helpers for tests that run the save_store driver as a separate process and then check what it
 * wrote. RunSaveStore starts the driver with optional extra environment, working folder and
 * child-side hook, and returns its exit code with all its output. IpmSubtreePath and
 * SavedFolderPath turn a store's folder paths into the paths a save files them under. RunTool runs
 * an outside reader and returns its trimmed output; CompareWithEmlRun and FolderCounts use it to
 * run the Python scripts held here through python3 -c. FilesBelow lists what a run wrote.
 */
#include "SaveStoreDriver.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>

#include <QProcess>

#include <gtest/gtest.h>

// Blocks until the driver ends. The exit code becomes -1 when the driver did not exit normally,
// for example on a crash. The report is all of standard output followed by all of standard error,
// not interleaved as printed.
CDriverRun RunSaveStore(const QStringList& args, const QString& workingFolder, const std::function<void()>& inChild,
                        const QStringList& environment)
{
    QProcess process;
    if (!environment.isEmpty()) {
        // Starts from the test's own environment, so the entries extend or override it rather than
        // replace it.
        QProcessEnvironment added = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only: "A=b=c" gives name "A" and value "b=c".
        for (const QString& entry : environment)
            added.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(added);
    }
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(SAVE_STORE_PATH), args);
    // Waits at most 300000 ms (five minutes).
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError())};
}

QString IpmSubtreePath(const QStringList& folderPaths)
{
    // Counts the paths strictly below path. The added '/' keeps "/A/Bx" from counting under
    // "/A/B", and keeps path from counting itself.
    const auto below = [&](const QString& path) {
        int count = 0;
        for (const QString& other : folderPaths)
            count += other.startsWith(path + QLatin1Char('/')) ? 1 : 0;
        return count;
    };
    QString best;
    int bestBelow = 0;
    for (const QString& path : folderPaths) {
        const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Two names means a second-level folder such as "/Root/IPM_SUBTREE". The strict ">" passes
        // over a subtree with nothing below it and keeps the first of equal candidates.
        if (names.size() == 2 && names[1] == QLatin1String("IPM_SUBTREE") && below(path) > bestBelow) {
            best = path;
            bestBelow = below(path);
        }
    }
    // The second pass runs only when no IPM_SUBTREE qualified, so bestBelow is still 0 there.
    if (!best.isEmpty())
        return best;
    for (const QString& path : folderPaths) {
        // One '/' means a top-level folder such as "/Top of Personal Folders". The result is empty
        // when no top-level folder has any folder below it.
        if (path.count(QLatin1Char('/')) == 1 && below(path) > bestBelow) {
            best = path;
            bestBelow = below(path);
        }
    }
    return best;
}

QString SavedFolderPath(const QString& folderPath, const QString& ipmPath)
{
    // Drops the leading names shared with ipmPath, compared name by name. With ipmPath "/Top":
    // "/Top/Inbox/Sub" gives "/Inbox/Sub". With "/Root/IPM_SUBTREE", "/Root/Finder" gives
    // "/Finder". A folder equal to ipmPath gives "/".
    QStringList names = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList chain = ipmPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype same = 0;
    while (same < names.size() && same < chain.size() && names[same] == chain[same])
        ++same;
    return QLatin1Char('/') + names.mid(same).join(QLatin1Char('/'));
}

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(300000);
    // EXPECT_EQ does not stop the test, so the output is still returned for further checks.
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList FilesBelow(const QString& root, const QString& suffix)
{
    QStringList files;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            files << path;
    }
    // Sorted because QDirIterator gives no set order and callers compare lists.
    files.sort();
    return files;
}

namespace {

// For every EML of the reference run, the file of the same name with the
// other extension: "missing", or (MSG) olefile's streams and subject, or
// (RTF and DOC) unrtf's text, (MHT) Python's email reading of its HTML part,
// (EML) Python's email reading of it, (PDF) pdftotext's text, (TXT, HTML)
// the text itself holding the subject. An MBOX file or a Maildir folder is
// read by Python's mailbox instead, and holds the reference run's subjects,
// each as often. Prints the number compared, then one line per fault.
const char* kCompareScript = R"(
import sys, os, email, email.policy, html, mailbox, olefile, subprocess, collections
eml_root, out_root, ext = sys.argv[1:4]
def read(path):
    with open(path, 'rb') as fp:
        return email.message_from_binary_file(fp, policy=email.policy.default)
def subject_of(msg):
    return ' '.join(str(msg['subject'] or '').split())
faults, n = [], 0
if ext in ('mbox', 'maildir'):
    want = collections.Counter(subject_of(read(os.path.join(d, f)))
                               for d, _, files in os.walk(eml_root) for f in files if f.endswith('.eml'))
    box = mailbox.mbox(out_root, create=False) if ext == 'mbox' else mailbox.Maildir(out_root, factory=None, create=False)
    got = collections.Counter()
    for key in box.keys():
        got[subject_of(email.message_from_bytes(box.get_bytes(key), policy=email.policy.default))] += 1
    n = sum(got.values())
    for subject in sorted(set(want) | set(got)):
        if want[subject] != got[subject]:
            faults.append(repr(subject) + ' %d != %d' % (got[subject], want[subject]))
    print(n)
    for fault in faults:
        print(fault)
    sys.exit(0)
for d, _, files in os.walk(eml_root):
    for f in files:
        if not f.endswith('.eml'):
            continue
        rel = os.path.relpath(os.path.join(d, f), eml_root)
        other = os.path.join(out_root, rel[:-4] + ext)
        subject = subject_of(read(os.path.join(d, f)))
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
        elif ext in ('.rtf', '.doc'):
            run = subprocess.run(['unrtf', '--text', other], capture_output=True)
            text = run.stdout.decode('utf-8', 'replace')
            if run.returncode != 0 or subject not in ' '.join(text.split()):
                faults.append(rel + ' unrtf: ' + repr(subject) + ' not in its text')
        elif ext == '.mht':
            page = read(other)
            parts = [p for p in page.walk() if p.get_content_type() == 'text/html']
            body = html.unescape(parts[0].get_content()) if parts else ''
            if page.defects or page.get_content_type() != 'multipart/related' or subject not in ' '.join(body.split()):
                faults.append(rel + ' MHT: ' + page.get_content_type() + ' ' + repr(page.defects))
        elif ext == '.eml':
            msg = read(other)
            if msg.defects or subject_of(msg) != subject:
                faults.append(rel + ' EML: ' + repr(subject_of(msg)) + ' ' + repr(msg.defects))
        elif ext == '.pdf':
            run = subprocess.run(['pdftotext', '-enc', 'UTF-8', other, '-'], capture_output=True)
            text = run.stdout.decode('utf-8', 'replace')
            if run.returncode != 0 or subject not in ' '.join(text.split()):
                faults.append(rel + ' pdftotext: ' + repr(subject) + ' not in its text')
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
item = r'(Message|Contact|Appointment|Task|Note|Activity|DistributionList|Meeting)\d+'
counts = collections.Counter()
for d, dirs, files in os.walk(root):
    if kind == 'eml':
        n = sum(1 for f in files if f.endswith('.eml'))
        rel = os.path.relpath(d, root)
    else:
        parts = os.path.relpath(d, root).split(os.sep)
        if any(re.fullmatch(item, p) for p in parts):
            continue
        n = sum(1 for s in dirs if re.fullmatch(item, s))
        rel = os.path.join(*parts[1:]) if len(parts) > 1 else '.'
    if n:
        counts[rel] += n
for path in sorted(counts):
    print(path, counts[path])
)";

} // namespace

// extension goes to the script as sys.argv[3]. For per-file formats it needs its leading dot,
// because the script appends it to the relative name stripped of ".eml": "Inbox/1.eml" with ".pdf"
// looks for "Inbox/1.pdf". "mbox" and "maildir" are passed bare. The script matches extensions
// case-sensitively, and only ".HTML" gets entity unescaping.
QString CompareWithEmlRun(const QString& emlRoot, const QString& outRoot, const QString& extension)
{
    return RunTool(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QLatin1String(kCompareScript), emlRoot, outRoot, extension});
}

// kind "eml" counts the .eml files in each directory. Any other kind counts subfolders named like
// Message12 or Contact3 as items, skips directories inside items, and drops the first path
// component (the store's top folder).
QString FolderCounts(const QString& root, const QString& kind)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(kFolderCountScript), root, kind});
}
