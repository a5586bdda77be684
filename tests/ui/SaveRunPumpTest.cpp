// A save run pumps the window's events while it waits (for its items, its
// workers, its engine, the IMAP server): whatever reaches the window meanwhile
// must not change what the run saves. A folder click or key, the pane under
// the tree, the list's and the frame's commands, and Find's own buttons when
// the run was started from its results are refused, and the run saves every
// item, on each of its routes, as it does undisturbed.
#include "FakeImapServer.h"
#include "FindTestSupport.h"
#include "UiTestSupport.h"
#include "TestCertificates.h"
#include "ViewTestSupport.h"

#include "platform/ItemGrid.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/ItemGridView.h"
#include "store/ComposeAhead.h"
#include "store/OstStore.h"
#include "store/SaveOptions.h"
#include "ui/CommandIds.h"
#include "ui/DlgImapSettings.h"
#include "ui/FolderPathList.h"
#include "ui/FolderTreeView.h"
#include "ui/OtherItemForm.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/SavingWizard.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kWait = QStringLiteral("Please wait while current process finishes...");
const QString kStop = QStringLiteral("Please stop the current process.");
// enron.pst saves this many items, undisturbed, on every route.
constexpr int kEnronItems = 71;

class SaveRunPumpTest : public FrameWithStores
{
protected:
    void TearDown() override
    {
        CComposeAhead::PinWorkersForTests(-1);
        FrameWithStores::TearDown();
    }

    // Calls disturb once, the first time the window is pumped with the run
    // two items in.
    void DisturbMidRun(QTimer& timer, bool& done, const std::function<void()>& disturb)
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, m_frame, [this, &done, disturb] {
            if (done || !m_frame->m_pSaveRun || !m_frame->m_pSavingStore || m_frame->m_pSavingStore->m_nSavedCount < 2)
                return;
            done = true;
            disturb();
        });
        timer.start();
    }

    // Everything the window offers, tried while the run pumps; the boxes of
    // the refusals, in order.
    QStringList DisturbWindow(HTREEITEM folder)
    {
        QStringList refusals;
        CFolderTreeView* tree = m_frame->GetFolderView()->GetTreeView();
        // A click on a folder, and a key that moves the tree's selection.
        Click(tree->viewport(), tree->LabelCenter(folder));
        refusals << kWait;
        PressKey(tree, Qt::Key_Down);
        refusals << kWait;
        // A request that got past the tree, posted or sent.
        PostMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(folder));
        SendMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(folder));
        // The pane under the tree: a kind of folder, then one of its folders.
        COtherItemForm* form = m_frame->GetOtherItemView()->GetForm();
        int image = -1;
        int selected = -1;
        MainTree().GetItemImage(folder, image, selected);
        form->OnKindButton(image);
        CFolderPathList* list = form->GetList();
        EXPECT_GT(list->topLevelItemCount(), 0);
        if (list->topLevelItemCount() > 0) {
            list->setCurrentItem(list->topLevelItem(0));
            form->OnListClick();
            refusals << kWait;
        }
        // A row of the list and the list's own "Save as Eml".
        CItemGridView* grid = m_frame->GetListView()->GetGridView();
        grid->SelectShownRow(3);
        m_frame->GetListView()->OnCommand(32885);
        refusals << kStop;
        // Find, a report, the snapshots and a second save.
        for (int command : {ID_FIND_MESSAGE, ID_REPORT_ITEM_TYPES}) {
            m_frame->OnCommand(command);
            refusals << kWait;
        }
        for (int command : {ID_SAVE_SNAPSHOT, ID_LOAD_SNAPSHOT, ID_FILE_SAVE}) {
            m_frame->OnCommand(command);
            refusals << kStop;
        }
        return refusals;
    }
};

TEST_F(SaveRunPumpTest, NothingThatReachesTheWindowChangesWhatTheRunSaves)
{
    const HTREEITEM personal = OpenAndList(FixturePath("pst-extractor-npm/enron.pst"), "Personal");
    ASSERT_TRUE(personal);
    COstStore* store = m_frame->m_openStores.value(0);
    ASSERT_TRUE(store);
    const HTREEITEM root = store->m_hRootItem;
    const CItemGrid& shown = m_frame->GetListView()->GetItemGrid();
    ASSERT_EQ(shown.GetRowCount(), 47u);
    // A folder the tree shows, of the store being saved.
    const HTREEITEM clicked = MainTree().GetChildItem(root);
    ASSERT_TRUE(clicked);
    MainTree().Expand(root, TVE_EXPAND);
    FlushEvents();

    const struct
    {
        const char* route;
        int saveType;
        int cores;  // 1: one worker composes, in the run's stead
    } routes[] = {
        {"one core", kSaveTypeEml, 1},
        {"workers", kSaveTypeEml, 4},
        {"PST", kSaveTypePst, 4},
        {"IMAP", kSaveTypeImap, 1},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        CComposeAhead::PinWorkersForTests(r.cores - 1);
        QTemporaryDir dest;
        // IMAP: every item appended once and logged out at the end.
        std::unique_ptr<CFakeImapServer> server;
        if (r.saveType == kSaveTypeImap) {
            ASSERT_TRUE(TestCertificates().valid);
            CFakeConnection account;
            account.certFile = TestCertificates().serverCert;
            account.keyFile = TestCertificates().serverKey;
            account.steps = {{"", "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"},
                             {"^CAPABILITY$", "* CAPABILITY IMAP4rev1 STARTTLS\r\n$T OK\r\n"},
                             {"^STARTTLS$", "$T OK go\r\n", true},
                             {"^CAPABILITY$", "* CAPABILITY IMAP4rev1\r\n$T OK\r\n"},
                             {"^LOGIN ", "$T OK\r\n"}};
            for (int i = 0; i < kEnronItems; ++i)
                account.steps.append(CFakeStep{"^APPEND ", "$T OK stored\r\n"});
            account.steps.append(CFakeStep{"^LOGOUT$", "* BYE\r\n$T OK\r\n"});
            server = std::make_unique<CFakeImapServer>(QList<CFakeConnection>{account});
            ASSERT_TRUE(server->Start());
        }
        const int port = server ? server->Port() : 0;
        m_frame->m_runSavingWizard = [&r, &dest, port](CSavingWizard& wizard) {
            wizard.m_nSaveType = r.saveType;
            wizard.m_strSaveFolder = dest.path();
            if (CDlgImapSettings* page = r.saveType == kSaveTypeImap ? wizard.GetImapPage() : nullptr) {
                page->m_strServer = QStringLiteral("localhost");
                page->m_nPort = port;
                page->m_strLogin = QStringLiteral("ann");
                page->m_strPassword = QStringLiteral("secret");
            }
            return true;
        };
        QStringList refusals;
        bool disturbed = false;
        QTimer timer;
        bool workers = false;
        DisturbMidRun(timer, disturbed, [&] {
            workers = m_frame->m_pSavingStore->m_pComposeAhead != nullptr;
            refusals = DisturbWindow(clicked);
        });
        m_frame->GetFolderView()->GetTreeView()->SelectItem(root);
        m_boxes.m_texts.clear();
        m_frame->OnCommand(ID_FILE_SAVE_ITEMS);
        timer.stop();
        ASSERT_TRUE(disturbed);
        // However few the cores, the window's thread composes nothing.
        EXPECT_TRUE(workers);

        QString saved = QStringLiteral("%1 item(s) saved to ").arg(kEnronItems);
        if (r.saveType == kSaveTypePst)
            saved += QDir(dest.path()).filePath("ENRON.PST");
        else if (r.saveType == kSaveTypeImap)
            saved += QStringLiteral("INBOX");
        else
            saved += QDir::toNativeSeparators(dest.path() + "/");
        EXPECT_EQ(m_boxes.m_texts.join('\n').toStdString(), (refusals + QStringList{saved}).join('\n').toStdString());
        if (r.saveType == kSaveTypeEml) {
            EXPECT_EQ(EmlFileCount(dest.path()), kEnronItems);
        } else if (r.saveType == kSaveTypePst) {
            QProcess info;
            info.start("pffinfo", {QDir(dest.path()).filePath("ENRON.PST")});
            ASSERT_TRUE(info.waitForFinished(120000));
            EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
        } else {
            server->Stop();
            EXPECT_EQ(server->Log().filter(QRegularExpression("^\\S+ APPEND ")).size(), kEnronItems);
            EXPECT_EQ(server->Missed(), QStringList());
        }
        // The list and the tree are as the run found them, and take clicks again.
        EXPECT_EQ(shown.GetRowCount(), 47u);
        EXPECT_EQ(m_frame->m_pListedStore, store);
        EXPECT_EQ(store->m_pItemGrid, &m_frame->GetListView()->GetItemGrid());
        EXPECT_TRUE(m_frame->GetFolderView()->m_bReady);
        EXPECT_FALSE(m_frame->IsBusy());
    }
    CFolderTreeView* tree = m_frame->GetFolderView()->GetTreeView();
    Click(tree->viewport(), tree->LabelCenter(clicked));
    FlushEvents();
    EXPECT_EQ(m_frame->m_hListedFolder, clicked);
}

// A run started from Find's results pumps the Find dialog's events: its
// search and its result windows are refused until the run ends, and every
// result chosen is saved.
TEST_F(SaveRunPumpTest, FindsButtonsWaitForTheRunStartedFromItsResults)
{
    ASSERT_TRUE(Open(FixturePath("pst-extractor-npm/enron.pst")));
    CComposeAhead::PinWorkersForTests(0);
    ASSERT_TRUE(RunFind([&](CFindMessageDlg& dialog) {
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
            ClickCheck(dialog, root, true);
        dialog.m_editSubject->setText("e");
        dialog.m_btnFindNow->click();
        const int found = int(dialog.GetResultGrid().GetRowCount());
        ASSERT_GT(found, 10);
        dialog.GetResultView()->selectAll();

        QTemporaryDir dest;
        m_frame->m_runSavingWizard = [&](CSavingWizard& wizard) {
            wizard.m_nSaveType = kSaveTypeEml;
            wizard.m_strSaveFolder = dest.path();
            return true;
        };
        bool disturbed = false;
        QTimer timer;
        DisturbMidRun(timer, disturbed, [&] {
            dialog.m_editSubject->setText("zzz");
            dialog.m_btnFindNow->click();
            dialog.GetResultView()->SelectRow(0);
            dialog.OpenResultPreview();
        });
        m_boxes.m_texts.clear();
        dialog.OnSaveResults(1024);
        timer.stop();
        ASSERT_TRUE(disturbed);
        ASSERT_EQ(m_boxes.m_texts.size(), 3) << m_boxes.m_texts.join('\n').toStdString();
        EXPECT_EQ(m_boxes.m_texts.mid(0, 2), QStringList({kWait, kWait}));
        EXPECT_EQ(m_boxes.m_texts[2], QStringLiteral("%1 item(s) saved to ").arg(found)
                                          + QDir::toNativeSeparators(dest.path() + "/"));
        EXPECT_EQ(EmlFileCount(dest.path()), found);
        EXPECT_EQ(int(dialog.GetResultGrid().GetRowCount()), found);
        EXPECT_TRUE(dialog.GetPreviews().isEmpty());
    }));
}

} // namespace
