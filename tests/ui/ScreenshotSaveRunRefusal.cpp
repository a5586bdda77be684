// ui_screenshot_save_run STORE OTHER_STORE FOLDER: opens both stores, lists
// the folder "Personal" of the first and saves it as EML; while the run goes,
// clicks the folder "Drafts" of the other store and asks for the About box
// and the settings. Saves the screen then, as FOLDER/quorlin-run-refusal.png
// (the progress window, the refusal, About and the settings beside it; the
// main window maximised on a screen smaller than it), and once the run has
// ended (the
// refusal gone with it, About still open), as
// FOLDER/quorlin-run-refusal-after.png. A support
// program for a virtual X server; not a test.
#include "ScreenshotProgram.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/QtMessageBoxService.h"
#include "store/OstStore.h"
#include "store/SaveOptions.h"
#include "ui/CommandIds.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/ProgramResources.h"
#include "ui/SavingWizard.h"
#include "ui/ScanMode.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Boxes that would wait go to the terminal (the run's end box); those that
// do not wait are shown.
class CScreenBoxes : public CQtMessageBoxService
{
public:
    int Show(const QString& text, const QString&, unsigned type) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return type == MB_YESNO ? IDNO : IDOK;
    }
};

void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

HTREEITEM FindItem(const CTreeCtrl& tree, HTREEITEM parent, const QString& text)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        if (tree.GetItemText(child) == text)
            return child;
        if (HTREEITEM found = FindItem(tree, child, text))
            return found;
    }
    return nullptr;
}

void ClickAt(QWidget* widget, const QPoint& at)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORE OTHER_STORE FOLDER\n", argv[0]);
        return 2;
    }
    const QString storePath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString otherPath = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString folder = QString::fromLocal8Bit(argv[3]);
    QTemporaryDir scratch;
    CScreenBoxes boxes;
    UsePrivateProfile(scratch, boxes);

    CMainFrame frame;
    ShowFrame(frame);
    if (!frame.screen()->availableGeometry().contains(frame.frameGeometry()))
        frame.showMaximized();
    frame.OpenAndScanStore(otherPath, scratch.filePath("work1/"), SCAN_QUICK, false, QString());
    frame.OpenAndScanStore(storePath, scratch.filePath("work2/"), SCAN_QUICK, false, QString());
    CTreeCtrl& tree = frame.GetFolderView()->GetTreeCtrl();
    CFolderTreeView* view = frame.GetFolderView()->GetTreeView();
    const HTREEITEM personal = FindItem(tree, TVI_ROOT, "Personal");
    const HTREEITEM drafts = FindItem(tree, TVI_ROOT, "Drafts");
    if (!personal || !drafts) {
        std::fprintf(stderr, "no Personal or no Drafts folder\n");
        return 1;
    }
    for (HTREEITEM up = tree.GetParentItem(drafts); up; up = tree.GetParentItem(up))
        tree.Expand(up, TVE_EXPAND);
    view->SelectItem(personal);
    frame.OnFolderSelected(WPARAM(personal), 0);
    Settle(500);

    QTemporaryDir dest;
    frame.m_runSavingWizard = [&dest](CSavingWizard& wizard) {
        wizard.m_nSaveType = kSaveTypeEml;
        wizard.m_strSaveFolder = dest.path();
        return true;
    };
    bool saved = true;
    bool done = false;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, &frame, [&] {
        if (done || !frame.m_pSaveRun || frame.m_pSavingStore->m_nSavedCount < 2)
            return;
        done = true;
        ClickAt(view->viewport(), view->LabelCenter(drafts));
        frame.OnCommand(ID_APP_ABOUT);
        frame.OnCommand(ID_ADVANCED_SETTINGS);
        Settle(800);
        saved = SavePicture(frame.screen()->grabWindow(0), folder + "/quorlin-run-refusal.png") && saved;
    });
    timer.start();
    frame.OnCommand(ID_FILE_SAVE_ITEMS);
    timer.stop();
    Settle(800);
    saved = SavePicture(frame.screen()->grabWindow(0), folder + "/quorlin-run-refusal-after.png") && saved;
    SetMessageBoxService(nullptr);
    return saved && done ? 0 : 1;
}
