/*
 * Drives a CMainFrame through its commands, hooks and public members under gtest. SetUp builds a
 * fresh frame for each test and TearDown deletes it; because the frame deletes itself on close, a
 * QPointer tracks it and TearDown deletes only a frame that still exists. The recording box
 * service in m_boxes keeps every box text the frame asks for and returns a scripted yes/no answer,
 * so tests check texts instead of showing boxes. The busy and close tests nest CHandlerScope
 * objects to stand for running handlers: the frame stays busy, and holds a confirmed close, until
 * the outermost scope ends.
 */
#include "UiTestSupport.h"

#include "ui/BannerDlg.h"
#include "ui/CommandIds.h"
#include "ui/Dialog246.h"
#include "ui/FrameGlobals.h"
#include "ui/MainFrame.h"
#include "ui/SavingWizard.h"
#include "ui/PellurnListView.h"
#include "ui/ProgressDlg.h"
#include "ui/TasksPane.h"

#include "platform/MessageBoxService.h"
#include "platform/Settings.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Each test starts from a newly built frame that has not been shown; tests that need real
// visibility or sizes call ShowAt first.
class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Widgets can only be built once a QApplication exists, so this call comes before the
        // frame is made.
        UiTestApp();
        m_frame = new CMainFrame;
        // An accepted close schedules deletion through deleteLater, so the close tests flush
        // events and then see m_frame become null.
        m_frame->setAttribute(Qt::WA_DeleteOnClose);
    }
    // data() is null once the frame has deleted itself, and deleting null does nothing, so a frame
    // closed during a test is not freed twice.
    void TearDown() override { delete m_frame.data(); }

    // The flush lets the resize, show and layout events run, so splitter sizes and visibility read
    // afterwards are final.
    void ShowAt(int width, int height)
    {
        m_frame->resize(width, height);
        m_frame->show();
        FlushEvents();
    }

    // The main splitter's height is the base from which the expected pane heights in the splitter
    // test are derived.
    int ClientHeight() const { return m_frame->GetSplitMain()->height(); }

    QPointer<CMainFrame> m_frame;
    // Records the text of each box the frame asks for in m_texts and answers yes/no questions with
    // m_yesNoAnswer.
    CRecordingMessageBoxService m_boxes;
};

// One expected menu item: the title of the menu that owns it, its text with any shortcut after a
// tab, and the command id kept in its data.
struct MenuEntry
{
    const char* menu;
    const char* text;
    int id;
};

} // namespace

TEST_F(MainFrameTest, MenusToolbarAndTaskPaneCarryTheirTextsAndCommands)
{
    EXPECT_EQ(m_frame->windowTitle(), "Quorlin");
    // Listed menu by menu in menu-bar order, which is the order the loop below flattens the
    // actions into.
    const MenuEntry expected[] = {
        {"&File", "&Select File...\tCtrl+R", ID_FILE_SELECT},
        {"&File", "&Save\tCtrl+S", ID_FILE_SAVE_ITEMS},
        {"&File", "Save Snapshot...", ID_SAVE_SNAPSHOT},
        {"&File", "Load Snapshot...", ID_LOAD_SNAPSHOT},
        {"&File", "E&xit", ID_APP_EXIT},
        {"&View", "&Status Bar", ID_VIEW_STATUS_BAR},
        {"&View", "Task Bar", ID_VIEW_TASK_BAR},
        {"&View", "Settings...", ID_ADVANCED_SETTINGS},
        {"&View", "Advance Settings...", ID_ADVANCE_SCAN_SETTINGS},
        {"Find", "&Find Message", ID_FIND_MESSAGE},
        {"&Help", "About", ID_APP_ABOUT},
        {"&Help", "Software &Help\tCtrl+H", ID_SOFTWARE_HELP},
    };
    QStringList menuTitles;
    QList<QAction*> items;
    // The actions of every menu are gathered into one list, so item i can be compared with
    // expected[i].
    for (QAction* menuAction : m_frame->menuBar()->actions()) {
        menuTitles << menuAction->text();
        items << menuAction->menu()->actions();
    }
    EXPECT_EQ(menuTitles, QStringList({"&File", "&View", "Find", "&Help"}));
    // An assert rather than an expect, so the loop below never indexes past the end of expected.
    ASSERT_EQ(items.size(), int(std::size(expected)));
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), expected[i].text);
        EXPECT_EQ(items[i]->data().toInt(), expected[i].id);
        // The action's parent must be the QMenu that carries the expected title, which checks
        // where the item sits and not only its text.
        EXPECT_EQ(static_cast<QMenu*>(items[i]->parent())->title(), expected[i].menu);
        // FindCommand must return the very action shown in the menu, not a copy with the same id.
        EXPECT_EQ(m_frame->FindCommand(expected[i].id), items[i]);
    }

    QToolBar* toolBar = m_frame->GetToolBar();
    EXPECT_EQ(toolBar->windowTitle(), "Standard");
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QStringList buttons;
    QList<int> ids;
    for (QAction* action : toolBar->actions()) {
        buttons << action->text();
        ids << action->data().toInt();
    }
    EXPECT_EQ(buttons, QStringList({"Select File", "Find", "Help"}));
    EXPECT_EQ(ids, QList<int>({ID_FILE_SELECT, ID_FIND_MESSAGE, ID_SOFTWARE_HELP}));
    // Only the first toolbar button, Select File, carries an icon; Find shows text only.
    EXPECT_FALSE(toolBar->actions()[0]->icon().isNull());
    EXPECT_TRUE(toolBar->actions()[1]->icon().isNull());

    CTasksPane* pane = m_frame->GetTaskPane();
    EXPECT_EQ(pane->windowTitle(), "Task Pane");
    EXPECT_EQ(m_frame->dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_EQ(pane->GroupTitles(), QStringList({"File Analysis Reports"}));
    QStringList tasks;
    QList<int> taskIds;
    for (QToolButton* task : pane->Tasks()) {
        tasks << task->text();
        // Each task button keeps its command id in the dynamic property "commandId".
        taskIds << task->property("commandId").toInt();
    }
    EXPECT_EQ(tasks, QStringList({"Total item types", "Mail flow density by date",
                                  "Mail flow density by senders", "Interaction between users"}));
    EXPECT_EQ(taskIds, QList<int>({5000, 5001, 5002, 5003}));

    EXPECT_EQ(m_frame->GetProgressDlg()->windowTitle(), "Processing...");
    // The progress dialog is created with the frame but stays hidden until a run starts.
    EXPECT_TRUE(m_frame->GetProgressDlg()->isHidden());
}

TEST_F(MainFrameTest, ViewCommandsToggleTheStatusBarAndTheTaskPane)
{
    // Shown first, because isVisible is false for every child of a hidden window.
    ShowAt(1000, 800);
    QAction* statusBarToggle = m_frame->FindCommand(ID_VIEW_STATUS_BAR);
    ASSERT_TRUE(m_frame->statusBar()->isVisible());
    ASSERT_TRUE(m_frame->GetTaskPane()->isVisible());
    EXPECT_TRUE(statusBarToggle->isCheckable());
    EXPECT_TRUE(statusBarToggle->isChecked());
    // Both toggles are switched off and then back on, in a different order, to check that each one
    // acts on its own target only.
    statusBarToggle->trigger();
    m_frame->FindCommand(ID_VIEW_TASK_BAR)->trigger();
    EXPECT_FALSE(m_frame->statusBar()->isVisible());
    EXPECT_FALSE(statusBarToggle->isChecked());
    EXPECT_FALSE(m_frame->GetTaskPane()->isVisible());
    m_frame->FindCommand(ID_VIEW_TASK_BAR)->trigger();
    EXPECT_TRUE(m_frame->GetTaskPane()->isVisible());
    statusBarToggle->trigger();
    EXPECT_TRUE(m_frame->statusBar()->isVisible());
    EXPECT_TRUE(statusBarToggle->isChecked());

    // The menu shows the bar's state whatever hid it.
    m_frame->statusBar()->hide();
    // Emitting the signal a menu sends just before it opens, without opening it, checks that the
    // frame refreshes the check mark from the bar at that moment.
    emit static_cast<QMenu*>(statusBarToggle->parent())->aboutToShow();
    EXPECT_FALSE(statusBarToggle->isChecked());
}

// The save run is not built yet: each of its commands says so instead of
// doing nothing.
TEST_F(MainFrameTest, SaveCommandsWithoutAFolderOrRowsStartNoRun)
{
    const QString box = "Please select a folder to save.";
    int wizards = 0;
    // The hook counts wizard runs and declines, so any save path that reached the wizard would
    // show up in the count instead of blocking on a dialog.
    m_frame->m_runSavingWizard = [&](CSavingWizard&) { ++wizards; return false; };
    m_frame->FindCommand(ID_FILE_SAVE_ITEMS)->trigger();
    EXPECT_EQ(m_boxes.m_texts, QStringList({box}));
    m_boxes.m_texts.clear();
    // ID_FILE_SAVE has no menu item, so it is sent straight through OnCommand; it must show the
    // same box as the menu's Save.
    m_frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(m_boxes.m_texts, QStringList({box}));

    // No selected row: no wizard and no box.
    CPellurnListView* list = m_frame->GetListView();
    // Any command that would open that dialog gets a no-op runner, so it cannot block the test.
    list->m_runGhostscriptInfo = [](QDialog&) {};
    // Each id must exist as a list-view command (checked by the assert); with no row selected,
    // triggering it must show no box.
    for (const int id : {32884, 32885, 32887, 32888, 32889, 32890, 32891}) {
        m_boxes.m_texts.clear();
        ASSERT_NE(list->FindCommand(id), nullptr) << id;
        list->FindCommand(id)->trigger();
        EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << id;
    }
    EXPECT_EQ(wizards, 0);
}

TEST_F(MainFrameTest, BannerShowsUntilTheFrameIsShownAndTheSpareDialogNeverShows)
{
    CBannerDlg* banner = m_frame->GetBannerDlg();
    ASSERT_NE(banner, nullptr);
    // Before the frame is shown the banner has a real size.
    EXPECT_FALSE(banner->size().isEmpty());
    ShowAt(1000, 800);
    // Once the frame is shown the banner has shrunk to an empty size at the origin, and a later
    // resize does not bring it back.
    EXPECT_TRUE(banner->size().isEmpty());
    EXPECT_EQ(banner->pos(), QPoint(0, 0));
    m_frame->resize(1100, 900);
    FlushEvents();
    EXPECT_TRUE(banner->size().isEmpty());

    // Found among the frame's children by type; it exists with the title "Dialog" but is never
    // shown.
    auto* spare = m_frame->findChild<CDialog246*>();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->windowTitle(), "Dialog");
    EXPECT_FALSE(spare->isVisible());
}

TEST_F(MainFrameTest, PanesKeepTheirSizesThroughResizesAndLayoutChanges)
{
    ShowAt(1000, 800);
    int h = ClientHeight();
    QSplitter* left = m_frame->GetSplitLeft();
    QSplitter* right = m_frame->GetSplitRight();
    // The main splitter's first pane opens 215 pixels wide.
    EXPECT_EQ(m_frame->GetSplitMain()->sizes().value(0), 215);
    // The left splitter's top pane takes all but 120 pixels; for a client height of 700 that gives
    // 580.
    EXPECT_EQ(left->sizes().value(0), h - 120);
    // The right splitter's top pane is half the height less 60; for 700 that gives 290.
    EXPECT_EQ(right->sizes().value(0), h / 2 - 60);
    EXPECT_FALSE(left->handle(1)->isEnabled());  // the left bar never moves by hand
    m_frame->resize(1100, 900);  // as when the window manager maximises it
    FlushEvents();
    // The height is read again after the resize, so the expected sizes follow the new client area.
    h = ClientHeight();
    EXPECT_EQ(left->sizes().value(0), h - 120);
    EXPECT_EQ(right->sizes().value(0), h / 2 - 60);

    // Expanding gives the bottom pane of the left splitter 300 pixels instead of 120, and the next
    // resize keeps the expanded share.
    m_frame->ExpandOtherItemsPane();
    EXPECT_EQ(left->sizes().value(0), h - 300);
    m_frame->resize(900, 700);
    FlushEvents();
    h = ClientHeight();
    EXPECT_EQ(left->sizes().value(0), h - 300);
    m_frame->CollapseOtherItemsPane();
    EXPECT_EQ(left->sizes().value(0), h - 120);

    // The calendar layout sets the global g_bListFullHeight, gives the right splitter's bottom
    // pane zero height and locks its handle.
    m_frame->SetCalendarLayout();
    EXPECT_TRUE(g_bListFullHeight);
    EXPECT_EQ(right->sizes().value(1), 0);
    EXPECT_FALSE(right->handle(1)->isEnabled());
    m_frame->SetNormalLayout();
    EXPECT_FALSE(g_bListFullHeight);
    // Back in the normal layout the right top pane is half the height less 100, not less 60 as at
    // start-up; for h = 700 that is 250.
    EXPECT_EQ(right->sizes().value(0), h / 2 - 100);
    EXPECT_TRUE(right->handle(1)->isEnabled());

    // A resize below the minimum is refused: the frame stays at least 700 by 500.
    m_frame->resize(300, 200);
    FlushEvents();
    EXPECT_GE(m_frame->width(), 700);
    EXPECT_GE(m_frame->height(), 500);
}

TEST_F(MainFrameTest, BusyFlagRefusesCommandsWithTheirTextsUntilTheOutermostHandlerEnds)
{
    // A command paired with the exact box text it must be refused with while the frame is busy.
    struct Case { int id; const char* text; };
    const Case cases[] = {
        {ID_FILE_SELECT, "Please stop the current process."},
        {ID_FIND_MESSAGE, "Please wait while current process finishes..."},
        {ID_REPORT_BY_SENDER, "Please wait while current process finishes..."},
    };
    {
        // Stands for a handler that is running; it lives until the closing brace below, so every
        // check in between runs while the frame is busy.
        CMainFrame::CHandlerScope outer(*m_frame, true);
        {
            // A handler nested inside the running one (through the pump) ends first.
            CMainFrame::CHandlerScope nested(*m_frame, true);
        }
        // The nested scope has already ended, yet the frame is still busy, because only the end of
        // the outermost scope clears the flag.
        ASSERT_TRUE(m_frame->IsBusy());
        for (const Case& c : cases) {
            m_boxes.m_texts.clear();
            // File selection is refused with the text that asks the user to stop, while Find and
            // the sender report are refused with the text that asks the user to wait.
            m_frame->OnCommand(c.id);
            EXPECT_EQ(m_boxes.m_texts, QStringList({c.text})) << c.id;
        }
        m_boxes.m_texts.clear();
        // Both snapshot commands are refused with the stop text, one box each.
        m_frame->OnSaveSnapshot();
        m_frame->OnLoadSnapshot();
        EXPECT_EQ(m_boxes.m_texts, QStringList({"Please stop the current process.",
                                                "Please stop the current process."}));
        // The refused report command never recorded its kind, so the refusal happens before any
        // report state changes.
        EXPECT_EQ(m_frame->m_nReportKind, 0);
    }
    EXPECT_FALSE(m_frame->IsBusy());
    m_boxes.m_texts.clear();
    int wizards = 0;
    // Once the frame is idle, the wizard hook cancels at once and counts how often the wizard was
    // started.
    m_frame->m_runSelectFileWizard = [&wizards](CDravoPropSheet&) {
        ++wizards;
        return int(IDCANCEL);
    };
    for (const Case& c : cases)
        m_frame->OnCommand(c.id);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    // With the frame idle no command shows a box, and only file selection starts the wizard.
    EXPECT_EQ(wizards, 1);
}

TEST_F(MainFrameTest, CloseAsksAndNoKeepsTheFrame)
{
    ShowAt(800, 600);
    // The scripted No makes the close question decline.
    m_boxes.m_yesNoAnswer = IDNO;
    // close() returns false because the frame ignores the close event after the No.
    EXPECT_FALSE(m_frame->close());
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Are you sure, you want to close this application ?"}));
    // Declining the close does not set the cancel flag, so a running scan would go on.
    EXPECT_EQ(m_frame->m_bCancel, 0);
    FlushEvents();
    // Flushing would run a scheduled deletion; the frame is still there, so none was scheduled.
    ASSERT_FALSE(m_frame.isNull());

    m_boxes.m_yesNoAnswer = IDYES;
    // With Yes the close is accepted, and the deletion scheduled by WA_DeleteOnClose runs at the
    // next flush.
    EXPECT_TRUE(m_frame->close());
    FlushEvents();
    EXPECT_TRUE(m_frame.isNull());
}

TEST_F(MainFrameTest, CtrlXAndExitAskTheCloseQuestion)
{
    ShowAt(800, 600);
    m_boxes.m_yesNoAnswer = IDNO;
    // The shortcut is found among the frame's children by its key, and its signal is emitted
    // directly instead of sending a key event.
    for (QShortcut* shortcut : m_frame->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence("Ctrl+X"))
            emit shortcut->activated();
    FlushEvents();  // Ctrl+X posts the close
    // Exit is triggered after the Ctrl+X close has been processed, so the two questions come one
    // after the other and are recorded in that order.
    m_frame->FindCommand(ID_APP_EXIT)->trigger();
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Are you sure, you want to close this application ?",
                                            "Are you sure, you want to close this application ?"}));
}

TEST_F(MainFrameTest, CloseConfirmedWhileAHandlerRunsWaitsUntilItReturns)
{
    ShowAt(800, 600);
    {
        // Stands for an engine handler that is still running while the user closes the window.
        CMainFrame::CHandlerScope running(*m_frame, true);
        // The user closes the window while the engine pumps messages.
        QMetaObject::invokeMethod(m_frame, &QWidget::close, Qt::QueuedConnection);
        // The pump dispatches the queued close, which asks its question; since a handler is
        // running, the close is held back.
        EXPECT_EQ(m_frame->PumpMessages(), 1);  // the running loop is told to stop
        {
            // A nested handler that ends does not carry out the held close; only the outer scope
            // does.
            CMainFrame::CHandlerScope nested(*m_frame, false);
        }
        FlushEvents();
        ASSERT_FALSE(m_frame.isNull());
        EXPECT_TRUE(m_frame->isVisible());
        // The frame is still visible after the flush, and the held close is recorded in
        // m_bCloseRequested.
        EXPECT_EQ(m_frame->m_bCloseRequested, 1);
    }
    FlushEvents();
    // Leaving the outer scope carries out the held close, and the flush then runs the deletion.
    EXPECT_TRUE(m_frame.isNull());
    EXPECT_EQ(m_boxes.m_texts.size(), 1);  // asked once
}

TEST_F(MainFrameTest, AdvancedSettingsComeFromTheProfileAndTheLookIsStored)
{
    // The fixture's frame is deleted first, so the profile values below are written before the
    // next frame reads them.
    delete m_frame.data();
    {
        CProfileSettings profile("Vandrel VIEWER12p", "Morvent");
        // Only a pair whose dialog number matches its check number is read, and the non-zero 7
        // under Check5 comes back as 1 in the list below.
        profile.WriteProfileInt("CPellurnAdvanceSettingDlg3", "Check3", 1);
        profile.WriteProfileInt("CPellurnAdvanceSettingDlg5", "Check5", 7);
        profile.WriteProfileInt("CPellurnAdvanceSettingDlg1", "Check2", 1);  // wrong pair: ignored
        profile.WriteProfileInt("Settings", "ApplicationLook", 32833);
    }
    m_frame = new CMainFrame;
    // m_bCheck holds the five flags in order; element n-1 comes from dialog n and check n.
    EXPECT_EQ(QList<int>(std::begin(m_frame->m_bCheck), std::end(m_frame->m_bCheck)),
              QList<int>({0, 0, 1, 0, 1}));
    EXPECT_EQ(m_frame->m_nAppLook, ID_LOOK_OFFICE_2007_BLACK);  // the stored look is not used
    CProfileSettings profile("Vandrel VIEWER12p", "Morvent");
    // Building the frame wrote its own look back to the profile, replacing the value stored above.
    EXPECT_EQ(profile.GetProfileInt("Settings", "ApplicationLook", 0), ID_LOOK_OFFICE_2007_BLACK);
    // The five flags are reset to 0 so that later frames in the run read a cleared profile.
    for (int n = 1; n <= 5; ++n)
        profile.WriteProfileInt(QString("CPellurnAdvanceSettingDlg%1").arg(n), QString("Check%1").arg(n), 0);
}

TEST_F(MainFrameTest, DestructionDeletesEveryOpenStoreWithItsWorkFolder)
{
    // The QPointer shows whether the progress dialog is destroyed along with the frame.
    QPointer<CProgressDlg> progress = m_frame->GetProgressDlg();
    QTemporaryDir temp;
    QStringList workFolders;
    for (const char* name : {"a", "b"}) {
        const QString folder = temp.filePath(name);
        ASSERT_TRUE(QDir().mkdir(folder));
        // Each folder is registered as owned before a store is made on it; the test asserts that
        // the registration succeeded.
        ASSERT_TRUE(RegisterOwnedWorkFolder(folder));
        workFolders << folder;
        // The frame's list takes the stores, each with its folder path ending in a slash;
        // destroying the frame must delete both the stores and their folders.
        m_frame->m_openStores.append(new COstStore(folder + '/'));
    }
    delete m_frame.data();
    for (const QString& folder : workFolders)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_TRUE(progress.isNull());
}

TEST_F(MainFrameTest, CancelRequestSetsTheFlagThatThePumpReturns)
{
    // Nothing has asked for a cancel yet, so the pump reports 0.
    EXPECT_EQ(m_frame->PumpMessages(), 0);
    PostMessage(m_frame, WMU_CANCEL_REQUEST);
    // The engine polls the callback in its loops; within a few polls (the
    // callback dispatches at most every few milliseconds) the request is seen.
    const ScanCancelCallback callback = &CMainFrame::PumpMessagesCallback;
    // The callback is polled for at most two seconds; any non-zero stop value ends the loop early.
    QElapsedTimer clock;
    clock.start();
    uint8_t stop = 0;
    while (!stop && clock.elapsed() < 2000)
        stop = callback(m_frame.data());
    EXPECT_EQ(stop, 1);
    // The flag stays set until something starts anew: the Find command does.
    EXPECT_EQ(m_frame->PumpMessages(), 1);
    ASSERT_EQ(m_frame->m_bCancel, 1);
    // Find is one command that starts anew, and starting clears m_bCancel to 0.
    m_frame->FindCommand(ID_FIND_MESSAGE)->trigger();
    EXPECT_EQ(m_frame->m_bCancel, 0);
}
