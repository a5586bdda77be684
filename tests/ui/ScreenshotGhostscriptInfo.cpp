// ui_screenshot_gsinfo PNG: shows the Ghostscript information dialog and
// saves a picture of it as PNG. A support program for looking at the dialog
// under a virtual X server; not a test.
#include "ui/GhostscriptInfoDlg.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshot_gsinfo PNG\n");
        return 2;
    }
    CGhostscriptInfoDlg dlg;
    dlg.show();
    // Long enough for the window manager-less X server to map and paint it.
    QTimer::singleShot(1000, &dlg, [&dlg, argv] {
        const bool saved = dlg.grab().save(QString::fromLocal8Bit(argv[1]));
        dlg.done(saved ? QDialog::Accepted : QDialog::Rejected);
    });
    return dlg.exec() == QDialog::Accepted ? 0 : 1;
}
