// ui_screenshot_export_dialogs PAGE_PNG FOLDERS_PNG: the IMAP settings page
// for a company account and the store-folder dialog over a store with nested
// folders, each saved as a picture (scripts/screenshot.sh runs it under Xvfb).
#include "platform/InstanceLock.h"
#include "platform/StoreNamespace.h"
#include "platform/widgets/TreeCtrlView.h"
#include "ui/DlgImapSettings.h"
#include "ui/DravoPropSheet.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/OeFolderDlg.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Only picture names: a store path given here by mistake would be overwritten.
    if (argc < 3 || !QString::fromLocal8Bit(argv[1]).endsWith(QLatin1String(".png"))
        || !QString::fromLocal8Bit(argv[2]).endsWith(QLatin1String(".png"))) {
        std::fprintf(stderr, "usage: %s PAGE_PNG FOLDERS_PNG\n", argv[0]);
        return 2;
    }
    CInstanceLock lock(QStringLiteral("Global\\{export dialogs screenshot}"));
    CMarrowbyApp theApp(lock);
    theApp.m_strImapService = QStringLiteral("Company IMAP Account");

    CDravoPropSheet sheet(QStringLiteral("Save"));
    sheet.AddPage(new CSheetPage);
    auto* page = new CDlgImapSettings;
    sheet.AddPage(page);
    sheet.resize(720, 480);
    sheet.show();
    sheet.next();
    QApplication::processEvents();
    const bool pageSaved = sheet.grab().save(QString::fromLocal8Bit(argv[1]));

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("mail"));
    CStoreNamespace store;
    store.Initialize(root);
    for (const char* folder : {"/.Projects", "/.Projects.2024", "/.Projects.2024.Q1", "/.Projects.Gr&APwA3w-e"})
        for (const char* sub : {"/cur", "/new", "/tmp"})
            QDir().mkpath(root + folder + sub);
    COeFolderDlg dlg(nullptr, root);
    dlg.show();
    dlg.TreeView()->expandAll();
    QApplication::processEvents();
    const bool foldersSaved = dlg.grab().save(QString::fromLocal8Bit(argv[2]));
    return pageSaved && foldersSaved ? 0 : 1;
}
