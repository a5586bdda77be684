/*
 * Creates the one QApplication the UI tests share, on first use, and also through a gtest global
 * environment so it exists before any fixture builds widgets. Building it forces the offscreen
 * platform unless an offscreen variant is already chosen, and points INI user settings at a
 * temporary folder. The other helpers drain the event queue, count EML files under a folder and
 * search a folder tree by item text.
 */
#include "UiTestSupport.h"

#include "ui/ProgramResources.h"

#include <QDirIterator>
#include <QSettings>
#include <gtest/gtest.h>

QApplication* UiTestApp()
{
    // The lambda runs only once, so every later call returns the same pointer.
    static QApplication* app = [] {
        // These are static because QApplication keeps references to argc and argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        // A screen of a given size comes as "offscreen:configfile=...".
        if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        created->setQuitOnLastWindowClosed(false);
        // The folder is static so it outlives every test, and settings the tests write land in it
        // rather than in the user's profile.
        static QTemporaryDir config;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        InitProgramResources();
        return created;
    }();
    return app;
}

void FlushEvents()
{
    // Runs several rounds because handling one batch of events or deletions can post more for the
    // next round.
    for (int i = 0; i < 3; ++i) {
        // Sent explicitly because processEvents alone does not run objects queued with
        // deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

namespace {

// Fixtures that hold widgets as members need the application before SetUp.
class CUiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { UiTestApp(); }
};

// Registering during static initialisation makes gtest call SetUp before the first test.
const auto* const g_uiEnvironment = ::testing::AddGlobalTestEnvironment(new CUiEnvironment);

} // namespace

int EmlFileCount(const QString& root)
{
    int count = 0;
    QDirIterator it(root, {"*.eml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

HTREEITEM FindFolderNamed(const CTreeCtrl& tree, HTREEITEM parent, const QString& name)
{
    // Searches each child's whole subtree before the child's next sibling, returning the first
    // match in that order, or nullptr when nothing matches.
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        if (tree.GetItemText(child) == name)
            return child;
        if (HTREEITEM found = FindFolderNamed(tree, child, name))
            return found;
    }
    return nullptr;
}
