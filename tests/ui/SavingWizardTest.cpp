// The saving wizard offscreen: what each page refuses and records, the
// routes between the pages by the chosen save type, and the choices the
// finished wizard hands to the run.
#include "UiTestSupport.h"

#include "export/SaveFilter.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/widgets/EditListBox.h"
#include "ui/BrowseSaveFolder.h"
#include "ui/DateRangeDlg.h"
#include "ui/DlgImapSettings.h"
#include "ui/DlgSaving1.h"
#include "ui/DlgSaving2.h"
#include "ui/DlgSaving2_1.h"
#include "ui/DlgSaving3.h"
#include "ui/DlgSavingInMBOX.h"
#include "ui/DravoPropSheet.h"
#include "ui/FilterPages.h"
#include "ui/GhostscriptInfoDlg.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/OeFolderDlg.h"
#include "ui/SavingWizard.h"
#include "platform/widgets/TreeCtrlView.h"

#include <QDir>
#include <QFile>
#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class SavingWizardTest : public testing::Test
{
protected:
    // Swaps in a folder chooser that records each dialog title and returns whatever m_chosenFolder
    // holds at that moment. Browse sets that value before it clicks a button, so a test picks the
    // folder without any real dialog. The lambda captures this, so it must not outlive the
    // fixture; TearDown removes it.
    void SetUp() override
    {
        m_previousChooser = SetSaveFolderChooser([this](QWidget*, const QString& title) {
            m_chooserTitles << title;
            return m_chosenFolder;
        });
    }
    // Puts back the chooser that SetUp replaced, so tests that run later get whatever chooser was
    // installed before this suite.
    void TearDown() override { SetSaveFolderChooser(m_previousChooser); }

    // The wizard shown without a modal loop, on its first page.
    CSavingWizard& Open(int preselect = 0)
    {
        // Assigning to the unique_ptr destroys any wizard opened earlier in the same test, so each
        // Open starts from a fresh first page. The preselect value picks the output row as
        // PreselectionChoosesTheNamedRowOrNone shows: 5 gives EML, 21 gives Google Apps, and 0 or
        // 22 gives no selected row.
        m_wizard = std::make_unique<CSavingWizard>(nullptr, preselect);
        // The sheet is shown without a modal loop. FlushEvents lets its first page lay out and
        // activate before the test reads controls or focus.
        Sheet().show();
        FlushEvents();
        return *m_wizard;
    }
    CDravoPropSheet& Sheet() { return m_wizard->Sheet(); }
    // qobject_cast returns null when the page at this id is not of type Page, so a wrong id or
    // type shows up as a null page.
    template <class Page> Page* PageAt(int id) { return qobject_cast<Page*>(Sheet().page(id)); }
    CDlgSaving1* OutputPage() { return PageAt<CDlgSaving1>(0); }
    CDlgSaving2* FilterPage() { return PageAt<CDlgSaving2>(1); }

    // Selects the output row with this label (a caption row too).
    void ChooseRow(const QString& label)
    {
        // findItems with MatchExactly compares the text of column 0 on top-level rows. The ASSERT
        // demands exactly one match, so a renamed or doubled label fails here instead of choosing
        // some other row. Caption rows match too, which lets the refusal test try them.
        QTreeWidget* grid = OutputPage()->Grid();
        const QList<QTreeWidgetItem*> rows = grid->findItems(label, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << label.toStdString();
        grid->setCurrentItem(rows.first());
    }
    // Next as the user presses it; the boxes it showed.
    QStringList Next()
    {
        // The recording service lives only for this call, so the list it returns holds just the
        // boxes this one Next showed.
        CRecordingMessageBoxService boxes;
        // next() runs the current page's validation as the button would; FlushEvents then settles
        // the page switch before currentId is read.
        Sheet().next();
        FlushEvents();
        return boxes.m_texts;
    }
    // Validation of the current page as Finish runs it; the boxes shown.
    QStringList Finish(bool& accepted)
    {
        CRecordingMessageBoxService boxes;
        // Calls validatePage directly instead of pressing Finish, so the wizard is never accepted
        // or closed and the test can keep using it after a refusal.
        accepted = Sheet().currentPage()->validatePage();
        return boxes.m_texts;
    }
    // Looks for a label first, then a line edit, with this object name.
    QString Text(QWidget* page, const char* id)
    {
        if (auto* label = page->findChild<QLabel*>(QString::fromLatin1(id)))
            return label->text();
        if (auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(id)))
            return edit->text();
        // This marker is never an expected text, so a missing control fails every comparison,
        // including those that expect an empty string.
        return QStringLiteral("<no control>");
    }
    void Browse(QWidget* page, const char* buttonId, const QString& folder)
    {
        // An empty folder stands for Cancel in the chooser. The destination test shows that it
        // changes neither the field nor the saved folder.
        m_chosenFolder = folder;
        page->findChild<QAbstractButton*>(QString::fromLatin1(buttonId))->click();
    }

    // m_app takes m_lock, so m_lock must be declared first. Members are built in declaration
    // order.
    CInstanceLock m_lock{QStringLiteral("Global\\{saving wizard test}")};
    CMarrowbyApp m_app{m_lock};
    // m_wizard is declared after m_app, so it is destroyed before m_app, since members are
    // destroyed in reverse order.
    std::unique_ptr<CSavingWizard> m_wizard;
    SaveFolderChooser m_previousChooser;
    QString m_chosenFolder;
    QStringList m_chooserTitles;
};

// The file rows map to save types 1 to 5 and 11 and clear the IMAP fields. Every email-server row
// maps to type 6 and writes its own service name. Some of these rows have no server and port 0;
// Office 365, Gmail and Google Apps preset port 993, and AOL presets 143.
TEST_F(SavingWizardTest, OutputRowsWriteTheirTypeAndServicePreset)
{
    struct Case
    {
        const char* label;
        int saveType;
        const char* service;
        const char* server;
        int port;
    };
    const Case cases[] = {
        {"PST file ( MS Outlook )", 1, "", "", 0},
        {"DBX file ( Outlook Express ) - local mail store", 3, "", "", 0},
        {"MBOX file", 5, "", "", 0},
        {"MSG file", 2, "", "", 0},
        {"EML file", 4, "", "", 0},
        {"MHTML file", 11, "", "", 0},
        {"Office 365", 6, "Office 365", "outlook.office365.com", 993},
        {"GroupWise", 6, "GroupWise", "", 0},
        {"IBM Domino ( Lotus Domino )", 6, "IBM Domino ( Lotus Domino )", "", 0},
        {"Microsoft Exchange Server", 6, "Microsoft Exchange Server", "", 0},
        {"Gmail", 6, "Gmail", "imap.gmail.com", 993},
        {"Google Apps", 6, "Google Apps - Gmail", "imap.gmail.com", 993},
        {"AOL", 6, "AOL", "imap.aol.com", 143},
        {"Company IMAP Account", 6, "Company IMAP Account", "", 0},
    };
    Open();
    EXPECT_EQ(Sheet().windowTitle(), QStringLiteral("Select Output Type"));
    EXPECT_EQ(Text(OutputPage(), "1062"), QStringLiteral("Select the output type to save the recovered data."));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each choice follows one with a service preset, so a stale one would show.
        m_app.m_strImapService = QStringLiteral("Yahoo");
        m_app.m_strImapServer = QStringLiteral("imap.mail.yahoo.com");
        m_app.m_nImapPort = 993;
        // restart returns to page 0, so each case chooses its row on the output page and crosses
        // to page 1 once.
        Sheet().restart();
        ChooseRow(QString::fromLatin1(c.label));
        EXPECT_TRUE(Next().isEmpty());
        EXPECT_EQ(Sheet().currentId(), 1);
        EXPECT_EQ(m_app.m_nSaveType, c.saveType);
        EXPECT_EQ(m_app.m_strImapService, QString::fromLatin1(c.service));
        EXPECT_EQ(m_app.m_strImapServer, QString::fromLatin1(c.server));
        EXPECT_EQ(m_app.m_nImapPort, c.port);
        // Of these rows only the PST one sets the PST flags. Three places must agree: the page's
        // m_bSaveToPst, the application's int copy, and the sheet's m_bOutlookTarget.
        const bool pst = c.saveType == 1;
        EXPECT_EQ(OutputPage()->m_bSaveToPst, pst);
        EXPECT_EQ(m_app.m_bSaveToPst, pst ? 1 : 0);
        EXPECT_EQ(Sheet().m_bOutlookTarget, pst);
    }
}

TEST_F(SavingWizardTest, OutputPageRefusesNoRowACaptionRowAndPdfWithoutGhostscript)
{
    Open();
    EXPECT_EQ(Next(), QStringList{QStringLiteral("Please select save type.")});
    ChooseRow(QStringLiteral("Email Servers"));
    // A caption row is refused with the same box as no row at all. Neither moves the wizard or
    // records a type.
    EXPECT_EQ(Next(), QStringList{QStringLiteral("Please select save type.")});
    EXPECT_EQ(Sheet().currentId(), 0);
    EXPECT_EQ(m_app.m_nSaveType, 0);

    QTemporaryDir noPrograms;
    const QByteArray path = qgetenv("PATH");
    // With PATH pointing at an empty temporary folder, no program can be found by a PATH lookup.
    // The PDF row then takes its Ghostscript branch.
    qputenv("PATH", noPrograms.path().toLocal8Bit());
    bool infoShown = false;
    // A zero-delay timer fires only once a nested event loop runs, which here is the info dialog's
    // modal loop. Accepting the dialog lets Next return. If no such dialog is active, nothing is
    // done and infoShown stays false.
    QTimer::singleShot(0, [&infoShown] {
        if (auto* info = qobject_cast<CGhostscriptInfoDlg*>(QApplication::activeModalWidget())) {
            infoShown = true;
            info->accept();
        }
    });
    ChooseRow(QStringLiteral("PDF file"));
    const QStringList boxes = Next();
    // PATH is restored right after the one step that needs it emptied.
    qputenv("PATH", path);
    EXPECT_TRUE(infoShown);
    // The info dialog takes the place of a message box. The page stays at 0 and the save type
    // stays 0.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Sheet().currentId(), 0);
    EXPECT_EQ(m_app.m_nSaveType, 0);
}

TEST_F(SavingWizardTest, PreselectionChoosesTheNamedRowOrNone)
{
    const struct
    {
        int preselect;
        const char* label;
    } cases[] = {{5, "EML file"}, {10, "PDF file"}, {21, "Google Apps"}, {4, "MSG file"}, {0, nullptr}, {22, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preselect);
        Open(c.preselect);
        QTreeWidgetItem* current = OutputPage()->Grid()->currentItem();
        if (c.label) {
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->text(0), QString::fromLatin1(c.label));
        } else {
            // Either no current row, or one that is current but not selected.
            EXPECT_TRUE(current == nullptr || !current->isSelected());
        }
        // The grid has the focus whether or not a row was preselected.
        EXPECT_EQ(Sheet().focusWidget(), OutputPage()->Grid());
    }
    // "Google Apps" is the sixteenth row counting the captions out.
    Open(21);
    int place = 0;
    QTreeWidget* grid = OutputPage()->Grid();
    // Counts rows from the top through the current row, skipping captions. A result of 16 means
    // fifteen non-caption rows come before Google Apps, whatever its raw index.
    for (int i = 0; i <= grid->indexOfTopLevelItem(grid->currentItem()); ++i)
        place += CDlgSaving1::IsCaptionRow(grid->topLevelItem(i)) ? 0 : 1;
    EXPECT_EQ(place, 16);
}

TEST_F(SavingWizardTest, FilterPageRoutesByTypeAndSetsTheTargetFlags)
{
    struct Case
    {
        const char* label;
        int nextPage;
        bool outlookTarget;
        bool storeFileTarget;
    };
    // PST goes on to the split page, MBOX to its own page, Gmail to the IMAP page, and the rest to
    // the destination page. The outlook target is set for PST and MSG only. The store-file target
    // is set for PST and DBX only, and the application's int copy follows it.
    const Case cases[] = {
        {"PST file ( MS Outlook )", CDlgSaving2::kPstSplitPage, true, true},
        {"MBOX file", CDlgSaving2::kMboxPage, false, false},
        {"Gmail", CDlgSaving2::kImapPage, false, false},
        {"PDF file", CDlgSaving2::kDestinationPage, false, false},
        {"MSG file", CDlgSaving2::kDestinationPage, true, false},
        {"DBX file ( Outlook Express ) - local mail store", CDlgSaving2::kDestinationPage, false, true},
        {"EML file", CDlgSaving2::kDestinationPage, false, false},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sheet().restart();
        ChooseRow(QString::fromLatin1(c.label));
        // PDF cannot pass the output page while the Ghostscript check may refuse. So the case
        // records type 12, clears the outlook flag, and starts the sheet directly on page 1.
        if (QString::fromLatin1(c.label) == QLatin1String("PDF file")) {
            // Past the Ghostscript check, which the output page test covers.
            m_app.m_nSaveType = 12;
            Sheet().m_bOutlookTarget = false;
            Sheet().setStartId(1);
            Sheet().restart();
        } else {
            ASSERT_TRUE(Next().isEmpty());
        }
        ASSERT_EQ(Sheet().currentId(), 1);
        EXPECT_EQ(Sheet().windowTitle(), QStringLiteral("Select Filter(s)"));
        EXPECT_TRUE(Next().isEmpty());
        EXPECT_EQ(Sheet().currentId(), c.nextPage);
        EXPECT_EQ(Sheet().m_bOutlookTarget, c.outlookTarget);
        EXPECT_EQ(Sheet().m_bStoreFileTarget, c.storeFileTarget);
        EXPECT_EQ(m_app.m_bSaveToStoreFile, c.storeFileTarget ? 1 : 0);
        // Puts the start page back to 0, so the next case's restart begins on the output page
        // again.
        Sheet().setStartId(0);
    }
}

TEST_F(SavingWizardTest, FilterTabsRefuseAnEmptyChoiceAndBringTheirTabToTheFront)
{
    Open();
    ChooseRow(QStringLiteral("EML file"));
    ASSERT_TRUE(Next().isEmpty());
    CDlgSaving2* page = FilterPage();
    EXPECT_EQ(Text(page, "1062"), QStringLiteral("Select the desired filters to save specific data (Optional)."));

    // All six on their first mode: nothing filters.
    ASSERT_TRUE(page->OnWizardNext());
    for (const SaveFilter& filter : page->GetSaveFilters().m_tabs) {
        EXPECT_EQ(filter.m_nMode, 0);
        EXPECT_TRUE(filter.m_lstValues.isEmpty());
        EXPECT_TRUE(filter.m_lstFrom.empty());
    }

    struct Case
    {
        int tab;
        int mode;
        const char* message;
    };
    const Case cases[] = {
        {kFilterTo, 1, "Please add item in list"},
        {kFilterFolderName, 2, "Please add item in list"},
        {kFilterItemType, 1, "Please select item from list"},
        {kFilterDate, 2, "Please add item in list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        // Tab 0 is brought to the front first, so the check below proves that the refusal switched
        // to the failing tab.
        page->Tabs()->setCurrentIndex(0);
        page->Tab(c.tab)->Mode()->setCurrentIndex(c.mode);
        EXPECT_EQ(Next(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(page->Tabs()->currentIndex(), c.tab);
        EXPECT_EQ(Sheet().currentId(), 1);
        // Resets the tab to mode 0. Otherwise the next case could be refused by this tab instead
        // of its own.
        page->Tab(c.tab)->Mode()->setCurrentIndex(0);
    }
}

TEST_F(SavingWizardTest, FilterTabsKeepTheirTextsTypesAndDatesInOrder)
{
    Open();
    CDlgSaving2* page = FilterPage();
    auto* subject = static_cast<CTextFilterPage*>(page->Tab(kFilterSubject));
    // Mode 1 enables the text list. The AddItem calls below rely on it.
    subject->Mode()->setCurrentIndex(1);
    EXPECT_TRUE(subject->List()->isEnabled());
    subject->List()->AddItem(QStringLiteral("budget"));
    subject->List()->AddItem(QStringLiteral("Q3 report"));

    auto* types = static_cast<CItemTypeFilterPage*>(page->Tab(kFilterItemType));
    types->Mode()->setCurrentIndex(2);
    // Chosen bottom first: the record still lists them top to bottom.
    types->List()->findItems(QStringLiteral("Notes"), Qt::MatchExactly).first()->setSelected(true);
    types->List()->findItems(QStringLiteral("Task"), Qt::MatchExactly).first()->setSelected(true);

    auto* dates = static_cast<CDateFilterPage*>(page->Tab(kFilterDate));
    dates->Mode()->setCurrentIndex(1);
    // AddRange returns true when the range is taken into the list.
    ASSERT_TRUE(dates->AddRange(QDate(1930, 1, 1), QDate(1930, 12, 31)));
    ASSERT_TRUE(dates->AddRange(QDate(2024, 2, 29), QDate(2024, 2, 29)));

    // OnWizardNext collects each tab's mode and values into GetSaveFilters().
    ASSERT_TRUE(page->OnWizardNext());
    const CSaveFilters& filters = page->GetSaveFilters();
    EXPECT_EQ(filters.m_tabs[kFilterSubject].m_nMode, 1);
    EXPECT_EQ(filters.m_tabs[kFilterSubject].m_lstValues, QStringList({"budget", "Q3 report"}));
    EXPECT_EQ(filters.m_tabs[kFilterItemType].m_nMode, 2);
    EXPECT_EQ(filters.m_tabs[kFilterItemType].m_lstValues, QStringList({"Task", "Notes"}));
    const SaveFilter& range = filters.m_tabs[kFilterDate];
    EXPECT_EQ(range.m_nMode, 1);
    // The chosen days themselves, whatever the shown texts look like.
    ASSERT_EQ(range.m_lstFrom.size(), 2u);
    // A range runs from 00:00:00 of its first day to 23:59:59 of its last. So the one-day range
    // 2024-02-29 to 2024-02-29 covers that whole leap day.
    EXPECT_EQ(range.m_lstFrom[0], COleDateTime(1930, 1, 1, 0, 0, 0));
    EXPECT_EQ(range.m_lstTo[0], COleDateTime(1930, 12, 31, 23, 59, 59));
    EXPECT_EQ(range.m_lstFrom[1], COleDateTime(2024, 2, 29, 0, 0, 0));
    EXPECT_EQ(range.m_lstTo[1], COleDateTime(2024, 2, 29, 23, 59, 59));
    // m_lstValues holds each range's FirstText, in the order the ranges were added. m_lstValues2
    // holds one entry per range as well.
    EXPECT_EQ(range.m_lstValues, QStringList({CDateRangeDlg::FirstText(QDate(1930, 1, 1)),
                                              CDateRangeDlg::FirstText(QDate(2024, 2, 29))}));
    EXPECT_EQ(range.m_lstValues2.size(), 2);
    EXPECT_TRUE(range.m_lstValues[0].contains(QLatin1String("1930")));
}

TEST_F(SavingWizardTest, DateRangesRefuseADuplicateAndRemoveTheSelectedRows)
{
    Open();
    auto* dates = static_cast<CDateFilterPage*>(FilterPage()->Tab(kFilterDate));
    CRecordingMessageBoxService boxes;
    // Two ranges starting on 2020-01-01 are both taken, so the duplicate check compares both ends,
    // not just the start day.
    EXPECT_TRUE(dates->AddRange(QDate(2020, 1, 1), QDate(2020, 1, 31)));
    EXPECT_TRUE(dates->AddRange(QDate(2020, 1, 1), QDate(2020, 2, 29)));
    EXPECT_TRUE(dates->AddRange(QDate(2021, 5, 1), QDate(2021, 5, 2)));
    // A duplicate of a row that is not the first with its start day.
    EXPECT_FALSE(dates->AddRange(QDate(2020, 1, 1), QDate(2020, 2, 29)));
    EXPECT_EQ(boxes.m_texts, QStringList{QStringLiteral("This range of date is already present in list.")});
    ASSERT_EQ(dates->List()->topLevelItemCount(), 3);

    // With no row selected, OnRemoveRange removes nothing.
    dates->OnRemoveRange();
    EXPECT_EQ(dates->List()->topLevelItemCount(), 3);
    dates->List()->topLevelItem(0)->setSelected(true);
    dates->List()->topLevelItem(2)->setSelected(true);
    // Rows 0 and 2 go together in one call. Only the middle range, 2020-01-01 to 2020-02-29, is
    // left.
    dates->OnRemoveRange();
    ASSERT_EQ(dates->List()->topLevelItemCount(), 1);
    EXPECT_EQ(dates->List()->topLevelItem(0)->text(0), CDateRangeDlg::FirstText(QDate(2020, 1, 1)));
    EXPECT_EQ(dates->List()->topLevelItem(0)->text(1), CDateRangeDlg::SecondText(QDate(2020, 2, 29)));
}

TEST_F(SavingWizardTest, DateRangeDialogTakesOneDayAndRefusesAReversedRange)
{
    struct Case
    {
        QDate first, second;
        bool accepted;
    };
    // A same-day range is taken. A first date one day after the second is refused. A range across
    // the year 1999/2000 is taken.
    const Case cases[] = {
        {QDate(2023, 6, 15), QDate(2023, 6, 15), true},
        {QDate(2023, 6, 16), QDate(2023, 6, 15), false},
        {QDate(1999, 12, 31), QDate(2000, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toString().toStdString());
        CDateRangeDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Date Range"));
        // The first date starts out as today.
        EXPECT_EQ(dialog.m_first->date(), QDate::currentDate());
        dialog.m_first->setDate(c.first);
        dialog.m_second->setDate(c.second);
        // The dialog must be visible so that isVisible can show whether OnOK closed it: an
        // accepted range closes it, a refused one leaves it open.
        dialog.show();
        CRecordingMessageBoxService boxes;
        dialog.OnOK();
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes.m_texts.isEmpty());
            EXPECT_EQ(dialog.m_dtFirst, DayStart(c.first));
            EXPECT_EQ(dialog.m_dtSecond, DayEnd(c.second));
            EXPECT_EQ(dialog.GetFirstText(), CDateRangeDlg::FirstText(c.first));
            EXPECT_EQ(dialog.GetSecondText(), CDateRangeDlg::SecondText(c.second));
        } else {
            EXPECT_EQ(boxes.m_texts, QStringList{QStringLiteral("First date should come before second date.")});
        }
    }
}

TEST_F(SavingWizardTest, PstSplitPageChecksThePrefix)
{
    struct Case
    {
        bool check;
        QString prefix;
        int split;
        const char* message;  // null: accepted
        QString recorded;
    };
    const QString forbidden = QStringLiteral("Prefix can't contain any of the following characters:\r\n\\/:*?\"<>|");
    // The unchecked case leaves its text unused and records an empty prefix. Ten characters pass
    // and eleven are refused. Two blanks are taken as they are, not trimmed. "far too long: x" has
    // 15 characters, yet it gets the forbidden-characters box, so that check comes before the
    // length check.
    const Case cases[] = {
        {false, "left in the edit", 2, nullptr, ""},
        {true, "0123456789", 0, nullptr, "0123456789"},
        {true, "  ", 8, nullptr, "  "},
        {true, "01234567890", 1, "Prefix cannot be greater than 10 characters", ""},
        {true, "", 1, "Please provide prefix", ""},
        {true, "a|b", 1, nullptr, ""},
        {true, "far too long: x", 1, nullptr, ""},
    };
    Open();
    ChooseRow(QStringLiteral("PST file ( MS Outlook )"));
    ASSERT_TRUE(Next().isEmpty());
    ASSERT_TRUE(Next().isEmpty());
    ASSERT_EQ(Sheet().currentId(), CDlgSaving2::kPstSplitPage);
    auto* page = PageAt<CDlgSaving2_1>(CDlgSaving2::kPstSplitPage);
    EXPECT_EQ(Sheet().windowTitle(), QStringLiteral("Manage Recovered PST"));
    auto* check = page->findChild<QCheckBox*>(QStringLiteral("1052"));
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("1042"));
    auto* split = page->findChild<QComboBox*>(QStringLiteral("1090"));
    // The prefix edit stays disabled until the check box is ticked.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(split->itemText(2), QStringLiteral("Split file after 1.5 gb"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        // -1 is a value OnWizardNext never writes. The check at the end then shows that a refused
        // page keeps it, while an accepted page stores the chosen split index.
        page->m_nSplitOption = -1;
        check->setChecked(c.check);
        EXPECT_EQ(edit->isEnabled(), c.check);
        edit->setText(c.prefix);
        split->setCurrentIndex(c.split);
        CRecordingMessageBoxService boxes;
        const bool accepted = page->OnWizardNext();
        // Cases holding '|' or ':' leave their message null; the forbidden box expected for them
        // is worked out here instead.
        const bool charactersRefused = c.prefix.contains('|') || c.prefix.contains(':');
        if (charactersRefused) {
            EXPECT_EQ(boxes.m_texts, QStringList{forbidden});
        } else if (c.message) {
            EXPECT_EQ(boxes.m_texts, QStringList{QString::fromLatin1(c.message)});
        } else {
            EXPECT_TRUE(boxes.m_texts.isEmpty());
            EXPECT_EQ(page->m_strPrefix, c.recorded);
        }
        EXPECT_EQ(accepted, boxes.m_texts.isEmpty());
        EXPECT_EQ(page->m_nSplitOption, accepted ? c.split : -1);
    }
}

TEST_F(SavingWizardTest, DestinationTextsFollowTheTarget)
{
    struct Case
    {
        const char* label;
        const char* help;
        const char* heading;
    };
    const Case cases[] = {
        {"PST file ( MS Outlook )", "Click Browse and select a location to save PST file",
         "Select the desired location to save PST file."},
        {"MSG file", "Click Browse and select a location to save MSG file(s)",
         "Select the desired location to save MSG file(s)."},
        {"DBX file ( Outlook Express ) - local mail store", "Click Browse and select Outlook Express folder to save items",
         "Select the Outlook Express folder to save items."},
        {"EML file", "Click Browse and select a location to save EML file(s)",
         "Select the desired location to save EML file(s)."},
        {"TXT file", "Click Browse and select a location to save TXT file(s)",
         "Select the desired location to save TXT file(s)."},
        {"MHTML file", "Click Browse and select a location to save MHTML file(s)",
         "Select the desired location to save MHTML file(s)."},
    };
    Open();
    auto* page = PageAt<CDlgSaving3>(CDlgSaving2::kDestinationPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sheet().restart();
        ChooseRow(QString::fromLatin1(c.label));
        ASSERT_TRUE(Next().isEmpty());
        ASSERT_TRUE(Next().isEmpty());
        // The PST route passes through the split page before it reaches the destination page.
        if (Sheet().currentId() == CDlgSaving2::kPstSplitPage) {
            ASSERT_TRUE(Next().isEmpty());
        }
        ASSERT_EQ(Sheet().currentId(), CDlgSaving2::kDestinationPage);
        EXPECT_EQ(Sheet().windowTitle(), QStringLiteral("Select Destination Path"));
        EXPECT_EQ(Text(page, "1074"), QString::fromLatin1(c.help));
        EXPECT_EQ(Text(page, "1062"), QString::fromLatin1(c.heading));
        // On the destination page only Finish is shown, not Next.
        EXPECT_TRUE(Sheet().button(QWizard::FinishButton)->isVisible());
        EXPECT_FALSE(Sheet().button(QWizard::NextButton)->isVisible());
    }
    // The PDF texts, past the Ghostscript check.
    m_app.m_nSaveType = 12;
    Sheet().m_bOutlookTarget = Sheet().m_bStoreFileTarget = false;
    page->OnSetActive();
    EXPECT_EQ(Text(page, "1074"), QStringLiteral("Click Browse and select a location to save PDF file(s)"));
}

TEST_F(SavingWizardTest, DestinationRefusesANetworkPathAndAnEmptyOne)
{
    Open();
    ChooseRow(QStringLiteral("EML file"));
    ASSERT_TRUE(Next().isEmpty());
    ASSERT_TRUE(Next().isEmpty());
    auto* page = PageAt<CDlgSaving3>(CDlgSaving2::kDestinationPage);
    ASSERT_EQ(Sheet().currentPage(), page);
    struct Case
    {
        QString chosen;
        QString shown;     // in the edit afterwards
        QString recorded;  // the application's save folder afterwards
        QStringList boxes;
    };
    const QStringList network{QStringLiteral("Network path are not allowed.")};
    const Case cases[] = {
        {"/home/user/mail", "/home/user/mail", "/home/user/mail", {}},
        {"//server/share/mail", "", "/home/user/mail", network},
        {"\\\\server\\share", "", "/home/user/mail", network},
        {"/", "/", "/", {}},
        {"", "/", "/", {}},  // Cancel changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        CRecordingMessageBoxService boxes;
        Browse(page, "1034", c.chosen);
        EXPECT_EQ(boxes.m_texts, c.boxes);
        EXPECT_EQ(Text(page, "1042"), c.shown);
        EXPECT_EQ(m_app.m_strSaveFolder, c.recorded);
    }
    EXPECT_EQ(m_chooserTitles.value(0), QStringLiteral("Select the Saving Location"));

    // A network path leaves the field empty, so Finish is refused for a missing path rather than
    // for the network path.
    Browse(page, "1034", QStringLiteral("//server/share"));
    bool accepted = true;
    EXPECT_EQ(Finish(accepted), QStringList{QStringLiteral("Please provide destination folder path")});
    EXPECT_FALSE(accepted);
    Browse(page, "1034", QStringLiteral("/srv/out"));
    EXPECT_TRUE(Finish(accepted).isEmpty());
    EXPECT_TRUE(accepted);
    // Nothing is ticked on the page here: m_bNoTopFolder ends true and m_bExcludeDeleted false.
    EXPECT_EQ(page->m_strDestination, QStringLiteral("/srv/out"));
    EXPECT_TRUE(page->m_bNoTopFolder);
    EXPECT_FALSE(page->m_bExcludeDeleted);
}

// The destination field of the last pages takes no typing: it looks like a
// field that cannot be typed into, shows what Browse chose in text as dark
// as any field's, and lets it be selected; the help says Browse chooses it.
TEST_F(SavingWizardTest, DestinationFieldsLookReadOnlyAndOnlyBrowseFillsThem)
{
    struct Case
    {
        const char* label;
        int page;
        const char* browse;
    };
    const Case cases[] = {
        {"EML file", CDlgSaving2::kDestinationPage, "1034"},
        {"MBOX file", CDlgSaving2::kMboxPage, "1035"},
    };
    // A plain editable QLineEdit supplies the ground and text colours of a field that can be typed
    // into, for comparison.
    QLineEdit editable;
    const QColor editableGround = editable.palette().color(QPalette::Base);
    const QColor textColour = editable.palette().color(QPalette::Text);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sheet().restart();
        ChooseRow(QString::fromLatin1(c.label));
        // Presses Next until the route reaches the case's last page. Any box on the way fails the
        // case.
        while (Sheet().currentId() != c.page)
            ASSERT_TRUE(Next().isEmpty());
        QWidget* page = Sheet().currentPage();
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("1042"));
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->isReadOnly());
        // As drawn: the ground inside the frame is not the white of a field
        // to type into.
        const QImage drawn = field->grab().toImage();
        // The pixel is taken 6 pixels in from the right edge at mid height, inside the frame,
        // while the field is still empty.
        const QColor ground = drawn.pixelColor(drawn.width() - 6, drawn.height() / 2);
        EXPECT_NE(ground, editableGround) << ground.name().toStdString();
        // The ground matches the field's own Base colour, so the look comes from its palette.
        EXPECT_EQ(ground, field->palette().color(QPalette::Base));

        field->setFocus();
        for (const char key : {'/', 't', 'm', 'p'}) {
            // The keys go straight to the field. A read-only field must stay empty after them.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(key)));
            QCoreApplication::sendEvent(field, &press);
        }
        EXPECT_EQ(field->text(), QString());

        Browse(page, c.browse, QStringLiteral("/home/user/Mail export"));
        EXPECT_EQ(field->text(), QStringLiteral("/home/user/Mail export"));
        // After Browse fills the field, its text colour is the same as an editable field's.
        EXPECT_EQ(field->palette().color(QPalette::Text), textColour);
        field->selectAll();
        EXPECT_EQ(field->selectedText(), QStringLiteral("/home/user/Mail export"));
    }
    QFile help(QStringLiteral(":/help/saving.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(help.readAll()).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("the folder to save in, chosen with Browse"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("typed or chosen")));
}

TEST_F(SavingWizardTest, BackFromTheLastPagesLandsWhereTheRouteCameFrom)
{
    struct Case
    {
        const char* label;
        int lastPage;
        int backTo;
        // The page's browse button (its folder recorded as the save folder),
        // or null where the page has none to press: control 1042 is then
        // typed into (the store folder's name, the IMAP login).
        const char* browse;
        bool keepsText;
    };
    const Case cases[] = {
        {"MSG file", CDlgSaving2::kDestinationPage, 1, "1034", false},
        {"PST file ( MS Outlook )", CDlgSaving2::kDestinationPage, CDlgSaving2::kPstSplitPage, "1034", false},
        {"MBOX file", CDlgSaving2::kMboxPage, 1, "1035", true},
        {"DBX file ( Outlook Express ) - local mail store", CDlgSaving2::kDestinationPage, 1, nullptr, false},
        {"Company IMAP Account", CDlgSaving2::kImapPage, 1, nullptr, false},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sheet().restart();
        // The save folder is cleared, so the check after the return trip shows that this page
        // recorded the browsed folder.
        m_app.m_strSaveFolder.clear();
        ChooseRow(QString::fromLatin1(c.label));
        while (Sheet().currentId() != c.lastPage)
            ASSERT_TRUE(Next().isEmpty());
        QWidget* page = Sheet().currentPage();
        if (c.browse)
            Browse(page, c.browse, QStringLiteral("/srv/kept"));
        else
            page->findChild<QLineEdit*>(QStringLiteral("1042"))->setText(QStringLiteral("/srv/kept"));
        // Back goes to the page the route came from: the split page for PST, and page 1 for every
        // other case.
        Sheet().back();
        EXPECT_EQ(Sheet().currentId(), c.backTo);
        while (Sheet().currentId() != c.lastPage)
            ASSERT_TRUE(Next().isEmpty());
        // Of these pages, only the MBOX page still shows its text after going back and forward
        // again. The others come back with an empty field.
        EXPECT_EQ(Text(page, "1042"), c.keepsText ? QStringLiteral("/srv/kept") : QString());
        if (c.browse) {
            EXPECT_EQ(m_app.m_strSaveFolder, QStringLiteral("/srv/kept"));
        }
    }
}

TEST_F(SavingWizardTest, MboxPageAsksForAClientThenAFolder)
{
    Open();
    ChooseRow(QStringLiteral("MBOX file"));
    ASSERT_TRUE(Next().isEmpty());
    ASSERT_TRUE(Next().isEmpty());
    auto* page = PageAt<CDlgSavingInMBOX>(CDlgSaving2::kMboxPage);
    ASSERT_EQ(Sheet().currentPage(), page);
    // The client grid has 19 rows. Column 1 of the first row holds the version text.
    EXPECT_EQ(page->Grid()->topLevelItemCount(), 19);
    EXPECT_EQ(page->Grid()->topLevelItem(0)->text(1), QStringLiteral("AppleMail 2, 3, 4, 5, 6 , 7 , 8 and 8.1 versions"));
    EXPECT_EQ(Text(page, "1074"), QStringLiteral("Click Browse and select a location to save MBOX files"));

    bool accepted = true;
    // The client is checked first. Only after one is chosen does Finish refuse a missing folder,
    // and by then the client has already been recorded.
    EXPECT_EQ(Finish(accepted), QStringList{QStringLiteral("Please select E-mail client.")});
    EXPECT_FALSE(accepted);
    page->Grid()->setCurrentItem(page->Grid()->findItems(QStringLiteral("The Bat!"), Qt::MatchExactly).first());
    EXPECT_EQ(Finish(accepted), QStringList{QStringLiteral("Please provide destination folder path")});
    EXPECT_EQ(page->m_strClient, QStringLiteral("The Bat!"));

    CRecordingMessageBoxService boxes;
    Browse(page, "1035", QStringLiteral("//nas/mail"));
    EXPECT_EQ(boxes.m_texts, QStringList{QStringLiteral("Network path are not allowed.")});
    EXPECT_EQ(Text(page, "1042"), QString());
}

TEST_F(SavingWizardTest, StoreFolderTargetShowsTheChosenFolderAndKeepsItsIdOnCancel)
{
    // The user's own mail store, made fresh in a private data folder.
    QTemporaryDir data;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // The temporary folder becomes the data home, so the wizard works on a new mail store made
    // there.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    Open();
    ChooseRow(QStringLiteral("DBX file ( Outlook Express ) - local mail store"));
    ASSERT_TRUE(Next().isEmpty());
    ASSERT_TRUE(Next().isEmpty());
    auto* page = PageAt<CDlgSaving3>(CDlgSaving2::kDestinationPage);
    ASSERT_EQ(Sheet().currentPage(), page);
    // Answers the store-folder dialog once it is up: the first folder, or Cancel.
    auto answer = [](bool choose) {
        // The zero-delay timer runs inside the store-folder dialog's modal loop. If no
        // COeFolderDlg is active, it does nothing.
        QTimer::singleShot(0, [choose] {
            auto* dialog = qobject_cast<COeFolderDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (!choose) {
                dialog->reject();
                return;
            }
            HTREEITEM first = dialog->m_tree.GetChildItem(TVI_ROOT);
            auto* proxy = static_cast<const QAbstractProxyModel*>(dialog->TreeView()->model());
            // The dialog's view shows a proxy model over m_tree. The tree's index must be mapped
            // through the proxy before it becomes the current row.
            dialog->TreeView()->setCurrentIndex(proxy->mapFromSource(dialog->m_tree.IndexOf(first)));
            dialog->OnOK();
        });
    };
    answer(true);
    // The folder passed here is empty on purpose. For this target the store-folder dialog answers
    // Browse, and the chooser is never called, as the check at the end shows.
    Browse(page, "1034", QString());
    const QString chosen = Text(page, "1042");
    EXPECT_FALSE(chosen.isEmpty());
    EXPECT_NE(page->m_nOeFolder, 0u);
    // The application's int copy of the chosen folder id matches the page's copy.
    EXPECT_EQ(m_app.m_nOeFolder, int(page->m_nOeFolder));
    const uint32_t id = page->m_nOeFolder;
    answer(false);
    // Cancel clears the shown name but keeps the id chosen before.
    Browse(page, "1034", QString());
    EXPECT_EQ(Text(page, "1042"), QString());
    EXPECT_EQ(page->m_nOeFolder, id);
    EXPECT_TRUE(m_chooserTitles.isEmpty());
    qputenv("XDG_DATA_HOME", previousData);
}

TEST_F(SavingWizardTest, TextListTakesNewEntriesByInsertAndDropsThemByDelete)
{
    UiTestApp();
    CEditListBox list;
    list.show();
    // Sends the key to the inner list widget, then flushes, so an editor opened by the key exists
    // before it is looked up.
    auto press = [&list](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list.List(), &event);
        FlushEvents();
    };
    // Insert adds a row and opens an editor on it; the editor is found as a child of the list.
    press(Qt::Key_Insert);
    ASSERT_EQ(list.GetCount(), 1);
    auto* editor = list.List()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("invoice"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    FlushEvents();
    EXPECT_EQ(list.Texts(), QStringList{QStringLiteral("invoice")});
    // An entry left empty is no entry.
    list.OnNew();
    FlushEvents();
    ASSERT_EQ(list.GetCount(), 2);
    editor = list.List()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Return on an editor left empty drops the new row, so only "invoice" remains.
    QApplication::sendEvent(editor, &enter);
    FlushEvents();
    EXPECT_EQ(list.Texts(), QStringList{QStringLiteral("invoice")});
    list.List()->setCurrentRow(0);
    // Delete removes the current row, 0, which leaves the list empty.
    press(Qt::Key_Delete);
    EXPECT_EQ(list.GetCount(), 0);
}

// The whole wizard as the run takes it: Finish on each route and what the
// run's choices and options hold afterwards.
TEST_F(SavingWizardTest, FinishedWizardHandsItsChoicesToTheRun)
{
    struct Case
    {
        const char* label;
        int saveType;
        int convertCode;
        bool throughEngine;
        QString folder;
        // What the page holds when it finishes: the run gets it absolute.
        QString chosen = QStringLiteral("/srv/out");
    };
    // Every folder comes back with one trailing slash. Relative choices such as "c145/html2" and
    // "./mail/" are made absolute against the current folder, and the "./" is dropped. MBOX and
    // PST get convert code -1. MSG, PST and HTML go through the engine.
    const Case cases[] = {
        {"EML file", 4, 1024, false, "/srv/out/"},
        {"MBOX file", 5, -1, false, "/srv/out/"},
        {"MSG file", 2, 3, true, "/srv/out/"},
        {"PST file ( MS Outlook )", 1, -1, true, "/srv/out/"},
        {"HTML file", 10, 5, true, "/srv/out/"},
        {"HTML file", 10, 5, true, QDir::currentPath() + "/c145/html2/", "c145/html2"},
        {"MBOX file", 5, -1, false, QDir::currentPath() + "/mail/", "./mail/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The driver replaces the modal run. It works the sheet by hand and returns the result
        // code that DoModal turns into true or false. SetDriver hands back the driver it replaced,
        // which is put back after the run.
        const CSavingWizard::Driver previous = CSavingWizard::SetDriver([&](CSavingWizard& wizard) {
            CDravoPropSheet& sheet = wizard.Sheet();
            sheet.show();
            FlushEvents();
            auto* grid = qobject_cast<CDlgSaving1*>(sheet.page(0))->Grid();
            grid->setCurrentItem(grid->findItems(QString::fromLatin1(c.label), Qt::MatchExactly).first());
            sheet.next();
            auto* filters = qobject_cast<CDlgSaving2*>(sheet.page(1));
            filters->Tab(kFilterSubject)->Mode()->setCurrentIndex(1);
            static_cast<CTextFilterPage*>(filters->Tab(kFilterSubject))->List()->AddItem(QStringLiteral("x"));
            sheet.next();
            if (sheet.currentId() == CDlgSaving2::kPstSplitPage) {
                // Split choice 3 on the PST route is what becomes m_nSplitCode 3 below.
                sheet.currentPage()->findChild<QComboBox*>(QStringLiteral("1090"))->setCurrentIndex(3);
                sheet.next();
            }
            if (auto* mbox = qobject_cast<CDlgSavingInMBOX*>(sheet.currentPage()))
                mbox->Grid()->setCurrentItem(mbox->Grid()->topLevelItem(6));
            m_chosenFolder = c.chosen;
            // The browse button is named 1035 on the MBOX page and 1034 on the destination page.
            sheet.currentPage()->findChild<QAbstractButton*>(
                QString::fromLatin1(sheet.currentId() == CDlgSaving2::kMboxPage ? "1035" : "1034"))->click();
            // Ticking 1084 is done on every route. The destination test, which leaves it unticked,
            // ends with m_bExcludeDeleted false.
            sheet.currentPage()->findChild<QCheckBox*>(QStringLiteral("1084"))->setChecked(true);
            // A refused last page answers IDCANCEL, so DoModal returns false and the ASSERT fails
            // instead of the test waiting.
            if (!sheet.currentPage()->validatePage())
                return int(IDCANCEL);
            sheet.accept();
            return CDravoPropSheet::ID_WIZFINISH;
        });
        CSavingWizard wizard(nullptr, 0);
        // Before a run the wizard has no filters.
        EXPECT_EQ(wizard.GetSaveFilters(), nullptr);
        ASSERT_TRUE(wizard.DoModal());
        CSavingWizard::SetDriver(previous);
        EXPECT_EQ(wizard.m_nSaveType, c.saveType);
        EXPECT_EQ(wizard.m_nConvertCode, c.convertCode);
        EXPECT_EQ(wizard.m_strSaveFolder, c.folder);
        EXPECT_TRUE(wizard.m_bExcludeDeleted);
        EXPECT_TRUE(wizard.m_bNoTopFolder);
        // Every route here ends with target 0. The store target is set only for PST, and the
        // output folder equals m_strSaveFolder.
        EXPECT_EQ(wizard.m_saveOptions.m_nTarget, 0);
        EXPECT_EQ(wizard.m_saveOptions.m_bThroughEngine != 0, c.throughEngine);
        EXPECT_EQ(wizard.m_saveOptions.m_bStoreTarget != 0, c.saveType == 1);
        EXPECT_EQ(wizard.m_saveOptions.m_strOutputFolder, c.folder);
        EXPECT_EQ(wizard.m_saveOptions.m_nSplitCode, c.saveType == 1 ? 3 : 0);
        ASSERT_NE(wizard.GetSaveFilters(), nullptr);
        EXPECT_EQ(wizard.GetSaveFilters()->m_tabs[kFilterSubject].m_lstValues, QStringList{QStringLiteral("x")});
        if (c.saveType == 5) {
            EXPECT_EQ(wizard.m_strMboxClient, QStringLiteral("Thunderbird"));
        }
    }
}

TEST_F(SavingWizardTest, CancelledWizardGivesNoChoices)
{
    // A driver that only cancels. The preselected 5 must not turn into a save type, and no filters
    // may be made.
    const CSavingWizard::Driver previous = CSavingWizard::SetDriver([](CSavingWizard&) { return int(IDCANCEL); });
    CSavingWizard wizard(nullptr, 5);
    EXPECT_FALSE(wizard.DoModal());
    CSavingWizard::SetDriver(previous);
    EXPECT_EQ(wizard.m_nSaveType, 0);
    EXPECT_EQ(wizard.GetSaveFilters(), nullptr);
}

} // namespace
