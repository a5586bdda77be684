/*
 * Tests the frame's help and about commands, the help pages and their links, the two settings
 * dialogs with their profile values, and whether each window is wide enough for its title.
 * HelpAboutTest points UrlOpener at a recorder so that no address leaves the program, and clears
 * it in TearDown. Dialogs go through the frame's m_runSmallDialog and m_runSelectFileWizard hooks,
 * so each test drives the dialog and returns its result itself. The help window is found as a
 * child of the frame.
 */
#include "UiTestSupport.h"

#include "ui/AboutDlg.h"
#include "ui/AdvanceScanDlg.h"
#include "ui/AdvancedSettingsDlg.h"
#include "ui/CommandIds.h"
#include "ui/DateRangeDlg.h"
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FindMessageDlg.h"
#include "ui/FrameTexts.h"
#include "ui/GhostscriptInfoDlg.h"
#include "ui/HelpWindow.h"
#include "ui/LinkButton.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/OeFolderDlg.h"
#include "ui/OstSearchDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/SaveSnapshotDlg.h"
#include "ui/SavingWizard.h"
#include "ui/UnparsedFilesDlg.h"

#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/Settings.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/QtMessageBoxService.h"
#include "platform/widgets/TitleBarWidth.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>

namespace {

// The page that every help command and every unknown topic ends on.
const QUrl kContents("qrc:/help/index.html");

// Fires every shortcut bound to the keys, then requires exactly one match, so a missing or doubled
// binding fails.
void PressShortcut(CMainFrame& frame, const char* keys)
{
    int found = 0;
    for (QShortcut* shortcut : frame.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(keys)) {
            emit shortcut->activated();
            ++found;
        }
    ASSERT_EQ(found, 1) << keys;
}

class HelpAboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        m_frame = new CMainFrame;
        m_frame->show();
        FlushEvents();
        // Returning true reports each address as opened.
        UrlOpener() = [this](const QUrl& url) { m_opened << url; return true; };
    }
    void TearDown() override
    {
        // Cleared before the frame goes, so no later code calls into this fixture's recorder.
        UrlOpener() = nullptr;
        delete m_frame.data();
    }

    CHelpWindow* Help() const { return m_frame->findChild<CHelpWindow*>(); }

    QPointer<CMainFrame> m_frame;
    CRecordingMessageBoxService m_boxes;
    QList<QUrl> m_opened;
};

TEST_F(HelpAboutTest, EveryHelpCommandOpensTheContents)
{
    struct Way { const char* name; std::function<void(CMainFrame&)> run; };
    const Way ways[] = {
        {"F1", [](CMainFrame& f) { PressShortcut(f, "F1"); }},
        {"Ctrl+H", [](CMainFrame& f) { PressShortcut(f, "Ctrl+H"); }},
        {"Software Help", [](CMainFrame& f) { f.FindCommand(ID_SOFTWARE_HELP)->trigger(); }},
        {"toolbar Help", [](CMainFrame& f) {
             for (QAction* a : f.GetToolBar()->actions())
                 if (a->text() == "Help")
                     a->trigger();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Removes the last round's window so that each way must open one itself; in the first
        // round this deletes null.
        delete Help();
        m_frame->activateWindow();
        FlushEvents();
        way.run(*m_frame);
        FlushEvents();
        ASSERT_NE(Help(), nullptr);
        EXPECT_TRUE(Help()->isVisible());
        EXPECT_EQ(Help()->CurrentPage(), kContents);
        // Either text is accepted as the contents page.
        EXPECT_TRUE(Help()->Browser()->toPlainText().startsWith("Contents") ||
                    Help()->Browser()->toPlainText().contains("Quorlin Help"));
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    EXPECT_TRUE(m_opened.isEmpty());  // nothing outside the program is started
}

TEST_F(HelpAboutTest, HelpContextIdsMapToTheirTopics)
{
    // Pairs of a context id and the topic it must request: 1204 and 1207 share 1621, and 4321
    // keeps its own number.
    const std::pair<int, int> cases[] = {{1204, 1621}, {1207, 1621}, {1203, 1620}, {1508, 1510}, {4321, 4321}};
    for (auto [id, topic] : cases) {
        SCOPED_TRACE(id);
        // A result of 1 means the frame handled the message.
        EXPECT_EQ(SendMessage(m_frame, WMU_HELP_CONTEXT, id), 1);
        ASSERT_NE(Help(), nullptr);
        EXPECT_EQ(Help()->RequestedTopic(), topic);
        // The pages hold no numbered topic, so each shows the contents.
        EXPECT_EQ(Help()->CurrentPage(), kContents);
    }
    // Every request reused the window that the first one opened.
    EXPECT_EQ(m_frame->findChildren<CHelpWindow*>().size(), 1);  // one window, reused
}

// Follows every href of every help page from that page. Each must land on an existing qrc page,
// and any fragment must be an id or name in it.
TEST_F(HelpAboutTest, EveryHelpLinkReachesAnExistingPageAndAnchor)
{
    CHelpWindow* help = CHelpWindow::Open(m_frame);
    ASSERT_NE(help, nullptr);
    const QStringList pages = QDir(":/help").entryList({"*.html"});
    ASSERT_GE(pages.size(), 7);
    static const QRegularExpression href(R"(href="([^"]*)\")");
    int links = 0;
    for (const QString& page : pages) {
        QFile file(":/help/" + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = href.globalMatch(text); match.hasNext();) {
            const QString link = match.next().captured(1);
            SCOPED_TRACE((page + " -> " + link).toStdString());
            // The source is reset before each click, so relative links resolve against the page
            // that holds them.
            help->Browser()->setSource(QUrl("qrc:/help/" + page));
            emit help->Browser()->anchorClicked(QUrl(link));
            const QUrl shown = help->CurrentPage();
            ASSERT_EQ(shown.scheme(), "qrc");
            // The URL's path prefixed with ':' is the resource's path, as qrc:/help/index.html
            // gives :/help/index.html.
            QFile target(':' + shown.path());
            ASSERT_TRUE(target.exists());
            if (shown.hasFragment()) {
                ASSERT_TRUE(target.open(QIODevice::ReadOnly));
                const QString body = QString::fromUtf8(target.readAll());
                EXPECT_TRUE(body.contains("id=\"" + shown.fragment() + "\"") ||
                            body.contains("name=\"" + shown.fragment() + "\""));
            }
            ++links;
        }
    }
    EXPECT_GT(links, 10);
    // A link leaving the help pages goes nowhere.
    help->Browser()->setSource(kContents);
    // Web, file, mail and parent-folder links leave the current page unchanged.
    for (const char* outside : {"https://example.com/", "file:///etc/passwd", "../pages/progress.html", "mailto:a@b.c"}) {
        SCOPED_TRACE(outside);
        emit help->Browser()->anchorClicked(QUrl(outside));
        EXPECT_EQ(help->CurrentPage(), kContents);
    }
    EXPECT_TRUE(m_opened.isEmpty());
}

// Every page is reached from the contents, and the keys section there names
// every key the window answers to.
TEST_F(HelpAboutTest, ContentsReachEveryPageAndNameEveryKey)
{
    QFile file(":/help/index.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(file.readAll());
    for (const QString& page : QDir(":/help").entryList({"*.html"})) {
        if (page != "index.html") {
            EXPECT_TRUE(contents.contains("href=\"" + page + "\"")) << page.toStdString();
        }
    }
    // The keys section runs from its id to the end of the file.
    const QString keys = contents.mid(contents.indexOf("id=\"keys\""));
    QStringList bound;
    for (QShortcut* shortcut : m_frame->findChildren<QShortcut*>())
        bound << shortcut->key().toString();
    // Guards against passing with no shortcuts found at all.
    EXPECT_TRUE(bound.contains("Ctrl+S"));
    for (const QString& key : bound)
        EXPECT_TRUE(keys.contains(key)) << key.toStdString();
}

TEST_F(HelpAboutTest, AboutShowsItsTextsAndOpensItsLinks)
{
    QString caption, text;
    QStringList links;
    // Returns Accepted without exec, after reading the texts and clicking the three links in
    // order.
    m_frame->m_runSmallDialog = [&](QDialog& dialog) {
        caption = dialog.windowTitle();
        text = dialog.findChild<QLabel*>("1053")->text();
        for (const char* id : {"1095", "1093", "1096"}) {
            auto* link = dialog.findChild<CLinkButton*>(id);
            links << link->text();
            link->click();
        }
        return int(QDialog::Accepted);
    };
    m_frame->FindCommand(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(caption, "About Quorlin - Version 15.0 ");
    EXPECT_TRUE(text.startsWith("Quorlin \n Version 15.0\nCopyright (C) Vandrel. All rights reserved.\n"));
    EXPECT_TRUE(text.contains("sales@vandrel.example"));
    EXPECT_TRUE(text.contains("support@vandrel.example"));
    EXPECT_EQ(links, QStringList({"Software Homepage", "sales@vandrel.example", "support@vandrel.example"}));
    // Only the two mail links open addresses; the homepage link opens the help instead.
    EXPECT_EQ(m_opened, QList<QUrl>({QUrl("mailto:sales@vandrel.example"), QUrl("mailto:support@vandrel.example")}));
    ASSERT_NE(Help(), nullptr);  // the homepage is the help's contents
    EXPECT_EQ(Help()->CurrentPage(), kContents);
}

// Records which modal box, if any, ran when a help window was shown.
class CHelpShownWatcher : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counts Show events of help windows only and notes which modal widget was active then;
        // returning false lets each event go on.
        if (event->type() == QEvent::Show && qobject_cast<CHelpWindow*>(watched)) {
            ++shown;
            modalAtShow = QApplication::activeModalWidget();
        }
        return false;
    }
    int shown = 0;
    QWidget* modalAtShow = nullptr;
};

// The box runs modally: a help window shown under it would be blocked by it
// and end up behind the main window once it closes. The link closes the box
// and the help is shown after, in front.
TEST_F(HelpAboutTest, SoftwareHomepageShowsTheHelpInFront)
{
    CHelpShownWatcher watcher;
    // Installed on the application so that the help window's Show is seen wherever it is created.
    qApp->installEventFilter(&watcher);
    m_frame->m_runSmallDialog = [&](QDialog& dialog) {
        // exec blocks, so the click is queued for the box's own loop; a further queued accept ends
        // it if the link did not.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<CLinkButton*>("1095")->click();
            // Closed by hand when the link left it open.
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
        });
        return dialog.exec();
    };
    m_frame->FindCommand(ID_APP_ABOUT)->trigger();
    FlushEvents();
    qApp->removeEventFilter(&watcher);
    ASSERT_NE(Help(), nullptr);
    EXPECT_TRUE(Help()->isVisible());
    EXPECT_EQ(watcher.shown, 1);
    // No modal box was active when the help appeared, so it was shown after the box closed.
    EXPECT_EQ(watcher.modalAtShow, nullptr);
    EXPECT_EQ(QApplication::activeWindow(), Help());
}

TEST_F(HelpAboutTest, SettingsWritesFiveProfileValuesAndReadsThemBack)
{
    const QStringList texts = {"Ask for EDB database version", "Show all type of items in folder",
                               "Show all messages in folder without checking the content existence",
                               "Consider all Pages of database as badly corrupted",
                               "Get \"From\" field from message table"};
    const QStringList ids = {"1052", "1085", "1084", "1086", "1087"};
    const bool wanted[5] = {true, false, true, true, false};
    CProfileSettings profile(kRegistryKey, kProfileName);
    // Every value is zeroed first, so the values read back can only come from this dialog.
    for (int n = 1; n <= 5; ++n)
        profile.WriteProfileInt(QString("CPellurnAdvanceSettingDlg%1").arg(n), QString("Check%1").arg(n), 0);
    // Only the second box starts checked, showing that the dialog reads the frame rather than the
    // profile.
    m_frame->m_bCheck[1] = 1;  // what the dialog starts from is the frame's bytes
    m_frame->m_runSmallDialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Settings");
        EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), "Advance Scan  mode setting");
        EXPECT_EQ(dialog.findChild<QGroupBox*>()->findChild<QCheckBox*>()->objectName(), "1084");
        for (int n = 0; n < 5; ++n) {
            auto* box = dialog.findChild<QCheckBox*>(ids[n]);
            EXPECT_EQ(box->text(), texts[n]);
            EXPECT_EQ(box->isChecked(), n == 1);
            box->setChecked(wanted[n]);
        }
        dialog.accept();
        return dialog.result();
    };
    m_frame->OnCommand(ID_ADVANCED_SETTINGS);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(profile.GetProfileInt(QString("CPellurnAdvanceSettingDlg%1").arg(n + 1),
                                        QString("Check%1").arg(n + 1), -1), wanted[n] ? 1 : 0);
        // The frame's bytes follow the dialog too, not just the profile.
        EXPECT_EQ(m_frame->m_bCheck[n] != 0, wanted[n]);
    }
    // Cancel changes nothing.
    m_frame->m_runSmallDialog = [&](QDialog& dialog) {
        for (auto* box : dialog.findChildren<QCheckBox*>())
            box->setChecked(false);
        dialog.reject();
        return dialog.result();
    };
    m_frame->OnCommand(ID_ADVANCED_SETTINGS);
    // Still 1 from the first run, whose first box was set true.
    EXPECT_EQ(profile.GetProfileInt("CPellurnAdvanceSettingDlg1", "Check1", -1), 1);
    EXPECT_EQ(m_frame->m_bCheck[0], 1);
    // A new frame reads them back.
    CMainFrame second;
    EXPECT_EQ(second.m_bCheck[3], 1);
    EXPECT_EQ(second.m_bCheck[4], 0);
}

// In both rounds the box starts unchecked, even after the previous round accepted it checked. OK
// sets m_bAdvanceScan and, once events are flushed, runs the Select File wizard once. Cancel runs
// nothing.
TEST_F(HelpAboutTest, AdvanceSettingsStartsClearedAndOkOpensSelectFile)
{
    int wizardRuns = 0;
    m_frame->m_runSelectFileWizard = [&](CDravoPropSheet&) { ++wizardRuns; return int(QDialog::Rejected); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m_frame->m_runSmallDialog = [&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Advance Settings");
            auto* box = dialog.findChild<QCheckBox*>("1052");
            EXPECT_EQ(box->text(), "Enable Advance Scan");
            EXPECT_FALSE(box->isChecked());
            box->setChecked(true);
            dialog.accept();
            return dialog.result();
        };
        m_frame->OnCommand(ID_ADVANCE_SCAN_SETTINGS);
        EXPECT_EQ(m_frame->m_bAdvanceScan, 1);
        FlushEvents();
        EXPECT_EQ(wizardRuns, round + 1);
    }
    m_frame->m_runSmallDialog = [](QDialog& dialog) { dialog.reject(); return dialog.result(); };
    m_frame->OnCommand(ID_ADVANCE_SCAN_SETTINGS);
    FlushEvents();
    EXPECT_EQ(wizardRuns, 2);
}

TEST_F(HelpAboutTest, TheViewMenuOpensBothSettingsDialogs)
{
    QMenu* view = nullptr;
    for (QAction* top : m_frame->menuBar()->actions())
        if (top->text() == "&View")
            view = top->menu();
    ASSERT_NE(view, nullptr);
    QStringList shown;
    m_frame->m_runSmallDialog = [&](QDialog& dialog) {
        shown << dialog.windowTitle();
        dialog.reject();
        return dialog.result();
    };
    // Triggers the two entries in this order, so the titles are expected in this order.
    for (const char* entry : {"Settings...", "Advance Settings..."})
        for (QAction* action : view->actions())
            if (action->text() == entry)
                action->trigger();
    EXPECT_EQ(shown, QStringList({"Settings", "Advance Settings"}));
}

} // namespace

// The window manager draws a title in the width its window has: every dialog,
// wizard page and message box of the program is wide enough for its title
// whole, and still for its own controls. (A Find result's window is titled
// with the mail's subject, of any length, and left out.)
TEST(WindowTitles, EveryDialogWizardPageAndMessageBoxIsWideEnoughForItsTitle)
{
    UiTestApp();
    // The application object needs an instance lock, so one is made here.
    CInstanceLock lock{QStringLiteral("Global\\{window titles test}")};
    CMarrowbyApp app{lock};
    CMainFrame frame;
    CProfileSettings profile(kRegistryKey, kProfileName);
    struct Case
    {
        const char* name;
        std::function<QWidget*()> make;
    };
    // The saving wizard owns its sheet, so the case returns the sheet and this pointer keeps the
    // wizard alive.
    std::unique_ptr<CSavingWizard> saving;
    const Case cases[] = {
        {"About", [] { return new CAboutDlg; }},
        {"Settings", [&] { return new CAdvancedSettingsDlg(profile); }},
        {"Advance Settings", [] { return new CAdvanceScanDlg; }},
        {"Save Snapshot", [] { return new CSaveSnapshotDlg; }},
        {"date range", [] { return new CDateRangeDlg; }},
        {"Ghostscript information", [] { return new CGhostscriptInfoDlg; }},
        {"store folders", [] { return new COeFolderDlg; }},
        {"OST file search", [] { return new COstSearchDlg; }},
        {"unparsed files", [] { return new CUnparsedFilesDlg; }},
        {"Find", [&] { return new CFindMessageDlg(&frame, &frame); }},
        {"help", [&] { return static_cast<QWidget*>(CHelpWindow::Open(&frame)); }},
        {"progress", [&] { return new CProgressDlg(&frame); }},
        {"Select File wizard", [] {
             auto* sheet = new CDravoPropSheet(kSelectFileWizardCaption);
             sheet->AddPage(new CDravoSelectEDBFileDlg);
             sheet->AddPage(new CDlgFirstPageSelection);
             return sheet;
         }},
        {"saving wizard", [&] {
             saving = std::make_unique<CSavingWizard>();
             return &saving->Sheet();
         }},
    };
    // The title must not be blank, and the window must be at least as wide as its title and as its
    // own minimum size hint.
    auto expectWideEnough = [](QWidget& window) {
        SCOPED_TRACE(window.windowTitle().toStdString());
        FlushEvents();
        EXPECT_FALSE(window.windowTitle().trimmed().isEmpty());
        EXPECT_GE(window.width(), TitleBarWidth(window.windowTitle()));
        EXPECT_GE(window.width(), window.minimumSizeHint().width());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.make();
        window->show();
        expectWideEnough(*window);
        // Each page of a wizard names itself in the title.
        if (auto* sheet = qobject_cast<CDravoPropSheet*>(window)) {
            // Activating each page in turn lets it set its title, which is then checked.
            for (const int id : sheet->pageIds()) {
                if (auto* page = qobject_cast<CSheetPage*>(sheet->page(id)))
                    page->OnSetActive();
                expectWideEnough(*sheet);
            }
        }
        window->hide();
        // The saving wizard's sheet is freed with the wizard, not here.
        if (!saving || window != &saving->Sheet())
            delete window;
    }
    saving.reset();

    // Message boxes carry the program's name, whatever their text.
    CQtMessageBoxService service;
    for (const QString& text : {QString(kInvalidFileText), QStringLiteral("Please select a folder to save.")}) {
        SCOPED_TRACE(text.toStdString());
        int shownWidth = 0;
        // Show blocks in the box's loop, so a queued call reads the box's width and clicks OK.
        QTimer::singleShot(0, [&shownWidth] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shownWidth = box->width();
                box->button(QMessageBox::Ok)->click();
            }
        });
        service.Show(text, kAppName, MB_OK);
        // The width is compared with the title, the program's name, whatever the box's text is.
        EXPECT_GE(shownWidth, TitleBarWidth(kAppName));
    }
}
