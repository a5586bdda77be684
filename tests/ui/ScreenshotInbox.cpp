// ui_screenshot_inbox STORE PNG [FOLDER [month|properties|contacts|snapshot|subject=TEXT|open=STORE2]]:
// builds the main window, opens the store file, lists its folder named FOLDER
// ("Inbox" unless given; its first item shows in the preview), shows a
// calendar folder's month, the first item's Advanced Properties View with its
// subject row chosen, the contact folders in the pane under the folder tree,
// or the first item whose subject is TEXT in the preview when asked, or opens
// STORE2 with the folder listed, or first
// saves a snapshot of the scan and loads it back, and saves a picture of the
// window as PNG. STORE "images-by-name" is a store
// the program writes itself: one mail naming its images by file name. A support program for looking at the listing under a
// virtual X server (scripts/screenshot.sh); not a test.
#include "ImagesByNameStore.h"
#include "ScreenshotProgram.h"

#include "store/OstStore.h"
#include "ui/BrowsePathEdit.h"
#include "ui/FolderTreeView.h"
#include "ui/FrameTexts.h"
#include "ui/AdvancePropertyView.h"
#include "ui/MainFrame.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/ProgramResources.h"
#include "ui/ScanMode.h"

#include "platform/ItemGrid.h"
#include "platform/MessageBoxService.h"
#include "platform/widgets/ItemGridView.h"
#include "platform/TreeCtrl.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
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

HTREEITEM FindFolder(const CTreeCtrl& tree, HTREEITEM parent, const QString& name)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        if (tree.GetItemText(child) == name)
            return child;
        if (HTREEITEM found = FindFolder(tree, child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s STORE PNG [FOLDER]\n", argv[0]);
        return 2;
    }
    const bool imagesByName = QString::fromLocal8Bit(argv[1]) == QStringLiteral("images-by-name");
    QString storePath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString target = QString::fromLocal8Bit(argv[2]);
    // Only a picture name: a store path given here by mistake would be overwritten.
    if (!target.endsWith(QLatin1String(".png"))) {
        std::fprintf(stderr, "the picture must be a .png file: %s\n", argv[2]);
        return 2;
    }
    const QString folderName = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Inbox");
    QTemporaryDir scratch;
    CPrintedMessageBoxService messageBoxes;
    UsePrivateProfile(scratch, messageBoxes);

    if (imagesByName) {
        storePath = scratch.filePath("images-by-name.pst");
        if (!WriteImagesByNameStore(storePath)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(storePath));
            return 1;
        }
    }

    CMainFrame frame;
    frame.setGeometry(frame.screen()->availableGeometry());
    frame.show();
    QCoreApplication::processEvents();
    frame.OpenAndScanStore(storePath, scratch.filePath("work/"), SCAN_QUICK, false, QString());
    if (argc > 4 && QString::fromLocal8Bit(argv[4]) == QStringLiteral("snapshot")) {
        // Saved as File > Save Snapshot saves it, loaded back as File > Load Snapshot.
        const QString snapshot = scratch.filePath("scan.qsnonp");
        QString error;
        if (frame.m_openStores.isEmpty() || !frame.m_openStores.first()->SaveSnapshot(snapshot, error)) {
            std::fprintf(stderr, "no snapshot was saved: %s\n", qPrintable(error));
            SetMessageBoxService(nullptr);
            return 1;
        }
        frame.m_runBrowseForFile = [snapshot](CBrowsePathEdit& edit) { edit.setText(snapshot); };
        frame.OnLoadSnapshot();
    }
    CTreeCtrl& tree = frame.GetFolderView()->GetTreeCtrl();
    const HTREEITEM folder = FindFolder(tree, TVI_ROOT, folderName);
    if (!folder) {
        std::fprintf(stderr, "no folder named %s in %s\n", qPrintable(folderName), qPrintable(storePath));
        SetMessageBoxService(nullptr);
        return 1;
    }
    frame.GetFolderView()->GetTreeView()->SelectItem(folder);
    PostMessage(&frame, WMU_FOLDER_SELECTED, WPARAM(folder));
    const bool month = argc > 4 && QString::fromLocal8Bit(argv[4]) == QStringLiteral("month");
    const bool properties = argc > 4 && QString::fromLocal8Bit(argv[4]) == QStringLiteral("properties");
    const bool contacts = argc > 4 && QString::fromLocal8Bit(argv[4]) == QStringLiteral("contacts");
    const QString subjectMode = QStringLiteral("subject=");
    const QString subject = argc > 4 && QString::fromLocal8Bit(argv[4]).startsWith(subjectMode)
                                ? QString::fromLocal8Bit(argv[4]).mid(subjectMode.size())
                                : QString();
    const QString openMode = QStringLiteral("open=");
    const QString secondStore = argc > 4 && QString::fromLocal8Bit(argv[4]).startsWith(openMode)
                                    ? QFileInfo(QString::fromLocal8Bit(argv[4]).mid(openMode.size())).absoluteFilePath()
                                    : QString();
    bool saved = false;
    QTimer::singleShot(kSettleMs, [&] {
        if (!secondStore.isEmpty())
            frame.OpenAndScanStore(secondStore, scratch.filePath("work2/"), SCAN_QUICK, false, QString());
        if (month)
            frame.GetListView()->OnCommand(ID_CALENDAR_MONTH);
        if (!subject.isEmpty()) {
            const CItemGrid& grid = frame.GetListView()->GetItemGrid();
            for (size_t i = 0; i < grid.GetRowCount(); ++i)
                if (grid.GetRow(i)->GetText(kColSubject) == subject) {
                    frame.GetListView()->GetGridView()->SelectRow(int(i));
                    break;
                }
        }
        if (contacts)
            frame.GetOtherItemView()->GetForm()->GetKindButton(COtherItemForm::kContactsId)->click();
        if (properties) {
            CPellurnMailPreviewViewEX* tabs = frame.GetPreviewTabs();
            tabs->setCurrentIndex(1);
            CAdvancePropertyView* view = tabs->GetPropertyView();
            const CPropertyGridModel& grid = view->GetModel();
            int chosen = 0;
            for (size_t i = 0; i < grid.GetRowCount(); ++i)
                if (grid.GetRow(i)->at(1).startsWith(QStringLiteral("0x0037")))
                    chosen = int(i);
            view->GetGrid()->selectRow(chosen);
        }
        QTimer::singleShot(kSettleMs / 3, [&] {
            saved = frame.grab().save(target);
            QCoreApplication::exit(0);
        });
    });
    app.exec();
    SetMessageBoxService(nullptr);
    if (!saved) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(target));
        return 1;
    }
    return 0;
}
