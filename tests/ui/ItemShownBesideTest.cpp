// An item chosen in the item list is read and composed beside the window's
// thread, which serves the window's events meanwhile. A composer that holds
// the item's composition until the test lets it go shows what happens while
// it runs: the window's events are handled, the preview shows nothing of the
// item before, a row chosen meanwhile waits and the newest one is shown in
// the end, and a folder click or a close is handled as in any busy handler.
#include "UiTestSupport.h"

#include "SyntheticMailStore.h"
#include "TestMailItem.h"

#include "platform/ItemGrid.h"
#include "platform/MailPreviewModel.h"
#include "platform/MessageBoxService.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "platform/WorkStop.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/ItemGridView.h"
#include "platform/widgets/TreeCtrlView.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"
#include "ui/AdvancePropertyView.h"
#include "ui/FindMessageDlg.h"
#include "ui/FolderTreeView.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/PreviewHostDlg.h"
#include "ui/ScanMode.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// The store's composer, with the next composition held where it starts:
// meanwhile is run on the window's thread, as an event posted to the
// window, and the composition goes on once it has returned. A composition
// on the window's thread itself is never held (the test would wait for
// ever): it is only noted.
class CHeldComposer : public CMessageWriter
{
public:
    CHeldComposer(CMessageWriter& composer, QObject& window) : m_composer(composer), m_window(window) {}

    void HoldNext(std::function<void()> meanwhile) { m_meanwhile = std::move(meanwhile); }

    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override
    {
        m_composed.push_back(row.nid);
        if (std::function<void()> meanwhile = std::exchange(m_meanwhile, nullptr)) {
            if (QThread::currentThread() == m_window.thread()) {
                m_bHeldOnWindowThread = true;
            } else {
                QMetaObject::invokeMethod(
                    &m_window,
                    [this, meanwhile] {
                        meanwhile();
                        std::lock_guard guard(m_lock);
                        m_bGoOn = true;
                        m_goOn.notify_one();
                    },
                    Qt::QueuedConnection);
                std::unique_lock guard(m_lock);
                m_goOn.wait(guard, [this] { return m_bGoOn; });
                m_bGoOn = false;
                m_bStoppedWhenLetGo = CWorkStop::Requested();
            }
        }
        return m_composer.ComposeItemEml(store, row, props, subnodes);
    }

    // The items composed, by NID, in order.
    std::vector<uint64_t> m_composed;
    bool m_bHeldOnWindowThread = false;
    // The held composition was to stop by the time it went on.
    bool m_bStoppedWhenLetGo = false;

private:
    CMessageWriter& m_composer;
    QObject& m_window;
    std::function<void()> m_meanwhile;
    std::mutex m_lock;
    std::condition_variable m_goOn;
    bool m_bGoOn = false;
};

// A mail from sender with one attachment, named after the sender, that
// holds the sender's name.
CTestMailItem MailFrom(const QString& sender)
{
    CTestMailItem item;
    item.subject = QStringLiteral("A mail from ") + sender;
    item.senderName = sender;
    item.senderAddress = sender.toLower() + QStringLiteral("@example.com");
    item.body = QStringLiteral("A short body.\r\n");
    item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.com")});
    item.attachments = {FileAttachment(sender + QStringLiteral(".txt"), sender.toUtf8())};
    return item;
}

class ItemShownBesideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        m_path = m_dir.filePath(QStringLiteral("three.pst"));
        ASSERT_TRUE(WriteInboxStore(m_path, QStringLiteral("Three"),
                                    {MailFrom(QStringLiteral("Ann")), MailFrom(QStringLiteral("Ben")),
                                     MailFrom(QStringLiteral("Cid"))}));
    }
    void TearDown() override { delete m_frame.data(); }

    // A frame with the store's Inbox listed, Ben's mail shown and its
    // composer held at will.
    void OpenFrame()
    {
        const QString work = m_dir.filePath(QStringLiteral("work%1").arg(++m_nFrames));
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(RegisterOwnedWorkFolder(work));
        m_frame = new CMainFrame;
        // As the program's own: a closed window goes.
        m_frame->setAttribute(Qt::WA_DeleteOnClose);
        m_frame->resize(1200, 800);
        m_frame->show();
        FlushEvents();
        m_frame->OpenAndScanStore(m_path, work + '/', SCAN_QUICK, false, QString());
        const CTreeCtrl& tree = m_frame->GetFolderView()->GetTreeCtrl();
        m_inbox = FindFolderNamed(tree, TVI_ROOT, QStringLiteral("Inbox"));
        ASSERT_TRUE(m_inbox);
        m_other = tree.GetParentItem(m_inbox);
        ASSERT_TRUE(m_other);
        SendMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(m_inbox));
        FlushEvents();
        ASSERT_EQ(Rows().GetRowCount(), 3u);
        Choose("Ben");
        FlushEvents();
        COstStore* store = m_frame->m_pListedStore;
        ASSERT_TRUE(store);
        m_held = std::make_unique<CHeldComposer>(*store->m_pMessageWriter, *m_frame);
        store->m_pMessageWriter = m_held.get();
    }

    const CItemGrid& Rows() { return m_frame->GetListView()->GetItemGrid(); }
    int RowOf(const char* sender)
    {
        for (size_t i = 0; i < Rows().GetRowCount(); ++i)
            if (Rows().GetRow(i)->GetText(kColFrom).startsWith(QLatin1String(sender)))
                return int(i);
        return -1;
    }
    uint64_t NidOf(const char* sender) { return Rows().GetRow(size_t(RowOf(sender)))->GetPayload(kColNid); }
    void Choose(const char* sender) { m_frame->GetListView()->GetGridView()->SelectRow(RowOf(sender)); }
    // A left click on the sender's row, as the user makes it; the row's
    // delivery waits for the click's handling to end.
    void ClickRow(const char* sender)
    {
        CItemGridView& grid = *m_frame->GetListView()->GetGridView();
        const QPoint at = grid.visualRect(grid.model()->index(RowOf(sender), kColFrom)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), grid.viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid.viewport(), &event);
        }
        QCoreApplication::sendPostedEvents();
    }
    std::vector<int> SelectedRows()
    {
        CItemGridView& grid = *m_frame->GetListView()->GetGridView();
        std::vector<int> rows;
        for (const QModelIndex& index : grid.selectionModel()->selectedRows())
            rows.push_back(grid.GridRowOf(index));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The preview's one attachment, opened as the user opens it.
    QByteArray OpenedAttachment()
    {
        CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
        if (preview.GetAttachmentList()->count() != 1)
            return "(not one attachment)";
        QTemporaryDir opened;
        UrlOpener() = [](const QUrl&) { return true; };
        preview.GetAttachmentList()->setCurrentRow(0);
        preview.OpenSelected(opened.path());
        UrlOpener() = nullptr;
        QDirIterator files(opened.path(), QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext())
            return "(none)";
        QFile file(files.next());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    CRecordingMessageBoxService m_boxes;
    QTemporaryDir m_dir;
    QString m_path;
    int m_nFrames = 0;
    QPointer<CMainFrame> m_frame;
    HTREEITEM m_inbox = nullptr;
    HTREEITEM m_other = nullptr;
    COstStore* m_store = nullptr;
    std::unique_ptr<CHeldComposer> m_held;
};

} // namespace

// While Ann's mail is composed the window handles an event posted to it,
// the frame is busy, and nothing of the item before is left to open (its
// files are being written anew). Two rows chosen meanwhile wait: Ann's
// render stops, the first waiting row is never composed, and the last one is
// shown, with its own attachment, and is the one row selected. The rows are
// chosen by the program (as a folder's first row is) and by mouse clicks.
TEST_F(ItemShownBesideTest, TheNewestRowChosenWhileAnItemIsComposedIsShownAndSelected)
{
    for (const bool byMouse : {false, true}) {
        SCOPED_TRACE(byMouse ? "by the mouse" : "by the program");
        const auto choose = [&](const char* sender) { byMouse ? ClickRow(sender) : Choose(sender); };
        OpenFrame();
        const uint64_t annNid = NidOf("Ann");
        bool served = false;
        m_held->HoldNext([&] {
            served = true;
            EXPECT_TRUE(m_frame->IsBusy());
            const CMailPreviewModel& preview = m_frame->GetPreviewView()->GetModel();
            EXPECT_TRUE(preview.GetSourceMail().isEmpty());
            EXPECT_EQ(m_frame->GetPreviewView()->GetAttachmentList()->count(), 0);
            EXPECT_EQ(m_frame->GetPreviewTabs()->GetPropertyView()->GetModel().GetRowCount(), 0u);
            for (const char* sender : {"Ben", "Cid"})
                choose(sender);
            EXPECT_EQ(m_held->m_composed, std::vector<uint64_t>({annNid}));
        });
        choose("Ann");
        FlushEvents();

        EXPECT_TRUE(served);
        EXPECT_FALSE(m_held->m_bHeldOnWindowThread);
        EXPECT_TRUE(m_held->m_bStoppedWhenLetGo);
        EXPECT_EQ(m_held->m_composed, std::vector<uint64_t>({annNid, NidOf("Cid")}));
        EXPECT_EQ(m_frame->m_selectedItem.nid, NidOf("Cid"));
        EXPECT_EQ(SelectedRows(), std::vector<int>({RowOf("Cid")}));
        EXPECT_EQ(m_frame->GetListView()->GetGridView()->GetCurrentRow(), RowOf("Cid"));
        CPellurnMailPreviewView& preview = *m_frame->GetPreviewView();
        EXPECT_TRUE(preview.GetFromText().startsWith(QLatin1String("Cid"))) << preview.GetFromText().toStdString();
        EXPECT_EQ(preview.GetSubjectText(), QStringLiteral("A mail from Cid"));
        EXPECT_EQ(OpenedAttachment(), QByteArray("Cid"));
        EXPECT_GT(m_frame->GetPreviewTabs()->GetPropertyView()->GetModel().GetRowCount(), 0u);
        EXPECT_FALSE(m_frame->IsBusy());
        EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
        delete m_frame.data();
    }
}

// A folder clicked while an item is composed is refused, as while any
// operation runs, and the item is shown; a close confirmed meanwhile waits
// for the render's end and then closes the window.
TEST_F(ItemShownBesideTest, AFolderClickOrACloseWhileAnItemIsComposedIsHandledAsInABusyHandler)
{
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"folder click",
         [this] {
             SendMessage(m_frame, WMU_FOLDER_SELECTED, WPARAM(m_other));
             EXPECT_EQ(m_frame->m_hListedFolder, m_inbox);
         },
         [this] {
             ASSERT_FALSE(m_frame.isNull());
             EXPECT_EQ(m_frame->m_hListedFolder, m_inbox);
             EXPECT_EQ(Rows().GetRowCount(), 3u);
             EXPECT_EQ(m_frame->m_selectedItem.nid, NidOf("Ann"));
             EXPECT_EQ(OpenedAttachment(), QByteArray("Ann"));
             EXPECT_EQ(m_boxes.m_texts, QStringList());
         }},
        {"close",
         [this] {
             EXPECT_FALSE(m_frame->close());
             EXPECT_EQ(m_boxes.m_noWaitTexts, QStringList({"Are you sure, you want to close this application ?"}));
             EXPECT_EQ(m_frame->m_bCloseRequested, 1);
             EXPECT_TRUE(m_frame->isVisible());
         },
         [this] { EXPECT_TRUE(m_frame.isNull()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFrame();
        bool served = false;
        m_held->HoldNext([&] {
            served = true;
            c.meanwhile();
        });
        Choose("Ann");
        FlushEvents();
        EXPECT_TRUE(served);
        c.after();
        delete m_frame.data();
        m_boxes.m_texts.clear();
        m_boxes.m_noWaitTexts.clear();
    }
}

// A Find result opened in a window of its own is composed beside the
// window's thread too. Meanwhile the Find dialog is not closed: its result
// windows would go with it, the one the item is being shown in among them.
TEST_F(ItemShownBesideTest, TheFindDialogStaysWhileAResultIsShownInItsWindow)
{
    OpenFrame();
    QPointer<CPreviewHostDlg> host;
    bool served = false;
    bool found = false;
    m_frame->m_runFindDlg = [&](CFindMessageDlg& dialog) {
        dialog.OnInitDialog();
        dialog.show();
        FlushEvents();
        // Every store ticked, as a click on its box ticks it.
        CTreeCtrl& tree = dialog.GetTreeCtrl();
        QAbstractItemModel* shown = dialog.GetTreeView()->model();
        const auto* proxy = qobject_cast<QAbstractProxyModel*>(shown);
        for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
            shown->setData(proxy ? proxy->mapFromSource(tree.IndexOf(root)) : tree.IndexOf(root), Qt::Checked,
                           Qt::CheckStateRole);
        dialog.m_editSubject->setText(QStringLiteral("A mail from Cid"));
        dialog.m_btnFindNow->click();
        found = dialog.GetResultGrid().GetRowCount() == 1;
        if (!found)
            return int(IDOK);
        dialog.GetResultView()->SelectRow(0);
        m_held->HoldNext([&] {
            served = true;
            EXPECT_TRUE(m_frame->IsShowingItem());
            EXPECT_FALSE(dialog.close());
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(m_boxes.m_texts.contains(QStringLiteral("Please wait while current process finishes...")))
                << m_boxes.m_texts.join('|').toStdString();
            EXPECT_EQ(dialog.GetPreviews().size(), 1);
        });
        dialog.OpenResultPreview();
        EXPECT_TRUE(served);
        EXPECT_FALSE(m_held->m_bHeldOnWindowThread);
        if (dialog.GetPreviews().size() == 1)
            host = dialog.GetPreviews().first();
        EXPECT_TRUE(host && host->isVisible());
        if (host && host->GetView()) {
            EXPECT_EQ(host->GetView()->GetSubjectText(), QStringLiteral("A mail from Cid"));
        }
        EXPECT_TRUE(dialog.close());
        return int(IDOK);
    };
    m_frame->OnFindMessage();
    m_frame->m_runFindDlg = nullptr;
    EXPECT_TRUE(found);
    EXPECT_TRUE(host.isNull());
    EXPECT_FALSE(m_frame->IsBusy());
}
