// ui_screenshot_framed_dialogs OUTDIR: the whole screen with the saving
// wizard, and then with the Help window, over the maximised main window, each
// once the window manager has framed it, saved as
// OUTDIR/quorlin-framed-saving-wizard-WxH.png and quorlin-framed-help-WxH.png
// for a screen of WxH (scripts/screenshot.sh runs it under openbox on small
// screens, where the frame's place shows whether the title bar and the
// buttons are in view).
#include "ScreenshotProgram.h"

#include "ui/DravoPropSheet.h"
#include "ui/HelpWindow.h"
#include "ui/SavingWizard.h"

#include "platform/widgets/QtMessageBoxService.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

constexpr int kSettleMs = 500;

// Until the manager has framed and mapped window, and a moment more for what
// the program does then to reach the screen.
void WaitUntilFramed(const QWidget& window)
{
    while (!window.windowHandle()->isExposed() || window.windowHandle()->frameMargins().isNull())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QEventLoop settle;
    QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
}

bool SaveScreen(const QWidget& window, const QString& folder, const char* name)
{
    WaitUntilFramed(window);
    const QSize size = window.screen()->size();
    const QString path = QString("%1/quorlin-framed-%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height());
    return SavePicture(window.screen()->grabWindow(0), path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    CQtMessageBoxService messageBoxes;
    UsePrivateProfile(scratch, messageBoxes);

    CMainFrame frame;
    frame.showMaximized();
    WaitUntilFramed(frame);

    bool saved;
    {
        CSavingWizard wizard(&frame, 0);
        wizard.Sheet().show();
        saved = SaveScreen(wizard.Sheet(), folder, "saving-wizard");
    }
    if (CHelpWindow* help = CHelpWindow::Open(&frame))
        saved = SaveScreen(*help, folder, "help") && saved;
    else
        saved = false;
    SetMessageBoxService(nullptr);
    return saved ? 0 : 1;
}
