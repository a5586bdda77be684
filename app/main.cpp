#include "ui/FrameTexts.h"
#include "ui/MarrowbyApp.h"
#include "ui/MainFrame.h"

#include "platform/FullDisk.h"
#include "platform/InstanceLock.h"
#include "platform/widgets/QtMessageBoxService.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace {

// QUORLIN_SCREENSHOT=<file.png> saves a picture of the main window shortly after
// start and quits; QUORLIN_SCREENSHOT_SCREEN=<file.png> also saves the whole
// screen, with the Select File wizard open over the window (both used by
// scripts/screenshot.sh under Xvfb).
void ScheduleScreenshot(CMarrowbyApp& app)
{
    const QString target = qEnvironmentVariable("QUORLIN_SCREENSHOT");
    if (target.isEmpty())
        return;
    const QString screenTarget = qEnvironmentVariable("QUORLIN_SCREENSHOT_SCREEN");
    // A bare virtual X server has no window manager to maximise the window.
    if (CMainFrame* frame = app.GetMainFrame())
        frame->setGeometry(frame->screen()->availableGeometry());
    QTimer::singleShot(1500, [&app, target, screenTarget] {
        if (CMainFrame* frame = app.GetMainFrame()) {
            frame->grab().save(target);
            if (!screenTarget.isEmpty())
                frame->screen()->grabWindow(0).save(screenTarget);
        }
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    QApplication qtApp(argc, argv);
    CQtMessageBoxService messageBoxes;
    SetMessageBoxService(&messageBoxes);
    CInstanceLock instanceLock(kInstanceMutexName);
    CMarrowbyApp theApp(instanceLock);
    if (!theApp.InitInstance())
        return 0;
    ScheduleScreenshot(theApp);
    const int result = qtApp.exec();
    theApp.ExitInstance();
    SetMessageBoxService(nullptr);
    return result;
}
