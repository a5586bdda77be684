#include "UiTestSupport.h"
#include "ViewTestSupport.h"

#include "ui/CaptionStatic.h"
#include "ui/FolderTreeView.h"
#include "ui/PellurnFolderView.h"

#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"

#include <gtest/gtest.h>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QFont>
#include <QHelpEvent>
#include <QToolTip>
#include <QIcon>
#include <QImage>
#include <memory>

namespace {

const char kWait[] = "Please wait while current process finishes...";

class FolderViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_view = std::make_unique<CPellurnFolderView>();
        m_view->SetMessageTarget(&m_recorder);
        m_view->resize(300, 400);
        m_view->show();
        CTreeCtrl& tree = Tree();
        m_root = tree.InsertItem("/data/mail.ost", 9, 9, TVI_ROOT, TVI_SORT);
        m_inbox = tree.InsertItem("Inbox", 10, 10, m_root, TVI_SORT);
        m_contacts = tree.InsertItem("Contacts", 11, 11, m_root, TVI_SORT);
        tree.SetItemState(m_inbox, TVIS_BOLD, TVIS_BOLD);
        tree.Expand(m_root, TVE_EXPAND);
        m_queued = tree.InsertItem("/data/queued.pst", 9, 9, TVI_ROOT, TVI_LAST);
        tree.InsertItem("TO PARSE", 9, 9, m_queued, TVI_LAST);
        FlushEvents();
    }

    CTreeCtrl& Tree() { return m_view->GetTreeCtrl(); }
    CFolderTreeView* View() { return m_view->GetTreeView(); }
    QWidget* Viewport() { return View()->viewport(); }

    void ClickLabel(HTREEITEM item) { Click(Viewport(), View()->LabelCenter(item)); }
    void ClickIcon(HTREEITEM item) { Click(Viewport(), QPoint(IconX(item), View()->LabelCenter(item).y())); }
    int IconX(HTREEITEM item)
    {
        const auto* proxy = static_cast<const QAbstractProxyModel*>(View()->model());
        return View()->visualRect(proxy->mapFromSource(Tree().IndexOf(item))).left() + 8;
    }

    // Posted messages arrive after the click returns.
    std::vector<CRecordedMessage> Delivered()
    {
        FlushEvents();
        return m_recorder.m_messages;
    }

    CMessageRecorder m_recorder;
    CRecordingMessageBoxService m_boxes;
    std::unique_ptr<CPellurnFolderView> m_view;
    HTREEITEM m_root = nullptr;
    HTREEITEM m_inbox = nullptr;
    HTREEITEM m_contacts = nullptr;
    HTREEITEM m_queued = nullptr;
};

} // namespace

TEST_F(FolderViewTest, CaptionTreeIconsAndBoldFolders)
{
    EXPECT_EQ(m_view->GetCaption()->Text(), "Folder List");
    EXPECT_EQ(m_view->GetCaption()->geometry(), QRect(0, 0, 300, 21));
    EXPECT_EQ(View()->geometry(), QRect(0, 21, 300, 379));
    ASSERT_EQ(m_view->GetImageList().size(), 13);
    // The images the engine uses are told apart by the user.
    const int used[] = {1, 4, 5, 8, 9, 10, 11};
    for (int a : used)
        for (int b : used)
            if (a < b) {
                EXPECT_NE(m_view->GetImageList()[a].pixmap(16).toImage(), m_view->GetImageList()[b].pixmap(16).toImage())
                    << a << " " << b;
            }
    const QAbstractItemModel* shown = View()->model();
    const QModelIndex root = shown->index(0, 0);
    const QModelIndex inbox = shown->index(1, 0, root);
    EXPECT_EQ(inbox.data().toString(), "Inbox");
    EXPECT_TRUE(inbox.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(shown->index(0, 0, root).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(inbox.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(View()->isExpanded(root));
}

// Two stores of one folder are told apart in a narrow pane: a root's path is
// cut in the middle, keeping the file name, and its tip gives the whole path.
TEST_F(FolderViewTest, StoreRootsKeepTheirFileNameInViewAndTipTheWholePath)
{
    EXPECT_EQ(View()->textElideMode(), Qt::ElideMiddle);
    const auto* proxy = static_cast<const QAbstractProxyModel*>(View()->model());
    const QModelIndex root = proxy->mapFromSource(Tree().IndexOf(m_root));
    auto tipAt = [this](const QModelIndex& index) {
        const QPoint at = View()->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, Viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(Viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A folder has no tip (asked first: a tip once shown fades out slowly).
    EXPECT_EQ(tipAt(proxy->mapFromSource(Tree().IndexOf(m_inbox))), "");
    EXPECT_EQ(tipAt(root), "/data/mail.ost");
    QToolTip::hideText();
}

// A name the pane is too narrow for tells itself whole as its tip; the width
// the tree asks for shows every open folder's name whole.
TEST_F(FolderViewTest, EveryCutNameHasItsWholeTextAsTip)
{
    const QString longName = QStringLiteral("Conversation Action Settings of the archive kept since the old server");
    const HTREEITEM deep = Tree().InsertItem(longName, 10, 10, m_inbox, TVI_LAST);
    Tree().Expand(m_inbox, TVE_EXPAND);
    FlushEvents();
    const auto* proxy = static_cast<const QAbstractProxyModel*>(View()->model());
    auto indexOf = [&](HTREEITEM item) { return proxy->mapFromSource(Tree().IndexOf(item)); };
    auto tipAt = [this](const QModelIndex& index) {
        const QPoint at = View()->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, Viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(Viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_FALSE(View()->IsNameCut(indexOf(m_contacts)));
    EXPECT_EQ(tipAt(indexOf(m_contacts)), "");
    ASSERT_TRUE(View()->IsNameCut(indexOf(deep)));
    EXPECT_EQ(tipAt(indexOf(deep)), longName);
    QToolTip::hideText();

    const int wanted = View()->WidthForFolderNames();
    EXPECT_GT(wanted, View()->width());
    m_view->resize(wanted, m_view->height());
    FlushEvents();
    for (const HTREEITEM item : {m_inbox, m_contacts, deep})
        EXPECT_FALSE(View()->IsNameCut(indexOf(item))) << Tree().GetItemText(item).toStdString();
    EXPECT_EQ(View()->WidthForFolderNames(), wanted);
}

// Whatever part of a folder's row a click lands on, the folder it highlights
// is the one listed; a click on empty space or on an expand button lists
// nothing.
TEST_F(FolderViewTest, ClickAnywhereOnAFolderRowListsIt)
{
    unsigned flags = 0;
    EXPECT_EQ(View()->HitTest(QPoint(IconX(m_inbox), View()->LabelCenter(m_inbox).y()), &flags), m_inbox);
    EXPECT_EQ(flags, TVHT_ONITEMICON);
    EXPECT_EQ(View()->HitTest(View()->LabelCenter(m_inbox), &flags), m_inbox);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    const QPoint rightOfContacts(Viewport()->width() - 10, View()->LabelCenter(m_contacts).y());
    EXPECT_EQ(View()->HitTest(rightOfContacts, &flags), m_contacts);
    EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
    const QPoint rootButton(IconX(m_root) - 8 - View()->indentation() / 2, View()->LabelCenter(m_root).y());
    EXPECT_EQ(View()->HitTest(rootButton, &flags), m_root);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);

    Click(Viewport(), QPoint(150, 380));  // below the last item
    Click(Viewport(), rootButton);
    EXPECT_TRUE(Delivered().empty());
    Click(Viewport(), rootButton);  // expanded again

    struct Case { const char* where; HTREEITEM item; QPoint point; };
    for (const Case& c : {Case{"icon", m_inbox, QPoint(IconX(m_inbox), View()->LabelCenter(m_inbox).y())},
                          Case{"right of the text", m_contacts, rightOfContacts},
                          Case{"text", m_inbox, View()->LabelCenter(m_inbox)}}) {
        m_recorder.m_messages.clear();
        Click(Viewport(), c.point);
        EXPECT_EQ(View()->GetSelectedItem(), c.item) << c.where;
        const auto messages = Delivered();
        ASSERT_EQ(messages.size(), 1u) << c.where;
        EXPECT_EQ(messages[0].message, WMU_FOLDER_SELECTED) << c.where;
        EXPECT_EQ(messages[0].wParam, WPARAM(c.item)) << c.where;
    }
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
}

TEST_F(FolderViewTest, QueuedFileIsParsedOnceFromAnyPartOfItsRow)
{
    ClickIcon(m_queued);
    auto messages = Delivered();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WMU_PARSE_QUEUED);
    EXPECT_EQ(messages[0].wParam, WPARAM(m_queued));
    EXPECT_FALSE(Tree().ItemHasChildren(m_queued));

    ClickLabel(m_queued);
    messages = Delivered();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].message, WMU_FOLDER_SELECTED);
}

TEST_F(FolderViewTest, ArrowKeysSendTheNewSelectionAtOnce)
{
    View()->SelectItem(m_contacts);
    PressKey(View(), Qt::Key_Down);
    // Sent, not posted: the frame has handled it when the key-up returns.
    ASSERT_EQ(m_recorder.m_messages.size(), 1u);
    EXPECT_EQ(m_recorder.m_messages[0].message, WMU_FOLDER_SELECTED);
    EXPECT_EQ(m_recorder.m_messages[0].wParam, WPARAM(m_inbox));

    PressKey(View(), Qt::Key_Down);
    ASSERT_EQ(Delivered().size(), 2u);
    EXPECT_EQ(m_recorder.m_messages[1].message, WMU_PARSE_QUEUED);
    EXPECT_EQ(m_recorder.m_messages[1].wParam, WPARAM(m_queued));

    PressKey(View(), Qt::Key_Space);
    EXPECT_EQ(View()->GetSelectedItem(), m_queued);
    EXPECT_EQ(Delivered().size(), 2u);
}

// Every other key that moves the highlight lists the folder it lands on; one
// that leaves it where it was lists nothing.
TEST_F(FolderViewTest, OtherKeysThatMoveTheSelectionListTheNewFolder)
{
    struct Case { Qt::Key key; HTREEITEM from; HTREEITEM listed; };
    for (const Case& c : {Case{Qt::Key_Home, m_inbox, m_root}, Case{Qt::Key_Left, m_contacts, m_root},
                          Case{Qt::Key_PageDown, m_inbox, m_queued},
                          Case{Qt::Key_Home, m_root, nullptr}}) {
        View()->SelectItem(c.from);
        m_recorder.m_messages.clear();
        PressKey(View(), c.key);
        EXPECT_EQ(View()->GetSelectedItem(), c.listed ? c.listed : c.from) << c.key;
        const auto messages = Delivered();
        if (!c.listed) {
            EXPECT_TRUE(messages.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.key;
        EXPECT_EQ(messages[0].message, c.listed == m_queued ? WMU_PARSE_QUEUED : WMU_FOLDER_SELECTED) << c.key;
        EXPECT_EQ(messages[0].wParam, WPARAM(c.listed)) << c.key;
    }
}

// A refused click or key leaves the highlight where it was: Save takes the
// highlighted folder, and must not take one the user was told to wait for.
TEST_F(FolderViewTest, WhileNotReadyClicksAndKeysOnlyShowTheWaitMessageAndMoveNothing)
{
    m_view->m_bReady = false;
    View()->SelectItem(m_contacts);
    ClickLabel(m_inbox);
    ClickIcon(m_queued);
    SendMouse(Viewport(), QEvent::MouseButtonDblClick, View()->LabelCenter(m_root), Qt::LeftButton);
    for (int key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_Home, Qt::Key_PageDown})
        PressKey(View(), key);
    // A typed name, which the tree's type-ahead search would go to.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QStringLiteral("I"));
    QCoreApplication::sendEvent(View(), &typed);
    QKeyEvent typedUp(QEvent::KeyRelease, Qt::Key_I, Qt::NoModifier, QStringLiteral("I"));
    QCoreApplication::sendEvent(View(), &typedUp);
    Click(Viewport(), QPoint(150, 380));  // no item: not even the message
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(View()->GetSelectedItem(), m_contacts);
    EXPECT_TRUE(View()->isExpanded(View()->currentIndex().parent()));
    EXPECT_EQ(m_boxes.m_texts, QStringList(7, kWait));
    EXPECT_TRUE(Tree().ItemHasChildren(m_queued));

    m_view->m_bReady = true;
    ClickLabel(m_inbox);
    EXPECT_EQ(Delivered().size(), 1u);
}
