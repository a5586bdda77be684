// "Save as PDF" on rows of a real store: each chosen message comes out as a
// PDF that poppler reads, through the conversion engine and the printing
// chain, with nothing of the way left behind; without Ghostscript only the
// information dialog shows.
#include "FindTestSupport.h"

#include "export/PdfOutput.h"
#include "platform/ItemGrid.h"
#include "platform/WorkFolders.h"
#include "platform/widgets/ItemGridView.h"
#include "ui/GhostscriptInfoDlg.h"
#include "ui/PellurnListView.h"
#include "ui/SavingWizard.h"

#include <QDirIterator>
#include <QItemSelectionModel>
#include <QProcess>

namespace {

constexpr int kSaveAsPdf = 32889;
constexpr int kPdfSaveType = 12;

QStringList FilesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// What a poppler tool prints for a file; empty when it fails.
QString Poppler(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class SavePdfTest : public FrameWithStores
{
protected:
    void SetUp() override
    {
        FrameWithStores::SetUp();
        m_path = qgetenv("PATH");
        DeleteFolderTree(GetPdfWorkFolder());
        m_frame->m_runSavingWizard = [this](CSavingWizard& wizard) {
            wizard.m_nSaveType = kPdfSaveType;
            wizard.m_strSaveFolder = m_dest.path();
            ++m_wizards;
            return true;
        };
        m_frame->GetListView()->m_runGhostscriptInfo = [this](QDialog& dialog) {
            m_infoDialogs << dialog.metaObject()->className();
        };
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        FrameWithStores::TearDown();
    }

    // Personal of enron.pst listed, those rows selected; their subjects
    // (none when the folder could not be listed).
    QStringList SelectPersonalRows(const QList<int>& rows)
    {
        if (!OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal"))
            return {};
        CPellurnListView* list = m_frame->GetListView();
        CItemGridView* view = list->GetGridView();
        if (list->GetItemGrid().GetRowCount() != 47u)
            return {};
        view->selectionModel()->clearSelection();
        QStringList subjects;
        for (int row : rows) {
            const QModelIndex index = view->model()->index(row, 0);
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const CItemGridRow* shown = list->GetItemGrid().GetRow(size_t(view->GridRowOf(index)));
            if (!shown)
                return {};
            subjects << shown->GetText(kColSubject);
        }
        return subjects;
    }

    QByteArray m_path;
    QTemporaryDir m_dest;
    int m_wizards = 0;
    QStringList m_infoDialogs;
};

TEST_F(SavePdfTest, SaveAsPdfPrintsEachSelectedRowToItsOwnPdf)
{
    const QStringList subjects = SelectPersonalRows({2, 5, 11});
    ASSERT_EQ(subjects.size(), 3);
    m_boxes.m_texts.clear();
    m_frame->GetListView()->OnCommand(kSaveAsPdf);

    EXPECT_EQ(m_wizards, 1);
    EXPECT_TRUE(m_infoDialogs.isEmpty());
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_TRUE(m_boxes.m_texts[0].startsWith("3 item(s) saved to ")) << qPrintable(m_boxes.m_texts[0]);
    // Three PDFs and nothing else: no MHT of the way, no temporary file.
    const QStringList files = FilesBelow(m_dest.path());
    ASSERT_EQ(files.size(), 3) << qPrintable(files.join('\n'));
    QStringList texts;
    for (const QString& file : files) {
        EXPECT_TRUE(file.endsWith(".pdf")) << qPrintable(file);
        EXPECT_FALSE(Poppler("pdfinfo", {file}).isEmpty()) << qPrintable(file);
        texts << Poppler("pdftotext", {file, "-"}).simplified();
    }
    for (const QString& subject : subjects) {
        ASSERT_FALSE(subject.isEmpty());
        EXPECT_EQ(texts.filter(subject.simplified()).size(), 1) << qPrintable(subject);
    }
}

TEST_F(SavePdfTest, WithoutGhostscriptOnlyTheInformationDialogShows)
{
    ASSERT_EQ(SelectPersonalRows({0}).size(), 1);
    QTemporaryDir noGhostscript;
    qputenv("PATH", QFile::encodeName(noGhostscript.path()));
    m_boxes.m_texts.clear();
    m_frame->GetListView()->OnCommand(kSaveAsPdf);
    EXPECT_EQ(m_infoDialogs, QStringList{"CGhostscriptInfoDlg"});
    EXPECT_EQ(m_wizards, 0);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << qPrintable(m_boxes.m_texts.join('\n'));
    EXPECT_TRUE(FilesBelow(m_dest.path()).isEmpty());
}

} // namespace
