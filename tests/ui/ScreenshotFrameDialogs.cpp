// ui_screenshot_dialogs STORE FOLDER: opens the store file in the main window
// and saves pictures of three of its windows in FOLDER: the Find dialog after
// a search (quorlin-find.png), the "Mail flow density by senders" report
// (quorlin-report.png) and the About box (quorlin-about.png). A support
// program for scripts/screenshot.sh under a virtual X server; not a test.
#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/TreeCtrlView.h"
#include "ScreenshotProgram.h"
#include "ui/AboutDlg.h"
#include "ui/AnalyseDlg.h"
#include "ui/CommandIds.h"
#include "ui/FindMessageDlg.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/ProgramResources.h"
#include "ui/ScanMode.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kSettleMs = 1500;

// Message boxes go to the terminal: nobody is there to press OK.
class CPrintedMessageBoxService : public IMessageBoxService
{
public:
    int Show(const QString& text, const QString&, unsigned type) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
};

// Lets the window be mapped, laid out and painted (the chart animates).
void Settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void TickAllRoots(CFindMessageDlg& dialog)
{
    CTreeCtrl& tree = dialog.GetTreeCtrl();
    QAbstractItemModel* shown = dialog.GetTreeView()->model();
    const auto* proxy = qobject_cast<QAbstractProxyModel*>(shown);
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root)) {
        const QModelIndex index = proxy ? proxy->mapFromSource(tree.IndexOf(root)) : tree.IndexOf(root);
        shown->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STORE FOLDER\n", argv[0]);
        return 2;
    }
    const QString storePath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir scratch;
    CPrintedMessageBoxService messageBoxes;
    UsePrivateProfile(scratch, messageBoxes);

    CMainFrame frame;
    ShowFrame(frame);
    frame.OpenAndScanStore(storePath, scratch.filePath("work/"), SCAN_QUICK, false, QString());

    bool saved = true;
    frame.m_runFindDlg = [&](CFindMessageDlg& dialog) {
        dialog.OnInitDialog();
        dialog.show();
        Settle();
        TickAllRoots(dialog);
        if (dialog.GetReportKind() == 0) {
            dialog.m_checkAfter->setChecked(true);
            dialog.m_dateAfter->setDate(QDate(1990, 1, 1));
            dialog.m_btnFindNow->click();
        } else {
            dialog.GetAnalysePage()->GetAnalyseButton()->click();
        }
        Settle();
        const QString name = dialog.GetReportKind() == 0 ? "/quorlin-find.png" : "/quorlin-report.png";
        saved = SavePicture(dialog.grab(), folder + name) && saved;
        dialog.close();
        return int(IDOK);
    };
    frame.OnFindMessage();
    frame.OnCommand(ID_REPORT_BY_SENDER);
    frame.m_runFindDlg = nullptr;

    CAboutDlg about(&frame);
    about.show();
    Settle();
    saved = SavePicture(about.grab(), folder + "/quorlin-about.png") && saved;
    about.close();
    SetMessageBoxService(nullptr);
    return saved ? 0 : 1;
}
