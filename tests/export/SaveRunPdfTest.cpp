// The save run's PDF output: an item's EML through our engine's MHT and the
// printing chain to a PDF that poppler reads, no MHT left, no file replaced,
// and every failure reported for the item.
#include "EngineTestItem.h"
#include "EngineTestSupport.h"
#include "PdfTestMail.h"

#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "export/SaveRun.h"
#include "platform/MessageBoxService.h"
#include "platform/WorkFolders.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Assigned to the store's m_nConvertCode in SetUp, so every test here runs the store with this
// code.
constexpr int kPdfCode = 2001;

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one; the tests only compare against non-empty contents.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper: a failed open still fails the test,
// but the caller goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class SaveRunPdfTest : public ::testing::Test
{
protected:
    // Ghostscript must be on PATH and the print program path reset to empty before
    // CheckPdfPrinter, so the check looks for the printer anew in each test.
    void SetUp() override
    {
        ExportTestApp();
        // PATH is saved for TearDown because one failure case points it at an empty folder to hide
        // Ghostscript.
        m_path = qgetenv("PATH");
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            << "Ghostscript (package ghostscript) must be installed";
        // The PDF work folder is emptied so that WorkFiles sees only what this test leaves behind.
        DeleteFolderTree(GetPdfWorkFolder());
        g_strPdfOutputFile.clear();
        SetPrintProgramPath(QString());
        ASSERT_TRUE(CheckPdfPrinter()) << qPrintable(GetPrintProgramPath());
        m_folder = m_out.path() + "/Inbox/";
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // The output folder ends in '/' and the subfolder is "Inbox/", so outputs land in
        // m_folder.
        m_store.m_saveOptions.m_strOutputFolder = m_out.path() + '/';
        m_store.m_strOutputSubFolder = QStringLiteral("Inbox/");
        m_store.m_nConvertCode = kPdfCode;
        // The count 7 names the outputs "7.pdf", "7(1).pdf", and together with the subject gives
        // each report its "Item 7: Printed item" prefix.
        m_store.m_nSavedCount = 7;
        m_store.m_itemInfo.m_strSubject = QStringLiteral("Printed item");
        m_store.m_pMessageWriter = &m_run;
    }
    void TearDown() override
    {
        // Closes the engine link that EngineMhtBecomesAPdfAndTheMhtGoes starts, then detaches the
        // writer, since m_run is destroyed before m_store.
        m_store.m_engineLink.Close();
        m_store.m_pMessageWriter = nullptr;
        qputenv("PATH", m_path);
        SetPrintProgramPath(QString());
    }

    // The item as the store hands it to the engine: its EML, info text and dump.
    QString WriteItem()
    {
        // The info text and the dump go to the program temp folder under fixed names, and the EML
        // goes to the test's own input folder. Each call rewrites all three, so a second SaveItem
        // gets a fresh item.
        const QString temp = GetProgramTempFolder();
        WriteAll(temp + "11comtextjj.t", TestInfoText());
        WriteAll(temp + kPropertyDumpName, TestDump());
        const QString eml = m_in.filePath("item.eml");
        WriteAll(eml, kTestEml);
        return eml;
    }
    // (item, reason) of every item reported, and whether the run was stopped.
    QStringList Reports(bool* stopped = nullptr) const
    {
        QStringList items;
        // Only string reports that parse are kept. "Saving stopped" is not an item: it sets
        // *stopped and is left out, so a stopped run still shows its single item report.
        for (const CRecordedReport& report : m_window.m_reports) {
            EngineStringsReport strings;
            if (report.kind != ENGINE_REPORT_STRINGS || !ParseStringsReport(report.bytes, strings))
                continue;
            if (strings.first == "Saving stopped") {
                if (stopped)
                    *stopped = true;
                continue;
            }
            items << strings.first + " | " + strings.second;
        }
        return items;
    }
    QStringList OutputFiles() const
    {
        // Hidden and system files are listed too, so a stray work file in the destination fails
        // the emptiness checks.
        return QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList WorkFiles() const
    {
        return QDir(GetPdfWorkFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // pdftotext with "-" writes the text to standard output, which RunReader returns.
    QString PdfText(const QString& name) { return QString::fromUtf8(RunReader("pdftotext", {m_folder + name, "-"})); }

    QByteArray m_path;
    QTemporaryDir m_in;
    QTemporaryDir m_out;
    QString m_folder;
    CReportRecorder m_window;
    // m_run holds m_store and is declared after it, so it is constructed after it.
    COstStore m_store{QString{}};
    CSaveRun m_run{m_store};
};

TEST_F(SaveRunPdfTest, EngineMhtBecomesAPdfAndTheMhtGoes)
{
    ASSERT_TRUE(m_store.m_engineLink.Start(m_out.path() + '/', QString(), QString(), QString(), nullptr, 0))
        << qPrintable(m_store.m_engineLink.GetLastError());
    // The page shows the subject the store holds, markup as text.
    m_store.m_itemInfo.m_strSubject = QStringLiteral("<b>x</b> Grüße €");
    const QString eml = WriteItem();
    ASSERT_TRUE(m_store.SaveItem(eml)) << qPrintable(Reports().join('\n'));
    // The same number again: a new name, the first PDF untouched.
    const QByteArray first = ReadAll(m_folder + "7.pdf");
    ASSERT_TRUE(m_store.SaveItem(WriteItem())) << qPrintable(Reports().join('\n'));

    EXPECT_EQ(OutputFiles(), (QStringList{"7(1).pdf", "7.pdf"}));
    EXPECT_EQ(ReadAll(m_folder + "7.pdf"), first);
    for (const char* name : {"7.pdf", "7(1).pdf"}) {
        bool ok = false;
        RunReader("pdfinfo", {m_folder + name}, &ok);
        EXPECT_TRUE(ok) << name;
        const QString text = PdfText(name);
        EXPECT_TRUE(text.contains(QStringLiteral("<b>x</b> Grüße €"))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("Hallo Wörld"))) << qPrintable(text);
    }
    EXPECT_TRUE(Reports().isEmpty()) << qPrintable(Reports().join('\n'));
    // Only the printer's config and pdfwrite.txt remain in the work folder, with no MHT or PDF
    // left there.
    EXPECT_EQ(WorkFiles(), (QStringList{"cfg", "pdfwrite.txt"}));
}

// The destination can gain a file of the PDF's name while the item prints:
// the PDF then takes the next number, and a link there is never followed.
TEST_F(SaveRunPdfTest, APdfNeverReplacesOrWritesThroughWhatIsThere)
{
    // PrintPdf is called directly with a ready MHT, so the engine link is never started in this
    // test.
    const QString mht = m_in.filePath("item.mht");
    WriteAll(mht, PlainMailMht("race"));
    WriteAll(m_folder + "7.pdf", "mine");
    // 8.pdf is a dangling link to elsewhere.pdf. Writing through it would create elsewhere.pdf,
    // which the test checks is still absent.
    ASSERT_TRUE(QFile::link(m_out.filePath("elsewhere.pdf"), m_folder + "8.pdf"));

    EXPECT_TRUE(m_run.PrintPdf(m_store, mht, m_folder + "7.pdf")) << qPrintable(Reports().join('\n'));
    EXPECT_TRUE(m_run.PrintPdf(m_store, mht, m_folder + "8.pdf")) << qPrintable(Reports().join('\n'));

    EXPECT_EQ(OutputFiles(), (QStringList{"7(1).pdf", "7.pdf", "8(1).pdf", "8.pdf"}));
    EXPECT_EQ(ReadAll(m_folder + "7.pdf"), "mine");
    EXPECT_FALSE(QFile::exists(m_out.filePath("elsewhere.pdf")));
    EXPECT_TRUE(PdfText("7(1).pdf").contains("race"));
    EXPECT_TRUE(PdfText("8(1).pdf").contains("race"));
}

TEST_F(SaveRunPdfTest, EachFailureIsReportedForTheItemAndLeavesNothing)
{
    QTemporaryDir gone;
    QTemporaryDir noGhostscript;
    const struct
    {
        const char* name;
        std::function<void()> breakIt;
        const char* reasonHas;
        bool stopsRun;
        QStringList boxes;
    } cases[] = {
        // Recorded once, gone since: the chain warns once and the run ends,
        // since no later item could be printed either. Without the printing
        // program no item can be printed however Ghostscript is found.
        {"printing program missing", [&] { SetPrintProgramPath(gone.filePath("printhtml")); },
         "PDF output cannot be prepared: the printing program is missing", true, {}},
        {"Ghostscript gone",
         [&] {
             // The output is prepared first, then its config is overwritten so that GsPath names a
             // file that does not exist, and PATH is pointed at an empty folder so no fallback
             // search finds gs either.
             ASSERT_TRUE(PreparePdfOutput());
             WriteAll(GetPdfConfigPath(), "[Brenwy_PS_Printer]\r\nGsPath=" + QFile::encodeName(gone.filePath("gs"))
                                              + "\r\nGsLib=\r\n");
             qputenv("PATH", QFile::encodeName(noGhostscript.path()));
         },
         "Ghostscript is missing", true, {kPrinterNotInstalledText}},
        {"destination gone", [&] { ASSERT_TRUE(QDir(m_folder).removeRecursively()); },
         "Unable to create a file in the destination folder", false, {}},
    };
    const QString mht = m_in.filePath("item.mht");
    WriteAll(mht, PlainMailMht("failing"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case undoes the last one's damage: PATH, the print program path, the work folder
        // and the deleted destination are all restored before breakIt.
        qputenv("PATH", m_path);
        SetPrintProgramPath(QString());
        DeleteFolderTree(GetPdfWorkFolder());
        QDir().mkpath(m_folder);
        m_window.m_reports.clear();
        c.breakIt();
        // The recorder is created per case, so boxes.m_texts holds only this case's boxes; only
        // the Ghostscript case expects the printer-not-installed text.
        CRecordingMessageBoxService boxes;
        bool stopped = false;
        EXPECT_FALSE(m_run.PrintPdf(m_store, mht, m_folder + "7.pdf"));
        const QStringList reports = Reports(&stopped);
        ASSERT_EQ(reports.size(), 1) << qPrintable(reports.join('\n'));
        EXPECT_TRUE(reports[0].startsWith("Item 7: Printed item | ")) << qPrintable(reports[0]);
        EXPECT_TRUE(reports[0].contains(c.reasonHas)) << qPrintable(reports[0]);
        EXPECT_EQ(stopped, c.stopsRun);
        EXPECT_EQ(boxes.m_texts, c.boxes);
        EXPECT_TRUE(OutputFiles().isEmpty()) << qPrintable(OutputFiles().join(' '));
        EXPECT_TRUE(WorkFiles().filter(".pdf").isEmpty()) << qPrintable(WorkFiles().join(' '));
        // The cases that stop the run set m_bSaveStopped, so it is cleared and the next case
        // starts with a run that is not stopped.
        m_store.m_bSaveStopped = false;
    }
}

} // namespace
