// The store-folder dialog offscreen: a collapsed tree with nothing chosen,
// OK without a choice refused, a nested folder's own id, Cancel leaving the
// choice unset, and an empty tree with the cause when there is no store.
#include "UiTestSupport.h"

#include "platform/MessageBoxService.h"
#include "platform/StoreNamespace.h"
#include "platform/widgets/TreeCtrlView.h"
#include "ui/OeFolderDlg.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Builds a mail store in a temporary folder and adds three folders with dot-separated names, each
// with cur, new and tmp subfolders, so the dialog shows Projects holding 2024, which holds Q1.
class OeFolderDlgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        // The temporary folder must exist, or the paths built from it below would point nowhere.
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("mail"));
        CStoreNamespace store;
        // The store is made at m_root first; the folder subdirectories are added inside it
        // afterwards.
        ASSERT_TRUE(store.Initialize(m_root));
        for (const char* folder : {"/.Projects", "/.Projects.2024", "/.Projects.2024.Q1"})
            for (const char* sub : {"/cur", "/new", "/tmp"})
                ASSERT_TRUE(QDir().mkpath(m_root + folder + sub));
    }
    // Depth-first search that returns the first item, in pre-order, whose text matches; it returns
    // nullptr when no item matches.
    HTREEITEM FindItem(const CTreeCtrl& tree, const QString& text, HTREEITEM parent = TVI_ROOT)
    {
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
            if (tree.GetItemText(item) == text)
                return item;
            if (HTREEITEM found = FindItem(tree, text, item))
                return found;
        }
        return nullptr;
    }
    void Select(COeFolderDlg& dlg, HTREEITEM item)
    {
        // The view shows a proxy over m_tree, so the source index is mapped through the proxy
        // before it becomes the current index.
        auto* proxy = static_cast<const QAbstractProxyModel*>(dlg.TreeView()->model());
        dlg.TreeView()->setCurrentIndex(proxy->mapFromSource(dlg.m_tree.IndexOf(item)));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(OeFolderDlgTest, StartsCollapsedWithNothingChosenAndRefusesOkUntilOneIs)
{
    COeFolderDlg dlg(nullptr, m_root);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select Outlook Express Folder"));
    dlg.show();
    // Eight items in all: the three folders made in SetUp and the folders the store provides
    // itself, such as Drafts.
    EXPECT_EQ(dlg.m_tree.GetCount(), 8u);
    EXPECT_FALSE(dlg.TreeView()->selectionModel()->hasSelection());
    const HTREEITEM projects = FindItem(dlg.m_tree, QStringLiteral("Projects"));
    ASSERT_TRUE(projects);
    auto* proxy = static_cast<const QAbstractProxyModel*>(dlg.TreeView()->model());
    EXPECT_FALSE(dlg.TreeView()->isExpanded(proxy->mapFromSource(dlg.m_tree.IndexOf(projects))));
    CRecordingMessageBoxService boxes;
    // OK with nothing selected shows the box and leaves the dialog open.
    dlg.OnOK();
    EXPECT_EQ(boxes.m_texts, QStringList{QStringLiteral("Please select folder")});
    EXPECT_TRUE(dlg.isVisible());
    // The nested folder's own id, not its parent's.
    const HTREEITEM q1 = FindItem(dlg.m_tree, QStringLiteral("Q1"));
    ASSERT_TRUE(q1);
    Select(dlg, q1);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strFolderName, QStringLiteral("Q1"));
    EXPECT_EQ(dlg.m_dwFolderId, dlg.m_tree.GetItemData(q1));
    EXPECT_NE(dlg.m_dwFolderId, dlg.m_tree.GetItemData(dlg.m_tree.GetParentItem(q1)));
    CStoreNamespace store;
    ASSERT_TRUE(store.Initialize(m_root));
    // The id is resolved through a fresh store object, and canonical paths are compared so links
    // in the temporary path cannot cause a mismatch.
    std::unique_ptr<CStoreFolder> folder = store.OpenFolder(dlg.m_dwFolderId);
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir(folder->Path()).canonicalPath(), QDir(m_root + "/.Projects.2024.Q1").canonicalPath());
}

TEST_F(OeFolderDlgTest, CancelLeavesTheChoiceUnset)
{
    COeFolderDlg dlg(nullptr, m_root);
    // A zero-delay timer fires only once DoModal's loop is running; it selects Drafts and then
    // clicks the child widget named "2".
    QTimer::singleShot(0, &dlg, [&] {
        Select(dlg, FindItem(dlg.m_tree, QStringLiteral("Drafts")));
        dlg.findChild<QWidget*>(QStringLiteral("2"))->metaObject()->invokeMethod(
            dlg.findChild<QWidget*>(QStringLiteral("2")), "click");
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(dlg.m_strFolderName.isEmpty());
    // A selection made before the dialog was rejected leaves the name empty and the id at 0.
    EXPECT_EQ(dlg.m_dwFolderId, 0u);
}

// Nothing to choose from: the box says why, for the run never gets to.
TEST_F(OeFolderDlgTest, StoreThatCannotBeMadeGivesAnEmptyTreeAndItsCause)
{
    // A plain file at this path makes creating any folder beneath it fail with ENOTDIR, the error
    // the expected box text quotes.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CRecordingMessageBoxService boxes;
    COeFolderDlg dlg(nullptr, m_dir.filePath(QStringLiteral("file/mail")));
    EXPECT_EQ(dlg.m_tree.GetCount(), 0u);
    // One box joins the dialog's own message and the store's error, which names the path and the
    // system's text for the error.
    EXPECT_EQ(boxes.m_texts, QStringList{QStringLiteral("Unable to create oe instance\r\nUnable to make the mail "
                                                        "store %1: %2")
                                             .arg(m_dir.filePath(QStringLiteral("file/mail")),
                                                  QString::fromLocal8Bit(std::strerror(ENOTDIR)))});
    // OK on the empty tree gives the usual request to select a folder, as a second box.
    dlg.OnOK();
    EXPECT_EQ(boxes.m_texts.size(), 2);
    EXPECT_EQ(boxes.m_texts.value(1), QStringLiteral("Please select folder"));
}

} // namespace
