/*
 * Runs the tree and status views in shown windows against the engine-side controls they mirror,
 * and checks that the Qt widgets show those controls' state. A global gtest environment builds the
 * single QApplication before the first test and destroys it after the last one. Each test sets
 * state on the engine control, attaches a view and pumps the event loop with processEvents before
 * reading the view back. Changes made to the control later are checked only after another
 * processEvents.
 */
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/StatusBindings.h"
#include "platform/widgets/TreeCtrlView.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One application object for the whole run, gone before the static objects
// Qt itself tears down at exit.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    // QApplication keeps references to argc and argv, so both are members that live as long as
    // m_app does.
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    // A writable copy of the program name, because argv holds char* rather than const char*.
    char m_name[16] = "platform_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Registering during static initialisation hands the environment to gtest, which runs its SetUp
// before the first test; the pointer itself is never read.
[[maybe_unused]] ::testing::Environment* const g_application =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// A solid 16x16 icon, enough to make DecorationRole non-null.
QIcon Swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TEST(TreeCtrlView, ShowsTextsIconsBoldAndExpansionInARealWindow)
{
    CTreeCtrl tree;
    HTREEITEM root = tree.InsertItem("store.ost", 1, 1);
    HTREEITEM inbox = tree.InsertItem("Inbox", 0, 0, root, TVI_SORT);
    tree.SetItemState(inbox, TVIS_BOLD, TVIS_BOLD);
    tree.Expand(root, TVE_EXPAND);  // before the view exists

    CTreeCtrlView view;
    // The list holds two icons, which cover the image indices 0 and 1 that the items were inserted
    // with.
    view.SetTree(&tree, {Swatch(Qt::red), Swatch(Qt::blue)});
    view.resize(300, 200);
    view.show();
    // Lets the shown window lay itself out before its geometry and expansion are read.
    QApplication::processEvents();
    ASSERT_TRUE(view.isVisible());

    const QModelIndex rootIndex = view.model()->index(0, 0);
    EXPECT_TRUE(view.isExpanded(rootIndex));
    const QModelIndex inboxIndex = view.model()->index(0, 0, rootIndex);
    EXPECT_EQ(inboxIndex.data().toString(), "Inbox");
    EXPECT_TRUE(inboxIndex.data(Qt::FontRole).value<QFont>().bold());
    // An item without TVIS_BOLD yields no FontRole value at all, rather than a font that is not
    // bold.
    EXPECT_FALSE(rootIndex.data(Qt::FontRole).isValid());
    EXPECT_FALSE(inboxIndex.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(view.visualRect(inboxIndex).isValid());  // laid out, so on screen

    // The engine keeps writing while the view is shown.
    HTREEITEM sent = tree.InsertItem("Sent Items", 0, 0, inbox, TVI_SORT);
    tree.Expand(inbox, TVE_EXPAND);
    // Pumps the event loop so the insertion and expansion have reached the view before the checks.
    QApplication::processEvents();
    EXPECT_TRUE(view.isExpanded(inboxIndex));
    EXPECT_EQ(view.model()->index(0, 0, inboxIndex).data().toString(), "Sent Items");
    tree.DeleteItem(sent);
    QApplication::processEvents();
    // Deleting the only child leaves the Inbox row with no children in the model.
    EXPECT_EQ(view.model()->rowCount(inboxIndex), 0);
}

TEST(StatusBindings, LabelAndBarFollowTheEngine)
{
    CStaticText line;
    CProgressCtrl bar;
    QWidget window;
    // The label and the bar are children of window, which deletes them; only the engine objects
    // and the window live on the stack.
    auto* label = new QLabel(&window);
    auto* progress = new QProgressBar(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    layout->addWidget(progress);
    // The bindings are made before any change, so the values set below reach the widgets only
    // through them.
    ShowStaticTextIn(&line, label);
    ShowProgressIn(&bar, progress);
    window.show();

    line.SetWindowText("Step 2 of 6");
    line.SetBold(true);
    line.SetTextColor(RGB(255, 0, 0));
    bar.SetPos(42);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), "Step 2 of 6");
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(progress->value(), 42);
    // No range was set on either side, so the bar keeps a maximum of 100 alongside the bound
    // position.
    EXPECT_EQ(progress->maximum(), 100);
}
