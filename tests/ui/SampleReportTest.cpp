// Every sample store (and every store of the folders in OST_EXTRA_SAMPLES)
// opened by the frame: the analysis counts of each folder add up to the
// messages counted, and each folder's HTML report holds one row per grid row
// with the grid's texts, as an independent parser reads it.
#include "FindTestSupport.h"
#include "HtmlTableReader.h"
#include "../platform/QtPrinters.h"

#include "platform/ItemGrid.h"
#include "store/OstStore.h"
#include "ui/PellurnListView.h"
#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Collects the store files to run: the fixture folder, then each colon-separated folder of
// OST_EXTRA_SAMPLES, searched recursively for .pst and .ost files. Paths are sorted within each
// folder, and folders keep their listed order.
std::vector<QString> SampleStores()
{
    QStringList folders{QString(OST_FIXTURES_DIR)};
    // SkipEmptyParts drops empty entries, so an unset variable or "a::b" adds no empty folder.
    for (const QString& extra : qEnvironmentVariable("OST_EXTRA_SAMPLES").split(':', Qt::SkipEmptyParts))
        folders << extra;
    std::vector<QString> stores;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {"*.pst", "*.ost"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext())
            found << QFileInfo(it.next()).absoluteFilePath();
        found.sort();
        for (const QString& path : found)
            stores.push_back(path);
    }
    return stores;
}

// One test instance per store path, given by GetParam().
class ReportsOverEverySample : public FrameWithStores, public ::testing::WithParamInterface<QString>
{
};

} // namespace

TEST_P(ReportsOverEverySample, CountsAddUpAndEachFolderReportReadsBack)
{
    const HTREEITEM root = Open(GetParam());
    // A store the frame will not open is skipped, not failed.
    if (!root || m_frame->m_openStores.isEmpty())
        GTEST_SKIP() << "refused as the program refuses it";
    COstStore* store = m_frame->m_openStores.last();
    QList<HTREEITEM> folders;
    // Only folders whose items are still valid in the main tree are checked.
    for (size_t i = 0; i < store->m_folders.m_treeItems.GetCount(); ++i)
        if (MainTree().IsValidItem(store->m_folders.m_treeItems.GetAt(i)))
            folders << store->m_folders.m_treeItems.GetAt(i);

    CItemGrid scratch;
    // Report kinds 1 to 3 are each counted over every folder.
    for (int kind = 1; kind <= 3; ++kind) {
        for (HTREEITEM folder : folders) {
            CFindCriteria criteria;
            criteria.m_nReportKind = kind;
            // Reset so that m_nFound counts this folder's load only.
            store->m_nFound = 0;
            // The grid pointer is saved and put back, and search mode is reset, so the frame's
            // list is unaffected by this count.
            CItemGrid* own = store->m_pItemGrid;
            store->LoadFolderMessages(folder, &scratch, 0, 1, &criteria);
            store->m_pItemGrid = own;
            store->m_bSearchMode = 0;
            int counted = 0;
            for (int32_t count : criteria.m_groupCounts)
                counted += count;
            // Every message found must land in exactly one group, so the group counts add up to
            // the found count.
            EXPECT_EQ(counted, store->m_nFound) << kind << " " << MainTree().GetItemText(folder).toStdString();
        }
    }

    QStringList files;
    QList<QList<QStringList>> expected;
    const CItemGrid& grid = m_frame->GetListView()->GetItemGrid();
    for (qsizetype f = 0; f < folders.size(); ++f) {
        m_frame->OnFolderSelected(WPARAM(folders[f]), 0);
        FlushEvents();
        // A folder with no rows gets no report.
        if (grid.GetRowCount() == 0)
            continue;
        // A separate folder per index, so each report takes the default name and the files are not
        // confused.
        const QString folder = m_dir->path() + QString("/report%1/").arg(f);
        QDir().mkpath(folder);
        CUrlCatcher opened;
        m_frame->GetListView()->m_runReportFolderChooser = [folder] { return folder; };
        m_frame->GetListView()->OnCommand(ID_LIST_HTML_REPORT);
        ASSERT_EQ(opened.m_urls.size(), 1);
        files << opened.m_urls[0].toLocalFile();
        QList<QStringList> rows;
        const QString nbsp(QChar(0xA0));
        for (size_t r = 0; r < grid.GetRowCount(); ++r) {
            QStringList texts;
            for (size_t column : {kColFrom, kColSubject, kColDateTime, kColStatus}) {
                // The report is text: a line feed in a subject is written as CR LF.
                QString text = grid.GetRow(r)->GetText(column);
                // An empty cell is expected as a single non-breaking space.
                texts << (text.isEmpty() ? nbsp : text.replace("\n", "\r\n"));
            }
            rows << texts;
        }
        expected << rows;
    }
    // All files are parsed in one call, and the results come back in file order.
    const QList<HtmlRows> read = ReadHtmlTables(files);
    for (qsizetype f = 0; f < files.size(); ++f) {
        const HtmlRows& rows = read.value(f);
        // One header row plus the folder's rows.
        ASSERT_EQ(rows.size(), expected[f].size() + 1) << files[f].toStdString();
        for (qsizetype r = 0; r < expected[f].size(); ++r) {
            const QStringList& cells = rows[r + 1];
            ASSERT_EQ(cells.size(), 7);
            EXPECT_EQ(cells[0], QString::number(r + 1));
            // Cells 3 to 6 must equal the four grid texts.
            EXPECT_EQ(cells.mid(3), expected[f][r]) << files[f].toStdString() << " row " << r;
        }
    }
}

// "store" in the names: the sample-store runs go with the store tests (ctest -R store).
INSTANTIATE_TEST_SUITE_P(store, ReportsOverEverySample, ::testing::ValuesIn(SampleStores()),
                         [](const testing::TestParamInfo<QString>& info) {
                             // Test names come from the path relative to the fixture folder. A
                             // path from an extra folder outside it becomes a relative path
                             // climbing out with "..".
                             std::string name = QDir(QString(OST_FIXTURES_DIR)).relativeFilePath(info.param)
                                                    .toStdString();
                             // Every character that is not a letter or a digit becomes '_'.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             // The index keeps names distinct when two paths map to the same text,
                             // such as "a-b.pst" and "a_b.pst".
                             return name + "_" + std::to_string(info.index);
                         });
