// The analysis reports of the Find dialog and the item list's HTML report:
// counts against the store's own count and an independent reader, the chart
// beside the table, Stop, and the report file read back by Python's parser.
#include "FindTestSupport.h"
#include "HtmlTableReader.h"
#include "../platform/QtPrinters.h"

#include "StoreBuilder.h"
#include "TestMessage.h"

#include "platform/ItemGrid.h"
#include "store/OstStore.h"
#include "ui/AnalyseDlg.h"
#include "ui/ListReport.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"

#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/ItemGridView.h"

#include <QPointer>
#include <QBarSeries>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLegendMarker>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <sys/stat.h>

namespace {

// A report's groups as two parallel lists, where names[i] goes with counts[i]. The defaulted ==
// compares both lists element by element, so the same groups in another order compare unequal,
// which is how the tests check the sort order as well as the counts.
struct Groups
{
    QStringList names;
    // One count per name, at the same index.
    QList<int> counts;
    bool operator==(const Groups&) const = default;
};

// Google Test's printer hook for Groups in failure messages. It prints the group total and then at
// most the first 12 name=count pairs, so a 200-group table stays readable. Counts are indexed by
// the names' index, so counts must be at least as long as names.
void PrintTo(const Groups& groups, std::ostream* os)
{
    *os << groups.names.size() << " groups";
    // For example, 200 groups print as "200 groups" followed by 12 pairs.
    for (qsizetype i = 0; i < qMin<qsizetype>(groups.names.size(), 12); ++i)
        *os << " [" << groups.names[i].toStdString() << "=" << groups.counts[i] << "]";
}

// Reads the page's table back row by row, with column 0 as the group name and column 1 as its
// count. A count text that is not a number becomes 0 through toInt.
Groups TableGroups(CAnalyseDlg& page)
{
    Groups groups;
    CItemGrid& table = page.GetTable();
    for (size_t i = 0; i < table.GetRowCount(); ++i) {
        groups.names << table.GetRow(i)->GetText(0);
        groups.counts << table.GetRow(i)->GetText(1).toInt();
    }
    return groups;
}

// Gathers the bar sets of every bar series of the page's chart, in series order. Series of any
// other type are skipped.
QList<QBarSet*> ChartSets(CAnalyseDlg& page)
{
    QList<QBarSet*> sets;
    for (QAbstractSeries* series : page.GetChart()->series())
        if (auto* bars = qobject_cast<QBarSeries*>(series))
            sets << bars->barSets();
    return sets;
}

// Chart labels are compared as rendered text. An escaped name such as "a&lt;b&gt;" reads back as
// "a<b>", so it equals the store's raw group name.
QString PlainText(const QString& richText)
{
    return QTextDocumentFragment::fromHtml(richText).toPlainText();
}

class ReportTest : public FrameWithStores
{
protected:
    // The store's own count of the checked folders, sorted as the page sorts.
    Groups EngineGroups(CFindMessageDlg& dialog, int kind)
    {
        // With a report kind set, LoadFolderMessages fills m_groupNames and m_groupCounts of this
        // criteria for that kind.
        CFindCriteria criteria;
        criteria.m_nReportKind = kind;
        // The loaded rows go to this throwaway grid, not to a grid a view shows.
        CItemGrid scratch;
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        std::function<void(HTREEITEM, const QStringList&)> walk;
        CTreeCtrl& main = MainTree();
        // The dialog's tree copies the main tree item for item, in pre-order.
        QList<HTREEITEM> mainItems, dialogItems;
        // Appends the children of parent depth-first, each child followed by its whole subtree.
        // This is the same order for both trees, so equal indexes pair the same folder.
        std::function<void(const CTreeCtrl&, HTREEITEM, QList<HTREEITEM>&)> collect =
            [&](const CTreeCtrl& t, HTREEITEM parent, QList<HTREEITEM>& out) {
                for (HTREEITEM c = t.GetChildItem(parent); c; c = t.GetNextSiblingItem(c)) {
                    out << c;
                    collect(t, c, out);
                }
            };
        collect(main, TVI_ROOT, mainItems);
        collect(tree, TVI_ROOT, dialogItems);
        // Stops at the shorter list, so an extra item on either side is never indexed.
        for (qsizetype i = 0; i < dialogItems.size() && i < mainItems.size(); ++i) {
            // Only folders ticked in the dialog's tree are counted, as the page counts them.
            if (!tree.GetCheck(dialogItems[i]))
                continue;
            // The store is looked up by the main tree's item. An item without a store adds
            // nothing.
            if (COstStore* store = m_frame->FindFolderStore(mainItems[i])) {
                // The store's grid pointer is saved before the load and put back after it,
                // whatever the load set it to. Search mode is reset to 0, so the frame's list
                // keeps working as before.
                CItemGrid* own = store->m_pItemGrid;
                store->LoadFolderMessages(mainItems[i], &scratch, 0, 1, &criteria);
                store->m_pItemGrid = own;
                store->m_bSearchMode = 0;
            }
        }
        // Names and counts are sorted together, largest count first, so the result can be compared
        // to the table row for row.
        SortCountsDescending(criteria.m_groupCounts, criteria.m_groupNames);
        Groups groups;
        for (size_t i = 0; i < criteria.m_groupNames.GetCount(); ++i) {
            groups.names << criteria.m_groupNames.GetAt(i);
            groups.counts << criteria.m_groupCounts.GetAt(i);
        }
        return groups;
    }
    // Ticks each top-level item of the dialog's tree through ClickCheck, the way a user's click
    // would.
    void TickAll(CFindMessageDlg& dialog)
    {
        for (HTREEITEM root = dialog.GetTreeCtrl().GetRootItem(); root;
             root = dialog.GetTreeCtrl().GetNextSiblingItem(root))
            ClickCheck(dialog, root, true);
    }
    // Selects the folder as the folder tree would and flushes events so the list view is filled
    // before the caller reads its grid. Returns the folder's text.
    QString ListFolder(HTREEITEM folder)
    {
        m_frame->OnFolderSelected(WPARAM(folder), 0);
        FlushEvents();
        return MainTree().GetItemText(folder);
    }
    // Runs the list's report command into folder; the path the program opened.
    QString Report(const QString& folder)
    {
        // Collects the URLs the program asks to open while it lives.
        CUrlCatcher opened;
        // Replaces the folder dialog with the given folder, so no dialog shows.
        m_frame->GetListView()->m_runReportFolderChooser = [folder] { return folder; };
        m_frame->GetListView()->OnCommand(ID_LIST_HTML_REPORT);
        // Exactly one opened URL gives its local path. None, or more than one, gives an empty
        // string, which is what the failed-write case expects.
        return opened.m_urls.size() == 1 ? opened.m_urls[0].toLocalFile() : QString();
    }
};

// Returns an empty array when the file cannot be opened, the same as for an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// SortCountsDescending reorders counts and names together, largest first, and keeps ties in their
// original order.
TEST(SortCountsDescending, LargestFirstEqualCountsKeepTheirOrder)
{
    CFrameworkList<int32_t> counts;
    CStringList names;
    // Ties are deliberate. The three 7s at indexes 1, 4 and 9 must come out as g1, g4, g9, and the
    // 3s at 0, 2 and 7 as g0, g2, g7.
    const int values[] = {3, 7, 3, 1, 7, 9, 0, 3, 2, 7, 5};
    for (size_t i = 0; i < std::size(values); ++i) {
        counts.AddTail(values[i]);
        names.AddTail(QString("g%1").arg(i));
    }
    counts.AddTail(-1);  // compared unsigned: the largest of all
    names.AddTail("huge");
    SortCountsDescending(counts, names);
    QStringList order;
    for (const QString& name : names)
        order << name;
    EXPECT_EQ(order, QStringList({"huge", "g5", "g1", "g4", "g9", "g10", "g0", "g2", "g7", "g8", "g3", "g6"}));
    // Two empty lists: the call returns and leaves them empty.
    CFrameworkList<int32_t> none;
    CStringList noNames;
    SortCountsDescending(none, noNames);
    EXPECT_TRUE(noNames.IsEmpty());
}

// The interaction command opens Find on the analysis page with Find's own controls hidden. Analyse
// with nothing ticked only gives a message. With all folders ticked, the table equals the engine's
// count and the chart shows its first ten rows. A second run builds a new chart.
TEST_F(ReportTest, InteractionReportTableChartAndSecondRunOnEnron)
{
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/enron.pst")));
    ASSERT_TRUE(RunFind(
        [&](CFindMessageDlg& dialog) {
            CAnalyseDlg* page = dialog.GetAnalysePage();
            ASSERT_TRUE(page);
            EXPECT_TRUE(page->isVisible());
            EXPECT_FALSE(dialog.m_btnFindNow->isVisible());
            EXPECT_FALSE(dialog.m_editFrom->isVisible());
            EXPECT_FALSE(dialog.GetResultView()->isVisible());
            // Nothing is ticked yet, so only the message box appears and the table stays empty.
            page->GetAnalyseButton()->click();
            EXPECT_EQ(LastBox(), "Please check the items in folder tree to analyse.");
            EXPECT_EQ(page->GetTable().GetRowCount(), 0u);

            TickAll(dialog);
            page->GetAnalyseButton()->click();
            // When the run ends, the button's text returns to "Analyse".
            EXPECT_TRUE(LastBox().startsWith("Search finished, ")) << LastBox().toStdString();
            EXPECT_EQ(page->GetAnalyseButton()->text(), "Analyse");
            const Groups shown = TableGroups(*page);
            // The table must equal the engine's own count with report kind 4.
            EXPECT_EQ(shown, EngineGroups(dialog, 4));
            // More than ten groups, so the chart's ten-set limit is exercised.
            ASSERT_GT(shown.names.size(), 10);
            EXPECT_EQ(page->GetChart()->title(), "Interaction between users");
            QList<QBarSet*> sets = ChartSets(*page);
            ASSERT_EQ(sets.size(), 10);
            const QList<QLegendMarker*> markers = page->GetChart()->legend()->markers();
            ASSERT_EQ(markers.size(), 10);
            // Bar set i, legend marker i and table row i agree on the name. Each set holds one
            // value, the count.
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(PlainText(sets[i]->label()), shown.names[i]);
                EXPECT_EQ(PlainText(markers[i]->label()), shown.names[i]);
                EXPECT_EQ(int(sets[i]->at(0)), shown.counts[i]);
            }
            QStringList axisTitles;
            for (QAbstractAxis* axis : page->GetChart()->axes())
                axisTitles << axis->titleText();
            EXPECT_TRUE(axisTitles.contains("Counts"));

            // A new chart, not the old one refilled: the old one is gone (its
            // address may come back for the new one) or is another object.
            const QPointer<QChart> first = page->GetChart();
            page->GetAnalyseButton()->click();
            EXPECT_TRUE(first.isNull() || page->GetChart() != first.data());
            EXPECT_EQ(ChartSets(*page).size(), 10);
            // Exactly one series after the second run, so the old series was not kept beside the
            // new one.
            EXPECT_EQ(page->GetChart()->series().size(), 1);
            // The second run gives the same table as the first.
            EXPECT_EQ(TableGroups(*page), shown);
        },
        ID_REPORT_INTERACTION));
    // Closing the dialog resets the frame's report kind to 0.
    EXPECT_EQ(m_frame->m_nReportKind, 0);
}

// Group names are store data: a sender with "<address>" reaches the legend
// as text.
TEST_F(ReportTest, SenderWithAnAddressKeepsItInTheLegend)
{
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/enron.pst")));
    ASSERT_TRUE(RunFind(
        [&](CFindMessageDlg& dialog) {
            TickAll(dialog);
            dialog.GetAnalysePage()->GetAnalyseButton()->click();
            const Groups shown = TableGroups(*dialog.GetAnalysePage());
            // The name with its angle-bracket part appears verbatim in the table.
            EXPECT_TRUE(shown.names.contains("mailbox - ftenergy1<ftenergy1@ftenergy.com>"));
            // Every bar label, read as HTML, is a table name, so the bracket part was not taken
            // for a tag.
            for (QBarSet* set : ChartSets(*dialog.GetAnalysePage()))
                EXPECT_TRUE(shown.names.contains(PlainText(set->label()))) << set->label().toStdString();
        },
        ID_REPORT_BY_SENDER));
}

TEST_F(ReportTest, ItemTypesOfACalendarAndGroupsOfTwoHundredRecipients)
{
    const HTREEITEM ost = Open(FixturePath("pst-extractor-npm/mtnman1965@outlook.com.ost"));
    ASSERT_TRUE(ost);
    ASSERT_TRUE(RunFind(
        [&](CFindMessageDlg& dialog) {
            // Only the Calendar folder is ticked.
            const HTREEITEM calendar = FindItem(dialog.GetTreeCtrl(), TVI_ROOT, "Calendar");
            ASSERT_TRUE(calendar);
            ClickCheck(dialog, calendar, true);
            dialog.GetAnalysePage()->GetAnalyseButton()->click();
            const Groups shown = TableGroups(*dialog.GetAnalysePage());
            // 170 live appointments and 4 deleted ones the raw search finds.
            EXPECT_EQ(shown, (Groups{{"IPM.Appointment"}, {174}}));
        },
        ID_REPORT_ITEM_TYPES));
    ASSERT_TRUE(Open(FixturePath("ruby-msg/200 recipients.pst")));
    ASSERT_TRUE(RunFind(
        [&](CFindMessageDlg& dialog) {
            // The main tree's second top-level item is the store opened second, "200
            // recipients.pst". Its text locates the matching item in the dialog's tree.
            const HTREEITEM root = FindItem(dialog.GetTreeCtrl(), TVI_ROOT, MainTree().GetItemText(
                MainTree().GetNextSiblingItem(MainTree().GetRootItem())));
            ASSERT_TRUE(root);
            ClickCheck(dialog, root, true);
            dialog.GetAnalysePage()->GetAnalyseButton()->click();
            // The interaction table of this store holds 200 rows.
            EXPECT_EQ(dialog.GetAnalysePage()->GetTable().GetRowCount(), 200u);
        },
        ID_REPORT_INTERACTION));
}

// The end box of every report tells the unread messages as Find's does
// (the Inbox's four unread are copies only the raw search finds).
TEST_F(ReportTest, EveryReportTellsTheUnreadMessagesAsFindDoes)
{
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/mtnman1965@outlook.com.ost")));
    // Find and each of the four reports must end with this same box.
    const QString expected = "Search finished, 10 message(s) found, 4 unread.";
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        ClickCheck(dialog, FindItem(dialog.GetTreeCtrl(), TVI_ROOT, "Inbox"), true);
        // The Find run also has an after-date filter of 1990-01-01, and the expected text does not
        // change.
        dialog.m_checkAfter->setChecked(true);
        dialog.m_dateAfter->setDate(QDate(1990, 1, 1));
        dialog.m_btnFindNow->click();
        EXPECT_EQ(LastBox(), expected);
    }));
    // Each report command opens its own Find dialog over the same single folder.
    for (int command : {ID_REPORT_ITEM_TYPES, ID_REPORT_BY_DATE, ID_REPORT_BY_SENDER, ID_REPORT_INTERACTION}) {
        // Cleared so that LastBox is this run's box, not the previous report's.
        m_boxes.m_texts.clear();
        ASSERT_TRUE(RunFind(
            [&](CFindMessageDlg& dialog) {
                ClickCheck(dialog, FindItem(dialog.GetTreeCtrl(), TVI_ROOT, "Inbox"), true);
                dialog.GetAnalysePage()->GetAnalyseButton()->click();
                EXPECT_EQ(LastBox(), expected) << command;
            },
            command));
    }
}

TEST_F(ReportTest, StopKeepsThePartialCounts)
{
    // Large enough that the analysis is still running when the timer's handler sees 1000 counted
    // messages.
    constexpr uint32_t kMessages = 100000;
    const QString big = m_dir->path() + "/big.pst";
    ASSERT_TRUE(BuildLargeFolderStore(CStoreBuilderOptions{}, kMessages).WriteToFile(big));
    ASSERT_TRUE(Open(big));
    ASSERT_TRUE(RunFind(
        [&](CFindMessageDlg& dialog) {
            TickAll(dialog);
            QPushButton* button = dialog.GetAnalysePage()->GetAnalyseButton();
            // The timer fires while click() is still running the analysis, so the analysis must
            // process events during its run.
            QTimer watch;
            bool stopped = false;
            // Sums the counts gathered so far. Once there are at least 1000, Stop is clicked once;
            // the stopped flag blocks a second click.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                int counted = 0;
                for (int32_t count : dialog.m_criteria.m_groupCounts)
                    counted += count;
                if (stopped || counted < 1000)
                    return;
                stopped = true;
                EXPECT_EQ(button->text(), "Stop");
                button->click();
            });
            watch.start(5);
            // Returns only when the analysis has ended, whether stopped or finished.
            button->click();
            EXPECT_TRUE(stopped);
            EXPECT_EQ(button->text(), "Analyse");
            const Groups shown = TableGroups(*dialog.GetAnalysePage());
            int total = 0;
            for (int count : shown.counts)
                total += count;
            // The partial counts stay in the table: at least what was counted before Stop, and
            // fewer than all messages.
            EXPECT_GE(total, 1000);
            EXPECT_LT(total, int(kMessages));
            EXPECT_EQ(shown.names.size(), 97);  // "sender n<...>" for n below 97
        },
        ID_REPORT_BY_SENDER));
    EXPECT_EQ(m_frame->m_nReportKind, 0);
}

TEST_F(ReportTest, ListReportOfEnronPersonalReadsBackWithAnIndependentParser)
{
    const HTREEITEM root = Open(FixturePath("pst-extractor-npm/enron.pst"));
    ASSERT_TRUE(root);
    const HTREEITEM personal = FindItem(MainTree(), root, "Personal");
    ASSERT_TRUE(personal);
    ListFolder(personal);
    const CItemGrid& grid = m_frame->GetListView()->GetItemGrid();
    // The Personal folder of this fixture lists 47 messages.
    ASSERT_EQ(grid.GetRowCount(), 47u);
    const QString folder = m_dir->path() + "/reports/";
    QDir().mkpath(folder);

    // The first report in an empty folder gets the plain name.
    const QString path = Report(folder);
    EXPECT_EQ(path, folder + "PellurnTarvikReport.html");
    // Only its owner reads it, as every other output.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits are set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray bytes = ReadAll(path);
    // The exact first bytes: a header row of seven TH cells, each line ending in CR LF, then the
    // first data row starting with number 1.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<TABLE BORDER=1>\r\n<TR>\r\n<TH>S.No</TH>\r\n<TH>Item Type</TH>\r\n"
                                 "<TH>Attachment</TH>\r\n<TH>From</TH>\r\n<TH>Subject</TH>\r\n<TH>Date/Time</TH>\r\n"
                                 "<TH>Stat</TH>\r\n</TR>\r\n<TR><TD>1</TD>\r\n"));
    EXPECT_TRUE(bytes.endsWith("</TR>\r\n</TABLE BORDER=1>\r\n"));
    // No doubled CR, so a CR LF was not written again as CR CR LF.
    EXPECT_FALSE(bytes.contains("\r\r"));

    // ReadHtmlTables parses each file path into its table rows. value(0) gives an empty list if
    // nothing came back, so the size check fails rather than crashing.
    const HtmlRows rows = ReadHtmlTables({path}).value(0);
    // One header row plus one row per grid row: 1 + 47.
    ASSERT_EQ(rows.size(), 48);
    EXPECT_EQ(rows[0], QStringList({"S.No", "Item Type", "Attachment", "From", "Subject", "Date/Time", "Stat"}));
    int withAttachments = 0;
    for (int i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 7);
        // The S.No column counts from 1, the same as the row index here.
        EXPECT_EQ(rows[i][0], QString::number(i));
        EXPECT_EQ(rows[i][1], "Email");
        withAttachments += rows[i][2] == "Yes";
        // Report row i is grid row i - 1, since row 0 of the report is the header.
        const CItemGridRow* row = grid.GetRow(size_t(i - 1));
        // An empty grid cell is written so that it reads back as a single non-breaking space.
        const QString nbsp(QChar(0xA0));
        // Report cells 3 to 6 pair with the grid's From, Subject, Date/Time and Status columns.
        for (const auto& [cell, column] : {std::pair{3, kColFrom}, {4, kColSubject}, {5, kColDateTime},
                                           {6, kColStatus}}) {
            const QString text = row->GetText(column);
            EXPECT_EQ(rows[i][cell], text.isEmpty() ? nbsp : text) << i << " " << cell;
        }
    }
    // Twenty of the 47 rows read "Yes" in the Attachment column.
    EXPECT_EQ(withAttachments, 20);
    // An existing report is not overwritten. The next name adds (0), and the one after that adds
    // (1).
    EXPECT_EQ(Report(folder), folder + "PellurnTarvikReport(0).html");

    // With no program to open it, the user is told where the file is.
    UrlOpener() = [](const QUrl&) { return false; };
    m_boxes.m_texts.clear();
    // The folder chooser is still the one Report set, so this third report lands in the same
    // folder.
    m_frame->GetListView()->OnCommand(ID_LIST_HTML_REPORT);
    // Resets the opener so that later tests open files as usual.
    UrlOpener() = nullptr;
    const QString third = folder + "PellurnTarvikReport(1).html";
    EXPECT_TRUE(QFileInfo::exists(third));
    EXPECT_EQ(m_boxes.m_texts,
              QStringList({"The report is saved as\n" + third + "\n\nNo application is associated by this file"}));
}

TEST_F(ReportTest, ListReportEscapesMarkupKeepsWideTextAndNeverWritesThroughALink)
{
    CTestMessage message;
    // A subject holding markup, an ampersand, a quote and wide characters.
    message.subject = QString::fromUtf8("<script>x</script> & 日本 \"q\"");
    message.senderName = "Ann";
    message.deliveryTime = FileTimeOfUtc(2012, 5, 6, 7, 8, 9);
    CTestMessage cyrillic;
    cyrillic.subject = QString::fromUtf8("Отчёт");
    cyrillic.senderName = QString::fromUtf8("Борис Пастернак");
    cyrillic.deliveryTime = FileTimeOfUtc(2012, 5, 7, 7, 8, 9);
    CTestMessage japanese;
    japanese.subject = QString::fromUtf8("会議");
    japanese.senderName = QString::fromUtf8("山田 太郎");
    japanese.deliveryTime = FileTimeOfUtc(2012, 5, 8, 7, 8, 9);
    const HTREEITEM root = Open(WriteInboxStore(m_dir->path() + "/markup.pst", {message, cyrillic, japanese}));
    ASSERT_TRUE(root);
    ListFolder(FindItem(MainTree(), root, "Inbox"));
    const CItemGrid& grid = m_frame->GetListView()->GetItemGrid();
    ASSERT_EQ(grid.GetRowCount(), 3u);

    const QString folder = m_dir->path() + "/out/";
    QDir().mkpath(folder);
    // A file named "elsewhere.txt" holding "kept", and a link at the report's default name that
    // points to it.
    const QString elsewhere = m_dir->path() + "/elsewhere.txt";
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("kept");
    target.close();
    ASSERT_TRUE(QFile::link(elsewhere, folder + "PellurnTarvikReport.html"));

    // The report skips the linked name and takes the (0) name, leaving the link's target
    // unchanged.
    const QString path = Report(folder);
    EXPECT_EQ(path, folder + "PellurnTarvikReport(0).html");
    EXPECT_EQ(ReadAll(elsewhere), "kept");
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<TABLE BORDER=1>\r\n"));
    // The raw bytes hold the escaped form, with the wide characters kept as UTF-8.
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("&lt;script&gt;x&lt;/script&gt; &amp; 日本 &quot;q&quot;").toUtf8()));
    const HtmlRows rows = ReadHtmlTables({path}).value(0);
    ASSERT_EQ(rows.size(), 4);
    // The parser reads back exactly the grid's From and Subject texts.
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].value(3), grid.GetRow(size_t(i - 1))->GetText(kColFrom)) << i;
        EXPECT_EQ(rows[i].value(4), grid.GetRow(size_t(i - 1))->GetText(kColSubject)) << i;
    }
    QStringList subjects;
    for (int i = 1; i < rows.size(); ++i)
        subjects << rows[i].value(4);
    EXPECT_TRUE(subjects.contains(message.subject));
    EXPECT_TRUE(subjects.contains(cyrillic.subject));
    EXPECT_TRUE(subjects.contains(japanese.subject));
    QStringList senders;
    for (int i = 1; i < rows.size(); ++i)
        senders << rows[i].value(3);
    EXPECT_TRUE(senders.contains(cyrillic.senderName)) << senders.join('|').toStdString();
    EXPECT_TRUE(senders.contains(japanese.senderName)) << senders.join('|').toStdString();

    // A folder that cannot take the file: the message names it, nothing stays.
    const QString missing = m_dir->path() + "/missing/";
    m_boxes.m_texts.clear();
    // The folder does not exist, so no file is opened and Report returns an empty string.
    EXPECT_EQ(Report(missing), QString());
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Unable to write the report file " + missing + "PellurnTarvikReport.html"}));
    // The failed write does not create the folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
}
