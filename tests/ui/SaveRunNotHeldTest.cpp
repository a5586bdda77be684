// A save run pumps the window's events while it waits, so whatever the user
// opens meanwhile is handled inside the run: a box or dialog that waited for
// the user there would hold the run until it was closed. Refusals, About,
// the settings, the list's report and the close and stop questions are
// shown beside the run, which saves every item while they stay open (the
// refusals and the stop question go when it ends); a
// refused folder click or key leaves the tree's highlight and the list on
// the folder the run found, so the next Save takes that folder again.
#include "FindTestSupport.h"
#include "UiTestSupport.h"
#include "ViewTestSupport.h"

#include "platform/WorkFolders.h"
#include "platform/widgets/QtMessageBoxService.h"
#include "store/ComposeAhead.h"
#include "store/OstStore.h"
#include "store/SaveOptions.h"
#include "ui/AboutDlg.h"
#include "ui/AdvancedSettingsDlg.h"
#include "ui/CommandIds.h"
#include "ui/DravoPropSheet.h"
#include "ui/FindMessageDlg.h"
#include "ui/FolderPathList.h"
#include "ui/FolderTreeView.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/ProgressDlg.h"
#include "ui/SavingWizard.h"
#include "ui/ScanMode.h"

#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kWait = QStringLiteral("Please wait while current process finishes...");
const QString kStop = QStringLiteral("Please stop the current process.");
const QString kClose = QStringLiteral("Are you sure, you want to close this application ?");
const QString kStopQuestion = QStringLiteral("Do you really want to stop current process?");
// enron.pst's folder "Personal" holds this many messages and no folder.
constexpr int kPersonalItems = 47;

// The boxes the user sees, except that one which would wait (the run's end
// box) is answered at once and recorded: a refusal that waited would be
// found among those.
class CSeenBoxes : public CQtMessageBoxService
{
public:
    CSeenBoxes() : m_previous(SetMessageBoxService(this)) {}
    ~CSeenBoxes() override
    {
        qDeleteAll(OpenNoWaitBoxes());
        SetMessageBoxService(m_previous);
    }
    int Show(const QString& text, const QString&, unsigned type) override
    {
        m_waited << text;
        return type == MB_YESNO ? IDNO : IDOK;
    }
    QStringList m_waited;

private:
    IMessageBoxService* m_previous;
};

// The real boxes, those that wait included: a box that waits is answered
// (No, or OK) from its own loop, and its words are recorded; m_onWaiting
// sees it shown first.
class CAnsweredBoxes : public QObject
{
public:
    CAnsweredBoxes() : m_previous(SetMessageBoxService(&m_service)) { qApp->installEventFilter(this); }
    ~CAnsweredBoxes() override
    {
        qApp->removeEventFilter(this);
        qDeleteAll(m_service.OpenNoWaitBoxes());
        SetMessageBoxService(m_previous);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && box->windowModality() != Qt::NonModal) {
            m_waited << box->text();
            if (m_onWaiting)
                m_onWaiting(*box);
            QMetaObject::invokeMethod(
                box,
                [box] {
                    QAbstractButton* no = box->button(QMessageBox::No);
                    (no ? no : box->button(QMessageBox::Ok))->click();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

    CQtMessageBoxService m_service;
    QStringList m_waited;
    std::function<void(QMessageBox&)> m_onWaiting;

private:
    IMessageBoxService* m_previous;
};

class SaveRunNotHeldTest : public FrameWithStores
{
protected:
    void SetUp() override
    {
        FrameWithStores::SetUp();
        // One worker beside the run: the run waits on it through the pump.
        CComposeAhead::PinWorkersForTests(1);
    }
    void TearDown() override
    {
        CComposeAhead::PinWorkersForTests(-1);
        FrameWithStores::TearDown();
    }

    // Saves the folder the tree highlights (Ctrl+S) as EML into dest and
    // calls disturb once, from inside the run's pump, two items in.
    void SaveHighlighted(const QString& dest, const std::function<void()>& disturb)
    {
        m_frame->m_runSavingWizard = [dest](CSavingWizard& wizard) {
            wizard.m_nSaveType = kSaveTypeEml;
            wizard.m_strSaveFolder = dest;
            return true;
        };
        bool done = false;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, m_frame, [&] {
            if (done || !m_frame->m_pSaveRun || m_frame->m_pSavingStore->m_nSavedCount < 2)
                return;
            done = true;
            disturb();
        });
        timer.start();
        m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
        timer.stop();
        EXPECT_TRUE(done);
    }

    // Opens enron.pst and lists its folder "Personal", highlighted in the
    // tree as a click leaves it.
    HTREEITEM ListPersonal()
    {
        const HTREEITEM personal = OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal");
        if (personal)
            m_frame->GetFolderView()->GetTreeView()->SelectItem(personal);
        return personal;
    }

    template <class T>
    QList<T*> OpenDialogs() const
    {
        QList<T*> open;
        for (T* dialog : m_frame->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly))
            if (dialog->isVisible())
                open << dialog;
        return open;
    }
};

TEST_F(SaveRunNotHeldTest, WhatOpensDuringARunLeavesItSavingAndTheListedFolderHighlighted)
{
    // The picture: two stores, one folder of the first listed and
    // saved, a folder of the other clicked while the run goes.
    const HTREEITEM other = Open(FixturePath("go-pst/support.pst"));
    ASSERT_TRUE(other);
    const HTREEITEM drafts = FindItem(MainTree(), other, "Drafts");
    ASSERT_TRUE(drafts);
    const HTREEITEM personal = OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal");
    ASSERT_TRUE(personal);
    CFolderTreeView* tree = m_frame->GetFolderView()->GetTreeView();
    for (HTREEITEM up = MainTree().GetParentItem(drafts); up; up = MainTree().GetParentItem(up))
        MainTree().Expand(up, TVE_EXPAND);
    tree->SelectItem(personal);
    tree->ShowAtTop(drafts);
    FlushEvents();
    ASSERT_EQ(tree->HitTest(tree->LabelCenter(drafts)), drafts);
    COtherItemForm* form = m_frame->GetOtherItemView()->GetForm();
    form->GetKindButton(COtherItemForm::kCalendarId)->click();
    CFolderPathList* links = form->GetList();
    ASSERT_GT(links->GetRowCount(), 0);
    links->setCurrentItem(nullptr);
    FlushEvents();

    CSeenBoxes boxes;
    int modalDialogs = 0;
    m_frame->m_runSmallDialog = [&modalDialogs](QDialog& dialog) {
        ++modalDialogs;
        return dialog.result();
    };
    int reportChoosers = 0;
    m_frame->GetListView()->m_runReportFolderChooser = [&reportChoosers] {
        ++reportChoosers;
        return QString();
    };

    const struct
    {
        const char* trigger;
        std::function<void()> act;
        QString box;                       // the words shown beside the run
        const QMetaObject* dialog = nullptr; // or the dialog left open beside it
        bool boxOutlivesRun = false;       // a question about the program, not the run
    } triggers[] = {
        {"folder click", [&] { Click(tree->viewport(), tree->LabelCenter(drafts)); }, kWait},
        {"folder key", [&] { PressKey(tree, Qt::Key_Down); }, kWait},
        {"pane's folder link",
         [&] { Click(links->viewport(), links->visualItemRect(links->topLevelItem(0)).center()); }, kWait},
        {"About", [&] { m_frame->OnCommand(ID_APP_ABOUT); }, {}, &CAboutDlg::staticMetaObject},
        {"Settings", [&] { m_frame->OnCommand(ID_ADVANCED_SETTINGS); }, {}, &CAdvancedSettingsDlg::staticMetaObject},
        {"Advance Settings", [&] { m_frame->OnCommand(ID_ADVANCE_SCAN_SETTINGS); }, kStop},
        {"list's report", [&] { m_frame->GetListView()->OnCommand(ID_LIST_HTML_REPORT); }, kWait},
        {"closing the window", [&] { m_frame->close(); }, kClose, nullptr, true},
        {"Cancel, not answered yet", [&] { m_frame->GetProgressDlg()->m_btnCancel->click(); }, kStopQuestion},
    };
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.trigger);
        QTemporaryDir dest;
        bool stopAtHand = false;
        QStringList beside;
        boxes.m_waited.clear();
        SaveHighlighted(dest.path(), [&] {
            // Asked twice, as an impatient user does: one box, one dialog.
            t.act();
            t.act();
            for (QMessageBox* box : boxes.OpenNoWaitBoxes())
                if (box->windowModality() == Qt::NonModal)
                    beside << box->text();
            // Cancel stays in reach and in view: nothing modal, nothing over it.
            CProgressDlg* progress = m_frame->GetProgressDlg();
            stopAtHand = progress->isVisible() && progress->m_btnCancel->isEnabled()
                      && !QApplication::activeModalWidget();
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (shown != progress && shown != m_frame && shown->isVisible()
                    && shown->frameGeometry().intersects(progress->frameGeometry()))
                    stopAtHand = false;
        });
        EXPECT_TRUE(stopAtHand);
        // Every item saved while what was opened stays open.
        EXPECT_EQ(EmlFileCount(dest.path()), kPersonalItems);
        EXPECT_EQ(boxes.m_waited.join('\n').toStdString(),
                  (QStringLiteral("%1 item(s) saved to ").arg(kPersonalItems) + QDir::toNativeSeparators(dest.path() + "/"))
                      .toStdString());
        EXPECT_EQ(beside, t.box.isEmpty() ? QStringList() : QStringList({t.box}));
        // A refusal or a question about the run goes with it.
        const QList<QMessageBox*> open = boxes.OpenNoWaitBoxes();
        ASSERT_EQ(open.size(), t.boxOutlivesRun ? 1 : 0);
        if (t.boxOutlivesRun) {
            EXPECT_EQ(open[0]->text().toStdString(), t.box.toStdString());
        }
        const QList<QDialog*> dialogs = OpenDialogs<QDialog>();
        const auto opened = std::count_if(dialogs.begin(), dialogs.end(), [&](QDialog* dialog) {
            return t.dialog && dialog->metaObject() == t.dialog;
        });
        EXPECT_EQ(opened, t.dialog ? 1 : 0);
        EXPECT_EQ(modalDialogs, 0);
        EXPECT_EQ(reportChoosers, 0);
        // The highlight and the list are the folder's that was saved.
        EXPECT_EQ(tree->GetSelectedItem(), personal);
        EXPECT_EQ(m_frame->m_hListedFolder, personal);
        EXPECT_EQ(m_frame->GetListView()->GetItemGrid().GetRowCount(), size_t(kPersonalItems));
        EXPECT_EQ(links->currentItem(), nullptr);
        EXPECT_TRUE(m_frame->isVisible());

        // The user closes it at last ("No" to the close question).
        for (QMessageBox* box : open) {
            QAbstractButton* button = box->button(QMessageBox::No);
            (button ? button : box->button(QMessageBox::Ok))->click();
        }
        for (QDialog* dialog : dialogs)
            if (t.dialog && dialog->metaObject() == t.dialog)
                dialog->reject();
        FlushEvents();
        EXPECT_TRUE(boxes.OpenNoWaitBoxes().isEmpty());
        EXPECT_TRUE(m_frame->isVisible());
    }

    // Ctrl+S after the refusals saves the folder listed all along.
    QTemporaryDir dest;
    SaveHighlighted(dest.path(), [] {});
    EXPECT_EQ(EmlFileCount(dest.path()), kPersonalItems);
}

// Yes to the close question asked during a run stops the run, and the
// window closes once the run has returned; the question never held it.
TEST_F(SaveRunNotHeldTest, YesToTheCloseQuestionStopsTheRunAndClosesAfterIt)
{
    ASSERT_TRUE(ListPersonal());
    m_boxes.m_yesNoAnswer = IDYES;
    m_boxes.m_texts.clear();
    QTemporaryDir dest;
    bool visibleAfterYes = false;
    SaveHighlighted(dest.path(), [&] {
        m_frame->close();
        visibleAfterYes = m_frame->isVisible();
    });
    EXPECT_TRUE(visibleAfterYes);
    EXPECT_EQ(m_boxes.m_noWaitTexts.join('\n').toStdString(), kClose.toStdString());
    EXPECT_LT(EmlFileCount(dest.path()), kPersonalItems);
    EXPECT_FALSE(m_frame->isVisible());
}

// Cancel pressed, the stop question left unanswered while the run ends by
// itself: the question goes with its run. Left open, a Yes during the next
// run stopped that one, and the end box, shown over the question the window
// manager still held active after the click, hung on the question and went
// with it while it waited (the program aborted).
TEST_F(SaveRunNotHeldTest, AStopQuestionLeftUnansweredGoesWithItsRun)
{
    ASSERT_TRUE(ListPersonal());
    CAnsweredBoxes boxes;

    QTemporaryDir first;
    QPointer<QMessageBox> question;
    SaveHighlighted(first.path(), [&] {
        m_frame->GetProgressDlg()->m_btnCancel->click();
        // A refusal beside it, which goes with the run as well.
        m_frame->OnCommand(ID_ADVANCE_SCAN_SETTINGS);
        const QList<QMessageBox*> open = boxes.m_service.OpenNoWaitBoxes();
        ASSERT_EQ(open.size(), 2);
        question = open[0];
        EXPECT_EQ(question->text().toStdString(), kStopQuestion.toStdString());
    });
    EXPECT_EQ(EmlFileCount(first.path()), kPersonalItems);
    EXPECT_EQ(boxes.m_waited, QStringList({QStringLiteral("%1 item(s) saved to ").arg(kPersonalItems)
                                           + QDir::toNativeSeparators(first.path() + "/")}));
    EXPECT_TRUE(boxes.m_service.OpenNoWaitBoxes().isEmpty());

    // Ctrl+S again; Yes to the old question if it were still there.
    QTemporaryDir second;
    SaveHighlighted(second.path(), [&] {
        if (!question || !question->isVisible())
            return;
        question->activateWindow();
        QCoreApplication::processEvents();
        question->button(QMessageBox::Yes)->click();
        // Under a window manager the closed box stays the active window until
        // the manager gives another the focus, after the run has ended.
        QApplication::setActiveWindow(question);
    });
    FlushEvents();
    EXPECT_EQ(question, nullptr);
    EXPECT_EQ(EmlFileCount(second.path()), kPersonalItems);
    EXPECT_EQ(boxes.m_waited.size(), 2);
}

// The same runs on screens of other sizes (1600x900, 1024x600: see the
// test list), besides the test platform's own.
class DialogsOnScreenTest : public SaveRunNotHeldTest
{
protected:
    void SetUp() override
    {
        SaveRunNotHeldTest::SetUp();
        m_frame->showMaximized();
        FlushEvents();
    }

    static QRect Room() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Every dialog open lies on the screen's free area, and none covers the
    // progress window: its status lines and its Cancel stay in view.
    void ExpectProgressInViewAndAllOnScreen()
    {
        const CProgressDlg* progress = m_frame->GetProgressDlg();
        ASSERT_TRUE(progress->isVisible());
        const QRect cancel(progress->m_btnCancel->mapToGlobal(QPoint()), progress->m_btnCancel->size());
        EXPECT_TRUE(Room().contains(cancel));
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (!shown->isVisible() || shown == m_frame)
                continue;
            const std::string name = shown->windowTitle().toStdString();
            EXPECT_TRUE(Room().contains(shown->frameGeometry())) << name;
            if (shown != progress) {
                EXPECT_FALSE(shown->frameGeometry().intersects(progress->frameGeometry())) << name;
            }
        }
    }
};

TEST_F(DialogsOnScreenTest, WhatOpensBesideASaveLeavesTheProgressWindowInView)
{
    ASSERT_TRUE(ListPersonal());
    CSeenBoxes boxes;
    QTemporaryDir dest;
    SaveHighlighted(dest.path(), [&] {
        const struct
        {
            const char* what;
            std::function<void()> open;
        } opened[] = {
            {"a refusal", [&] { m_frame->OnCommand(ID_FIND_MESSAGE); }},
            {"About", [&] { m_frame->OnCommand(ID_APP_ABOUT); }},
            {"Settings", [&] { m_frame->OnCommand(ID_ADVANCED_SETTINGS); }},
            {"the stop question", [&] { m_frame->GetProgressDlg()->m_btnCancel->click(); }},
            {"the close question", [&] { m_frame->close(); }},
        };
        for (const auto& next : opened) {
            SCOPED_TRACE(next.what);
            next.open();
            ExpectProgressInViewAndAllOnScreen();
        }
        EXPECT_EQ(boxes.OpenNoWaitBoxes().size(), 3);
    });
    EXPECT_EQ(EmlFileCount(dest.path()), kPersonalItems);
    for (QDialog* dialog : OpenDialogs<QDialog>())
        if (dialog != m_frame->GetProgressDlg())
            dialog->reject();
}

// "Invalid file" at the end of a scan, over the scan's progress window.
TEST_F(DialogsOnScreenTest, ABoxThatWaitsLeavesTheProgressWindowInView)
{
    const QString text = m_dir->filePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
    file.close();
    const QString work = m_dir->filePath("work");
    ASSERT_TRUE(QDir().mkpath(work) && RegisterOwnedWorkFolder(work));
    CAnsweredBoxes boxes;
    int seen = 0;
    boxes.m_onWaiting = [&](QMessageBox& box) {
        ++seen;
        SCOPED_TRACE(box.text().toStdString());
        ExpectProgressInViewAndAllOnScreen();
    };
    m_frame->OpenAndScanStore(text, work + '/', SCAN_QUICK, false, QString());
    EXPECT_EQ(boxes.m_waited, QStringList({"Invalid file"}));
    EXPECT_EQ(seen, 1);
}

// The saving wizard and Find open no larger than the screen, their buttons on it.
TEST_F(DialogsOnScreenTest, LargeDialogsFitTheScreenWithTheirButtons)
{
    CSavingWizard wizard(m_frame, 0);
    CFindMessageDlg find(m_frame, m_frame);
    CDravoPropSheet& sheet = wizard.Sheet();
    for (QDialog* dialog : {static_cast<QDialog*>(&sheet), static_cast<QDialog*>(&find)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        FlushEvents();
        EXPECT_TRUE(Room().contains(dialog->frameGeometry()));
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            const QRect rect(button->mapToGlobal(QPoint()), button->size());
            EXPECT_TRUE(Room().contains(rect)) << button->text().toStdString();
        }
        dialog->hide();
    }
    for (QWizard::WizardButton which : {QWizard::NextButton, QWizard::CancelButton})
        EXPECT_TRUE(sheet.button(which)->isVisibleTo(&sheet));
}

} // namespace
