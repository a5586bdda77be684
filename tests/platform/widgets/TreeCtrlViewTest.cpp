/*
 * Runs the tree view check in a real window. A CTreeCtrl is filled and partly expanded, then bound
 * to a CTreeCtrlView with two swatch icons, shown, and read back through the view's model. The
 * tree is then changed while shown and read again. The QApplication is built inside the test, so
 * it exists only while this test runs.
 */
#include "platform/TreeCtrl.h"
#include "platform/widgets/TreeCtrlView.h"

#include <QApplication>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

QIcon Swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TEST(TreeCtrlView, ShowsTextsIconsBoldAndExpansionInARealWindow)
{
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    // Declared after argc and argv so it is destroyed before them, since QApplication keeps
    // references to both.
    QApplication app(argc, argv);

    CTreeCtrl tree;
    HTREEITEM root = tree.InsertItem("store.ost", 1, 1);
    HTREEITEM inbox = tree.InsertItem("Inbox", 0, 0, root, TVI_SORT);
    tree.SetItemState(inbox, TVIS_BOLD, TVIS_BOLD);
    tree.Expand(root, TVE_EXPAND);  // before the view exists

    CTreeCtrlView view;
    view.SetTree(&tree, {Swatch(Qt::red), Swatch(Qt::blue)});
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.isVisible());

    const QModelIndex rootIndex = view.model()->index(0, 0);
    EXPECT_TRUE(view.isExpanded(rootIndex));
    const QModelIndex inboxIndex = view.model()->index(0, 0, rootIndex);
    EXPECT_EQ(inboxIndex.data().toString(), "Inbox");
    // The bold state set on the engine item shows up as a bold font under FontRole.
    EXPECT_TRUE(inboxIndex.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(rootIndex.data(Qt::FontRole).isValid());
    EXPECT_FALSE(inboxIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(view.visualRect(inboxIndex).isValid());  // laid out, so on screen

    // The engine keeps writing while the view is shown.
    HTREEITEM sent = tree.InsertItem("Sent Items", 0, 0, inbox, TVI_SORT);
    tree.Expand(inbox, TVE_EXPAND);
    QApplication::processEvents();
    EXPECT_TRUE(view.isExpanded(inboxIndex));
    EXPECT_EQ(view.model()->index(0, 0, inboxIndex).data().toString(), "Sent Items");
    tree.DeleteItem(sent);
    QApplication::processEvents();
    // Deleting the child empties the Inbox row again in the model.
    EXPECT_EQ(view.model()->rowCount(inboxIndex), 0);
}
