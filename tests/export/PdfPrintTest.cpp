// Printing MHT files to PDF through the printing stand-in and the real
// Ghostscript, and the save run's PDFs of the sample stores, read back by
// poppler.
#include "EngineTestSupport.h"
#include "FixtureStores.h"
#include "PdfTestMail.h"
#include "SaveStoreDriver.h"

#include "export/GhostscriptPass.h"
#include "export/PdfOutput.h"
#include "export/PdfPipeline.h"
#include "export/PdfPrinter.h"
#include "export/PrintHtmlExternal.h"
#include "platform/MessageBoxService.h"
#include "platform/WorkFolders.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

const QString kOutputName = QStringLiteral("%d.pdf");

// Counts the events posted to it, standing in for the window.
class CEventCounter : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            ++m_handled;
            return true;
        }
        return QObject::event(event);
    }
    int m_handled = 0;
};

class PdfPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        m_path = qgetenv("PATH");
        DeleteFolderTree(GetPdfWorkFolder());
        g_strPdfOutputFile.clear();
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            << "Ghostscript (package ghostscript) must be installed";
        ASSERT_TRUE(CheckPdfPrinter()) << "the printing stand-in must lie beside the test: "
                                       << qPrintable(GetPrintProgramPath());
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        SetPrintProgramPath(QString());
    }

    QString WriteDocument(const QByteArray& mht, const QString& name = QStringLiteral("item.mht"))
    {
        const QString path = m_in.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mht);
        return path;
    }
    // The chain one PDF item runs through: prepare, arguments, print.
    bool PrintItem(const QString& document, const QString& output, QString* reason)
    {
        if (!PreparePdfOutput() || !WritePdfArguments()) {
            *reason = QStringLiteral("not prepared");
            return false;
        }
        return PrintHtmlExternal(document, output, reason);
    }
    QString Text(const QString& pdf) { return QString::fromUtf8(RunReader("pdftotext", {pdf, "-"})); }
    QStringList WorkFiles() const
    {
        return QDir(GetPdfWorkFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                  QDir::Name);
    }

    QByteArray m_path;
    QTemporaryDir m_in;
    QTemporaryDir m_out;
};

TEST_F(PdfPrintTest, UnicodeMailWithInlineImageReadsBackInPoppler)
{
    const QString output = m_out.filePath(kOutputName);
    QString reason;
    ASSERT_TRUE(PrintItem(WriteDocument(SyntheticMailMht("one")), output, &reason)) << qPrintable(reason);

    bool ok = false;
    const QString info = QString::fromUtf8(RunReader("pdfinfo", {output}, &ok));
    ASSERT_TRUE(ok) << "pdfinfo cannot read the PDF";
    EXPECT_TRUE(info.contains(QRegularExpression("PDF version:\\s+1\\.4"))) << qPrintable(info);
    const QString text = Text(output).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Subject: ") + kUnicodeSample + " one")) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Body: ") + kUnicodeSample + " one")) << qPrintable(text);
    EXPECT_TRUE(text.contains(kSyntheticSender)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Jörg Sender"))) << qPrintable(text);
    const QStringList images = QString::fromUtf8(RunReader("pdfimages", {"-list", output})).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 3) << qPrintable(images.join('\n'));  // two header lines and the image
    EXPECT_EQ(WorkFiles(), (QStringList{"cfg", "pdfwrite.txt"}));
}

TEST_F(PdfPrintTest, SampleStoreMailPrintsItsInlineImage)
{
    QString reason;
    const QByteArray mht = FixtureInlineImageMht(reason);
    ASSERT_FALSE(mht.isEmpty()) << qPrintable(reason);
    const QString output = m_out.filePath(kOutputName);
    ASSERT_TRUE(PrintItem(WriteDocument(mht), output, &reason)) << qPrintable(reason);
    const QString text = Text(output);
    EXPECT_TRUE(text.contains(QStringLiteral("Attach and inline"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("xmailuser@xmailserver.test"))) << qPrintable(text);
    const QStringList images = QString::fromUtf8(RunReader("pdfimages", {"-list", output})).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 3) << qPrintable(images.join('\n'));
}

TEST_F(PdfPrintTest, TenItemsInARowGiveTenDistinctPdfsAndLeaveNoWorkFiles)
{
    QTemporaryDir tmp;
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QSet<QByteArray> contents;
    for (int n = 0; n < 10; ++n) {
        const QString tag = QStringLiteral("item-%1").arg(n);
        const QString output = m_out.filePath(tag + ".pdf");
        QString reason;
        ASSERT_TRUE(PrintItem(WriteDocument(n % 2 ? PlainMailMht(tag) : SyntheticMailMht(tag)), output, &reason))
            << qPrintable(reason);
        EXPECT_TRUE(Text(output).contains(tag)) << n;
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(file.readAll());
    }
    // An empty TMPDIR is no folder to the later tests' programs.
    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(contents.size(), 10);
    EXPECT_EQ(WorkFiles(), (QStringList{"cfg", "pdfwrite.txt"}));
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << qPrintable(QDir(tmp.path()).entryList().join(' '));
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files).size(), 10);
}

// The scripts a mail can carry print as text: each subject and body reads
// back from the PDF. Poppler gives Arabic in its presentation forms and marks
// the direction of right-to-left runs, hence the compatibility form and the
// marks taken out before comparing. Qt's PDF writer gives no text to a glyph
// that shaping puts in the place of others (a Devanagari conjunct, a Thai
// tone mark stacked over a vowel) and the reader gives a vowel sign drawn
// before its consonant in drawing order: the samples have none of these.
TEST_F(PdfPrintTest, EveryScriptPrintsAsText)
{
    const std::pair<const char*, QString> samples[] = {
        {"Simplified Chinese", QStringLiteral("采购成本为何居高不下呢?")},
        {"Traditional Chinese", QStringLiteral("採購成本為何居高不下呢?")},
        {"Japanese", QStringLiteral("会議の資料をお送りします")},
        {"Korean", QStringLiteral("회의 자료를 보내 드립니다")},
        {"Thai", QStringLiteral("ส่งเอกสารการประชุมมาให้ครับ")},
        {"Devanagari", QStringLiteral("मेरा नाम राम है")},
        {"Arabic", QStringLiteral("أرسلت لك ملفات الاجتماع")},
        {"Hebrew", QStringLiteral("שלחתי לך את מסמכי הפגישה")},
    };
    static const QRegularExpression directionMarks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    for (const auto& [script, sample] : samples) {
        SCOPED_TRACE(script);
        const QString output = m_out.filePath(QLatin1String(script) + QStringLiteral(".pdf"));
        QString reason;
        ASSERT_TRUE(PrintItem(WriteDocument(TextMailMht(sample)), output, &reason)) << qPrintable(reason);
        const QString text =
            QString::fromUtf8(RunReader("pdftotext", {"-enc", "UTF-8", output, "-"})).normalized(QString::NormalizationForm_KC)
                .remove(directionMarks);
        EXPECT_EQ(text.count(sample), 2) << qPrintable(text);
    }
}

// A picture of the user's that a page names, by path or by file: address,
// never reaches the PDF: a plain HTML page prints no image at all, an MHT
// only its own. The picture is a magenta none of the mail's parts holds.
TEST_F(PdfPrintTest, APageNeverPrintsAFileItNames)
{
    QImage picture(120, 120, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    const QString secret = m_in.filePath("secret.png");
    ASSERT_TRUE(picture.save(secret, "PNG"));
    const QString names = "<p><img src=\"" + secret + "\"><img src=\"file://" + secret
        + "\"><img src=\"secret.png\"><img src=\"http://127.0.0.1:9/x.png\"></p>"
          "<table><tr><td background=\"" + secret + "\"><img src=\"" + secret + "\" width=200></td></tr></table>";
    const struct
    {
        const char* name;
        QString document;
        int images;
    } cases[] = {
        {"plain HTML page",
         WriteDocument(("<html><body><p>Plain page</p>" + names
                        + "<script>document.write('scripted')</script></body></html>").toUtf8(), "page.html"),
         0},
        {"MHT with an image of its own", WriteDocument(SyntheticMailMht("own", names), "mail.mht"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = m_out.filePath(QStringLiteral("%1.pdf").arg(c.images));
        QString reason;
        ASSERT_TRUE(PrintItem(c.document, output, &reason)) << qPrintable(reason);
        const QString text = Text(output);
        EXPECT_TRUE(text.contains("Plain page") || text.contains("own")) << qPrintable(text);
        EXPECT_FALSE(text.contains("scripted"));
        const QStringList images
            = QString::fromUtf8(RunReader("pdfimages", {"-list", output})).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(images.size(), 2 + c.images) << qPrintable(images.join('\n'));
        // Every page as poppler draws it: no pixel of the picture's colour.
        const QString stem = m_out.filePath(QStringLiteral("page-%1").arg(c.images));
        bool ok = false;
        RunReader("pdftoppm", {"-r", "40", "-png", output, stem}, &ok);
        ASSERT_TRUE(ok);
        const QStringList pages = QDir(m_out.path()).entryList({QFileInfo(stem).fileName() + "*.png"}, QDir::Files);
        ASSERT_FALSE(pages.isEmpty());
        int magenta = 0;
        for (const QString& page : pages) {
            const QImage drawn(m_out.filePath(page));
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    magenta += pixel.red() > 200 && pixel.blue() > 200 && pixel.green() < 80 ? 1 : 0;
                }
        }
        EXPECT_EQ(magenta, 0);
    }
}

TEST_F(PdfPrintTest, FailuresGiveFalseNoPdfAndAReasonWhileEventsFlow)
{
    QTemporaryDir gone;
    const struct
    {
        const char* name;
        std::function<void()> breakIt;
        bool standInRuns;
        const char* reasonHas;
    } cases[] = {
        {"stand-in missing", [&] { SetPrintProgramPath(gone.filePath("printhtml")); }, false, "printing program is missing"},
        {"gs gone after preparing",
         [&] {
             QFile args(GetPdfArgsPath());
             ASSERT_TRUE(args.open(QIODevice::ReadOnly));
             QByteArray bytes = args.readAll();
             args.close();
             bytes.replace(0, bytes.indexOf('\r'), QFile::encodeName(gone.filePath("gs")));
             ASSERT_TRUE(args.open(QIODevice::WriteOnly | QIODevice::Truncate));
             args.write(bytes);
         },
         true, "names no Ghostscript"},
        {"job rejected by Ghostscript",
         [&] {
             QFile args(GetPdfArgsPath());
             ASSERT_TRUE(args.open(QIODevice::ReadOnly));
             QByteArray bytes = args.readAll();
             args.close();
             // Line 8 is the library option: a device Ghostscript does not know.
             bytes.replace("\r\n\r\n-r600", "\r\n-sDEVICE=nosuchdevice\r\n-r600");
             ASSERT_TRUE(args.open(QIODevice::WriteOnly | QIODevice::Truncate));
             args.write(bytes);
         },
         true, "nosuchdevice"},
        {"no argument file", [&] { QFile::remove(GetPdfArgsPath()); }, true, "No argument file"},
        // A stand-in that fails before the first wait would end: the window's
        // events are handled all the same.
        {"stand-in ends at once", [&] { SetPrintProgramPath(QStandardPaths::findExecutable("false")); }, true,
         "The printing program failed."},
        // The PDF is made but cannot be copied: its folder has gone.
        {"copy fails", [&] { ASSERT_TRUE(QDir(m_out.path()).removeRecursively()); }, true, "cannot be copied"},
    };
    const QString document = WriteDocument(SyntheticMailMht("failing"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetPrintProgramPath(QString());
        ASSERT_TRUE(PreparePdfOutput());
        ASSERT_TRUE(WritePdfArguments());
        c.breakIt();
        CEventCounter window;
        QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
        const QString output = m_out.filePath(kOutputName);
        QString reason;
        EXPECT_FALSE(PrintHtmlExternal(document, output, &reason));
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_TRUE(reason.contains(c.reasonHas)) << qPrintable(reason);
        if (c.standInRuns) {
            EXPECT_EQ(window.m_handled, 1);
        }
        QCoreApplication::sendPostedEvents(&window);
        EXPECT_EQ(WorkFiles().filter(QRegularExpression("^\\{")), QStringList());
    }
}

TEST_F(PdfPrintTest, NothingIsPrintedWithoutGhostscript)
{
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    CRecordingMessageBoxService boxes;
    EXPECT_FALSE(PreparePdfOutput());
    WritePdfArguments();  // the saving code writes them whatever the preparation said
    const QString output = m_out.filePath(kOutputName);
    QString reason;
    EXPECT_FALSE(PrintHtmlExternal(WriteDocument(PlainMailMht("x")), output, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(PdfPrintTest, FolderOfPath)
{
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {{"/a/b/c.pdf", "/a/b"}, {"/c.pdf", ""}, {"c.pdf", ""}, {"/a/b/", "/a/b"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFolderOfPath(c.path), QString(c.folder)) << c.path;
}

// For each PDF a save run wrote, the EML of the same name in the EML run of
// the same store, read by Python's email: its subject (without the kind an
// EML of a contact, appointment, task or journal entry puts before it) must
// be in the text poppler reads from the PDF. Control and unassigned
// characters are left out: a PDF shows them as whatever glyph its font has.
// Prints the number of PDFs, then one line per fault (a file that is no PDF,
// a PDF without its EML, a subject missing).
const char* kPdfSubjectScript = R"(
import sys, os, re, email, email.policy, subprocess, unicodedata
eml_root, pdf_root = sys.argv[1:3]
def norm(text):
    text = ''.join(' ' if unicodedata.category(c).startswith('C') else c for c in unicodedata.normalize('NFKC', text))
    return ' '.join(text.split())
faults, n = [], 0
for d, _, files in os.walk(pdf_root):
    for f in sorted(files):
        rel = os.path.relpath(os.path.join(d, f), pdf_root)
        if not f.endswith('.pdf'):
            faults.append('not a PDF: ' + rel)
            continue
        n += 1
        eml = os.path.join(eml_root, rel[:-4] + '.eml')
        if not os.path.exists(eml):
            faults.append('no EML for ' + rel)
            continue
        with open(eml, 'rb') as fp:
            subject = str(email.message_from_binary_file(fp, policy=email.policy.default)['subject'] or '')
        subject = norm(re.sub(r'^(JOURNAL|TASK|CALENDER|CONTACT):', '', subject))
        run = subprocess.run(['pdftotext', '-enc', 'UTF-8', os.path.join(d, f), '-'], capture_output=True)
        text = norm(run.stdout.decode('utf-8'))
        if run.returncode != 0 or not text:
            faults.append(rel + ': poppler reads no text')
        elif subject not in text:
            faults.append(rel + ' lacks its subject ' + repr(subject))
print(n)
for fault in faults:
    print(fault)
)";

// A save run prints at most this many items of a store: it is cancelled
// there, as a user would, which keeps the big stores' runs short.
constexpr int kSampleItems = 20;

int CountFilesBelow(const QString& root, const QString& pattern)
{
    int files = 0;
    for (QDirIterator it(root, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    return files;
}

// Selected by `ctest -R export_samples`: every sample store and every store
// in OST_EXTRA_SAMPLES saved to PDF by the save run, as the user saves it,
// each PDF holding its item's subject.
TEST_F(PdfPrintTest, export_samples)
{
    std::vector<FixtureStore> stores = FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR));
    const std::vector<FixtureStore> extra = FindExtraSampleStores();
    stores.insert(stores.end(), extra.begin(), extra.end());
    ASSERT_FALSE(stores.empty());
    for (const FixtureStore& store : stores) {
        SCOPED_TRACE(store.path.toStdString());
        QTemporaryDir eml, pdf;
        const CDriverRun emlRun = RunSaveStore({store.path, QStringLiteral("/"), eml.path()});
        const CDriverRun pdfRun = RunSaveStore({store.path, QStringLiteral("/"), pdf.path(), QStringLiteral("--type"),
                                                QStringLiteral("pdf"), QStringLiteral("--cancel-after"),
                                                QString::number(kSampleItems)});
        if (store.unreadable) {
            // No store to the reference reader: nothing is printed of it.
            EXPECT_EQ(CountFilesBelow(pdf.path(), QStringLiteral("*")), 0) << pdfRun.report.toStdString();
            std::printf("%s: no store to the reference reader, nothing printed\n", qPrintable(store.name));
            continue;
        }
        const int emls = CountFilesBelow(eml.path(), QStringLiteral("*.eml"));
        const int expected = std::min(emls, kSampleItems);
        const QStringList result = RunTool(QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral("-c"), QLatin1String(kPdfSubjectScript), eml.path(),
                                            pdf.path()}).split(QLatin1Char('\n'));
        EXPECT_EQ(result.value(0), QString::number(expected)) << pdfRun.report.toStdString();
        EXPECT_EQ(result.mid(1).join(QLatin1Char('\n')).toStdString(), "");
        if (emls < kSampleItems) {
            EXPECT_EQ(pdfRun.exitCode, emlRun.exitCode) << pdfRun.report.toStdString();
        }
        std::printf("%s: %d of %d items printed\n", qPrintable(store.name), result.value(0).toInt(), emls);
    }
}

const QString kSevenMailStore = QStringLiteral(OST_FIXTURES_DIR "/apache-tika/testPST.pst");
// The driver's last line when a PDF run left no job, result or MHT in the work folder.
const QString kNoWorkLeft = QStringLiteral("PDF work files: cfg pdfwrite.txt\n");

QString WriteScript(const QString& path, const QString& text)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Every file below root, by its path from root.
QStringList FilesFrom(const QString& root)
{
    QStringList files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A run keeps one stand-in going and lets Ghostscript's passes overlap: when
// the stand-in dies on the second item, or that item's pass fails only after
// the later items were composed (the last of them failing there), that item
// alone is reported, in its place before the last one, the stand-in is
// started again, and every other item gets its own PDF under its own name.
TEST_F(PdfPrintTest, OneItemFailingInARunIsReportedForItAlone)
{
    QTemporaryDir tools;
    ASSERT_TRUE(QDir(tools.path()).mkpath(QStringLiteral("bin")));
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    const QString dyingPrinter = WriteScript(tools.filePath(QStringLiteral("printhtml")), QStringLiteral(R"(#!/bin/sh
n=0
while IFS= read -r line; do
  n=$((n+1))
  if [ $n = 2 ] && mkdir '%1/died' 2>/dev/null; then echo 'out of paper' >&2; exit 3; fi
  printf '%s\n' "$line" | '%2' "$@" || exit 1
done
)").arg(tools.path(), GetPrintProgramPath()));
    // The second pass the run starts fails. Passes overlap, so the order
    // their scripts get going in is not the order they were started in:
    // each goes by its process number, handed out as they are started,
    // among those of the passes started so far.
    WriteScript(tools.filePath(QStringLiteral("bin/gs")), QStringLiteral(R"SH(#!/bin/sh
[ "$1" = --version ] && exec '%2' --version
mkdir -p '%1/passes' && : > '%1/passes/'$$
sleep 0.5
if [ "$(ls '%1/passes' | sort -n | sed -n 2p)" = $$ ]; then sleep 2; echo 'no toner'; exit 7; fi
exec '%2' "$@"
)SH").arg(tools.path(), gs));
    const struct
    {
        const char* name;
        QStringList options;
        QByteArray path;
        const char* reasonHas;
    } cases[] = {
        {"stand-in dies on the second job", {QStringLiteral("--printer"), dyingPrinter}, m_path,
         "The printing program stopped while it printed the item: out of paper"},
        {"second pass fails", {}, QFile::encodeName(tools.filePath(QStringLiteral("bin"))) + ':' + m_path,
         "Ghostscript failed (exit code 7): no toner"},
    };
    QTemporaryDir eml;
    ASSERT_EQ(RunSaveStore({kSevenMailStore, QStringLiteral("/"), eml.path()}).exitCode, 0);
    QStringList expected;
    for (const QString& name : FilesFrom(eml.path())) {
        const QString number = QFileInfo(name).completeBaseName();
        if (number != QLatin1String("2") && number != QLatin1String("7"))
            expected << name.chopped(4) + QStringLiteral(".pdf");
    }
    ASSERT_EQ(expected.size(), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFolderTree(GetPdfWorkFolder());
        qputenv("PATH", c.path);
        QTemporaryDir pdf;
        const CDriverRun run = RunSaveStore(QStringList{kSevenMailStore, QStringLiteral("/"), pdf.path(),
                                                        QStringLiteral("--type"), QStringLiteral("pdf"),
                                                        QStringLiteral("--list-pdf-work"),
                                                        QStringLiteral("--test-composer"),
                                                        QStringLiteral("--fail-subject"),
                                                        QStringLiteral("FW: First email")}
                                            + c.options);
        qputenv("PATH", m_path);
        EXPECT_EQ(run.exitCode, 1) << run.report.toStdString();
        EXPECT_TRUE(run.report.contains(QStringLiteral("5 item(s) saved to "))) << run.report.toStdString();
        EXPECT_TRUE(run.report.endsWith(kNoWorkLeft)) << run.report.toStdString();
        const QStringList notes = run.report.chopped(kNoWorkLeft.size())
                                      .section(QStringLiteral("2 item(s) not saved:\n"), 1)
                                      .trimmed()
                                      .split('\n');
        ASSERT_EQ(notes.size(), 2) << run.report.toStdString();
        EXPECT_TRUE(notes[0].contains(QStringLiteral(" | Item 2: "))) << notes[0].toStdString();
        EXPECT_TRUE(notes[0].endsWith(QLatin1String(c.reasonHas))) << notes[0].toStdString();
        EXPECT_TRUE(notes[1].endsWith(QStringLiteral(" | Item 7: FW: First email | Composition failed on purpose")))
            << notes[1].toStdString();
        EXPECT_EQ(FilesFrom(pdf.path()), expected);
        // Each PDF holds the subject of the EML of its name: no item took another's place.
        const QStringList result = RunTool(QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral("-c"), QLatin1String(kPdfSubjectScript), eml.path(),
                                            pdf.path()}).split(QLatin1Char('\n'));
        EXPECT_EQ(result, QStringList{QStringLiteral("5")});
    }
}

// Stand-ins for the printing program and Ghostscript that do as the real
// ones but for item STAGE_ITEM (its page "N.MHT"), which they hold at STAGE.
// The printing program at "rendering" makes STAGE_MARK and never answers;
// otherwise it notes each item's print job in the folder STAGE_JOBS, by
// which Ghostscript knows whose pass it runs from its input. At
// "ghostscript" the item's pass makes STAGE_MARK and never ends. At "pass
// ended" the item's pass ends, and the pass of the item before it, which
// holds the order, waits for that (through the pipe STAGE_PIPE), then makes
// STAGE_MARK and never ends.
const char* kPrinterHoldingAnItem = R"(#!/usr/bin/python3
import ctypes, os, signal, subprocess, sys, urllib.parse
env = os.environ
server = None
# The real one ends with this one, as when the run ends the one it started.
def end_with_parent():
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)
while True:
    line = sys.stdin.buffer.readline()
    if not line:
        break
    fields = [urllib.parse.unquote_to_bytes(field).decode() for field in line.split()]
    page = os.path.basename(fields[0]) if len(fields) == 2 else ''
    if page == env['STAGE_ITEM'] + '.MHT' and env['STAGE'] == 'rendering':
        open(env['STAGE_MARK'], 'w').close()
        signal.pause()
    if page.endswith('.MHT'):
        with open(os.path.join(env['STAGE_JOBS'], page[:-4]), 'w') as record:
            record.write(fields[1])
    if server is None:
        server = subprocess.Popen([env['REAL_PRINTER']] + sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  preexec_fn=end_with_parent)
    server.stdin.write(line)
    server.stdin.flush()
    sys.stdout.buffer.write(server.stdout.readline())
    sys.stdout.buffer.flush()
)";

const char* kGhostscriptHoldingAnItem = R"(#!/usr/bin/python3
import os, signal, subprocess, sys
env = os.environ
real = [env['REAL_GS']] + sys.argv[1:]
held = int(env['STAGE_ITEM'])
def job_of(item):
    try:
        with open(os.path.join(env['STAGE_JOBS'], str(item))) as record:
            job = os.stat(record.read())
        given = os.fstat(0)
        return (job.st_dev, job.st_ino) == (given.st_dev, given.st_ino)
    except OSError:
        return False
def hold():
    open(env['STAGE_MARK'], 'w').close()
    signal.pause()
if job_of(held) and env['STAGE'] == 'ghostscript':
    hold()
if job_of(held) and env['STAGE'] == 'pass ended':
    code = subprocess.call(real)
    open(env['STAGE_PIPE'], 'w').close()
    sys.exit(code)
if job_of(held - 1) and env['STAGE'] == 'pass ended':
    open(env['STAGE_PIPE']).close()
    hold()
os.execv(real[0], real)
)";

// A cancel while items are on their way to their PDFs, several at once, each
// case asked once item 3 reaches a stage (or once the first PDF is placed;
// an item whose pass has ended waits for an older one only where two passes
// may run at once):
// every item the run took in hand is either saved, its PDF holding its
// subject as poppler reads it, or listed as not saved for the cancel, in
// item order; none is lost between the two. No page, job or result file is
// left anywhere.
TEST_F(PdfPrintTest, ACancelAtEachStageSavesOrListsEveryItemInHand)
{
    constexpr int kHeldItem = 3;
    QTemporaryDir tools;
    ASSERT_TRUE(QDir(tools.path()).mkpath(QStringLiteral("bin")));
    const QString printer = WriteScript(tools.filePath(QStringLiteral("printhtml")), QLatin1String(kPrinterHoldingAnItem));
    WriteScript(tools.filePath(QStringLiteral("bin/gs")), QLatin1String(kGhostscriptHoldingAnItem));
    const QString mark = tools.filePath(QStringLiteral("mark"));
    const QString jobs = tools.filePath(QStringLiteral("jobs"));
    const QString pipe = tools.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray heldPath = QFile::encodeName(tools.filePath(QStringLiteral("bin"))) + ':' + m_path;
    const QString held = QString::number(kHeldItem);
    const QString realGs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    const struct
    {
        const char* stage;
        QStringList options;
        QByteArray path;
    } cases[] = {
        {"converting", {QStringLiteral("--cancel-at-item"), held}, m_path},
        {"rendering", {QStringLiteral("--cancel-when"), mark, QStringLiteral("--printer"), printer}, m_path},
        {"ghostscript", {QStringLiteral("--cancel-when"), mark, QStringLiteral("--printer"), printer}, heldPath},
        {"pass ended", {QStringLiteral("--cancel-when"), mark, QStringLiteral("--printer"), printer}, heldPath},
        {"placed", {QStringLiteral("--cancel-after"), QStringLiteral("1")}, m_path},
    };
    QTemporaryDir eml;
    ASSERT_EQ(RunSaveStore({kSevenMailStore, QStringLiteral("/"), eml.path()}).exitCode, 0);
    static const QRegularExpression kSaved(QStringLiteral("^(\\d+) item\\(s\\) saved to "),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression kTaken(QStringLiteral("^Items taken: (\\d+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression kListed(QStringLiteral("^[^\\n]* \\| Item (\\d+): [^\\n]* \\| ([^\\n]*)$"),
                                            QRegularExpression::MultilineOption);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        if (QLatin1String(c.stage) == QLatin1String("pass ended") && CPdfPipeline::DefaultWidth() < 2)
            continue;
        DeleteFolderTree(GetPdfWorkFolder());
        QFile::remove(mark);
        QDir(jobs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(jobs));
        qputenv("PATH", c.path);
        QTemporaryDir pdf;
        const CDriverRun run = RunSaveStore(
            QStringList{kSevenMailStore, QStringLiteral("/"), pdf.path(), QStringLiteral("--type"), QStringLiteral("pdf"),
                        QStringLiteral("--list-taken"), QStringLiteral("--list-pdf-work")}
                + c.options,
            QString(), {},
            {QStringLiteral("STAGE=") + QLatin1String(c.stage), QStringLiteral("STAGE_ITEM=") + held,
             QStringLiteral("STAGE_MARK=") + mark, QStringLiteral("STAGE_JOBS=") + jobs,
             QStringLiteral("STAGE_PIPE=") + pipe,
             QStringLiteral("REAL_PRINTER=") + GetPrintProgramPath(),
             QStringLiteral("REAL_GS=") + realGs});
        qputenv("PATH", m_path);
        const std::string report = run.report.toStdString();
        EXPECT_EQ(run.exitCode, 1) << report;
        EXPECT_TRUE(run.report.startsWith(QStringLiteral("Saving was cancelled.\n"))) << report;
        EXPECT_TRUE(run.report.endsWith(kNoWorkLeft)) << report;
        const QRegularExpressionMatch taken = kTaken.match(run.report);
        const QRegularExpressionMatch saved = kSaved.match(run.report);
        ASSERT_TRUE(taken.hasMatch() && saved.hasMatch()) << report;

        QList<int> listed;
        for (QRegularExpressionMatchIterator it = kListed.globalMatch(run.report); it.hasNext();) {
            const QRegularExpressionMatch line = it.next();
            listed << line.captured(1).toInt();
            EXPECT_TRUE(line.captured(2).startsWith(QStringLiteral("Saving was cancelled while the item was being")))
                << line.captured(0).toStdString();
        }
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << report;
        if (QLatin1String(c.stage) != QLatin1String("placed")) {
            EXPECT_TRUE(listed.contains(kHeldItem)) << report;
        }
        QSet<int> accounted(listed.begin(), listed.end());
        int pdfs = 0;
        for (const QString& name : FilesFrom(pdf.path())) {
            EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf"))) << name.toStdString();
            const int number = QFileInfo(name).completeBaseName().toInt();
            EXPECT_FALSE(accounted.contains(number)) << name.toStdString() << " is listed or saved twice\n" << report;
            accounted.insert(number);
            ++pdfs;
        }
        EXPECT_EQ(saved.captured(1).toInt(), pdfs) << report;
        QSet<int> inHand;
        for (int number = 1; number <= taken.captured(1).toInt(); ++number)
            inHand.insert(number);
        EXPECT_EQ(accounted, inHand) << report;
        // Each PDF holds the subject of the EML of its name: the items said saved.
        const QStringList result = RunTool(QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral("-c"), QLatin1String(kPdfSubjectScript), eml.path(),
                                            pdf.path()}).split(QLatin1Char('\n'));
        EXPECT_EQ(result, QStringList{QString::number(pdfs)});
    }
}

// A cancel while the stand-in renders an item (kept running for a run, or
// started for the one item) or Ghostscript runs its pass ends the wait at
// once, not at their time limit: the item is not printed, for that reason,
// and none of its work files is left.
TEST_F(PdfPrintTest, ACancelEndsTheWaitsOnTheStandInAndGhostscript)
{
    QTemporaryDir tools;
    ASSERT_TRUE(QDir(tools.path()).mkpath(QStringLiteral("bin")));
    const QString started = tools.filePath(QStringLiteral("started"));
    const QString silentPrinter = WriteScript(tools.filePath(QStringLiteral("printhtml")), QStringLiteral(R"(#!/bin/sh
: > '%1'
exec sleep 60
)").arg(started));
    WriteScript(tools.filePath(QStringLiteral("bin/gs")), QStringLiteral(R"SH(#!/bin/sh
[ "$1" = --version ] && exec '%2' --version
: > '%1'
exec sleep 60
)SH").arg(started, QStandardPaths::findExecutable(QStringLiteral("gs"))));
    const QString document = WriteDocument(PlainMailMht(QStringLiteral("cancelled")));
    enum class Wait { StandIn, Ghostscript, StandInAlone };
    for (const Wait wait : {Wait::StandIn, Wait::Ghostscript, Wait::StandInAlone}) {
        SCOPED_TRACE(static_cast<int>(wait));
        const bool inGhostscript = wait == Wait::Ghostscript;
        DeleteFolderTree(GetPdfWorkFolder());
        g_strPdfOutputFile.clear();
        QFile::remove(started);
        if (inGhostscript)
            qputenv("PATH", QFile::encodeName(tools.filePath(QStringLiteral("bin"))) + ':' + m_path);
        else
            SetPrintProgramPath(silentPrinter);
        ASSERT_TRUE(PreparePdfOutput() && WritePdfArguments());
        CPdfArguments arguments;
        QString reason;
        ASSERT_TRUE(ReadPdfArguments(GetPdfArgsPath(), arguments, reason)) << reason.toStdString();
        // The user cancels once the slow step is under way.
        QElapsedTimer sinceCancel;
        const auto stopping = [&] {
            if (!sinceCancel.isValid() && QFileInfo::exists(started))
                sinceCancel.start();
            return sinceCancel.isValid();
        };
        CPdfPipeline pipeline(1);
        pipeline.SetStopPoll(stopping);
        CPdfItem item;
        item.target = m_out.filePath(QStringLiteral("1.pdf"));
        bool printed = false;
        if (wait == Wait::StandInAlone) {
            printed = PrintHtmlExternal(document, item.target, &reason, stopping);
        } else if (pipeline.Start(document, arguments, item, reason)) {
            CPdfItem finished;
            printed = pipeline.FinishOldest(finished, reason);
        }
        ASSERT_TRUE(sinceCancel.isValid());
        EXPECT_LT(sinceCancel.elapsed(), 1000);
        EXPECT_FALSE(printed);
        EXPECT_EQ(reason, kPrintCancelledText);
        EXPECT_TRUE(pipeline.IsEmpty());
        EXPECT_FALSE(QFile::exists(item.target));
        EXPECT_TRUE(WorkFiles().filter(QRegularExpression(QStringLiteral("\\.(job|pdf|tmp)$"))).isEmpty())
            << WorkFiles().join(' ').toStdString();
        qputenv("PATH", m_path);
        SetPrintProgramPath(QString());
    }
}

} // namespace
