/*
 * Tests path splitting, the recursive "*.ost" finder, the OST search dialog and the wizard page
 * that opens it. SearchTree builds real files, folders and symlinks in a temporary folder.
 * RunFinder drives COstFileFinder through the RecordFinds callback, which collects both found
 * paths and finished folders. The dialog tests reach child widgets by object name. Clicks that
 * must land while a search or a modal window is running are queued with QTimer::singleShot(0), so
 * they fire from the event loop that runs during that work. Message boxes go to
 * CRecordingMessageBoxService, and tests compare its m_texts.
 */
#include "platform/MessageBoxService.h"
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/HistoryCombo.h"
#include "ui/OstFileFinder.h"
#include "ui/OstSearchDlg.h"
#include "ui/PathParser.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One expected split: dir keeps its trailing slash, ext has no dot, and rebuilt is what
// GetFullPath must return.
struct PathCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    bool relative;
    const char* rebuilt;
};

TEST(PathParser, SplitsAndRebuildsWithSlashesKept)
{
    // The name splits at the last dot, so "a.b.OST" gives name "a.b" and ext "OST" with its case
    // kept. A trailing dot is dropped, so "/srv/trailingdot." rebuilds as "/srv/trailingdot".
    const PathCase cases[] = {
        {"/Mail/Old/outlook.ost", "/Mail/Old/", "outlook", "ost", false, "/Mail/Old/outlook.ost"},
        {"Mail/a.b.OST", "Mail/", "a.b", "OST", true, "Mail/a.b.OST"},
        {"/srv/backup.ost/", "/srv/backup.ost/", "", "", false, "/srv/backup.ost/"},
        {"/srv/noext", "/srv/", "noext", "", false, "/srv/noext"},
        {"/srv/trailingdot.", "/srv/", "trailingdot", "", false, "/srv/trailingdot"},
        // A leading dot names a hidden file, which keeps its whole name.
        {"/home/u/.ost", "/home/u/", ".ost", "", false, "/home/u/.ost"},
        {"x.ost", "", "x", "ost", false, "x.ost"},
    };
    for (const PathCase& c : cases) {
        CPathParser parser(c.path);
        EXPECT_EQ(parser.m_strDrive, "") << c.path;
        EXPECT_EQ(parser.m_strDir, c.dir) << c.path;
        EXPECT_EQ(parser.m_strName, c.name) << c.path;
        EXPECT_EQ(parser.m_strExt, c.ext) << c.path;
        EXPECT_EQ(parser.m_bRelative, c.relative) << c.path;
        // Streaming c.path into each check names the failing input in the message.
        EXPECT_EQ(parser.GetFullPath(), c.rebuilt) << c.path;
    }
}

TEST(PathParser, FolderPartsArgumentsAndSeparator)
{
    CPathParser absolute("/Mail/Old/outlook.ost");
    // Only the named folders count, so "/Mail/Old/" has 2 parts. An index past the end gives "",
    // and -1 gives the whole dir.
    EXPECT_EQ(absolute.GetFolderPartCount(), 2);
    EXPECT_EQ(absolute.GetFolderPart(0), "Mail");
    EXPECT_EQ(absolute.GetFolderPart(1), "Old");
    EXPECT_EQ(absolute.GetFolderPart(2), "");
    EXPECT_EQ(absolute.GetFolderPart(-1), "/Mail/Old/");
    EXPECT_EQ(CPathParser("a/b/c.ost").GetFolderPart(0), "a");

    // With the second argument true, the text is read as a folder: a slash is appended and the
    // name stays empty.
    CPathParser joined("/Mail/Old", true);
    EXPECT_EQ(joined.m_strDir, "/Mail/Old/");
    EXPECT_EQ(joined.m_strName, "");

    // The third argument reads a command line: the quoted path first, then switches marked by "/"
    // or "-". "-out \"x y\"" yields value "x y" without quotes, while GetArgs returns the tail
    // raw, quotes kept.
    CPathParser quoted("\"/My Mail/a b.ost\" /s -out \"x y\" /last", false, true);
    EXPECT_EQ(quoted.GetFullPath(), "/My Mail/a b.ost");
    ASSERT_EQ(quoted.GetSwitchCount(), 3);
    EXPECT_EQ(quoted.GetSwitchName(0), "s");
    EXPECT_EQ(quoted.GetSwitchName(1), "out");
    EXPECT_EQ(quoted.GetSwitchValue(1), "x y");
    EXPECT_EQ(quoted.GetSwitchName(2), "last");
    EXPECT_EQ(quoted.GetArgs(), "/s -out \"x y\" /last");

    // An empty path stays empty, and a path already ending in "/" gets no second slash.
    EXPECT_EQ(AddPathSeparator(""), "");
    EXPECT_EQ(AddPathSeparator("/x/"), "/x/");
    EXPECT_EQ(AddPathSeparator("/x"), "/x/");
}

// A folder tree of files and folders, some matching "*.ost".
class SearchTree
{
public:
    QString Root() const { return m_dir.path(); }
    QString File(const QString& name) const
    {
        // Parent folders are made first, so nested names such as "b/c/deep.Ost" work. Opening
        // WriteOnly creates an empty file, which closes when it leaves scope.
        QDir().mkpath(QFileInfo(m_dir.filePath(name)).path());
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        return m_dir.filePath(name);
    }
    QString Folder(const QString& name) const
    {
        QDir().mkpath(m_dir.filePath(name));
        // The trailing slash matches how the finder reports folders.
        return m_dir.filePath(name) + '/';
    }
    void Link(const QString& target, const QString& name) const
    {
        // ASSERT_EQ in a void helper ends only this helper on failure, not the calling test.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_dir.filePath(name)).constData()),
                  0);
    }

private:
    // The whole tree is deleted when the SearchTree is destroyed.
    QTemporaryDir m_dir;
};

struct FinderRun {
    QStringList found;
    QStringList folders;
    // -1 never equals a list size, so by default the walk is never stopped.
    int stopAfter = -1;
};

// The newest find sits at index GetCount() - 1. Once found reaches stopAfter, Stop is requested
// from inside the callback.
void RecordFinds(COstFileFinder* finder, int code, void* data)
{
    auto* run = static_cast<FinderRun*>(data);
    if (code == FIND_FOLDER)
        run->folders << finder->GetCurrentFolder();
    if (code != FIND_FOUND)
        return;
    run->found << finder->GetFoundPath(finder->GetCount() - 1).GetFullPath();
    if (run->found.size() == run->stopAfter)
        finder->Stop();
}

FinderRun RunFinder(const QString& folder, int stopAfter = -1)
{
    FinderRun run;
    run.stopAfter = stopAfter;
    COstFileFinder finder;
    finder.SetCallback(RecordFinds, &run);
    FindRecord record;
    record.folder = folder;
    record.pattern = "*.ost";
    // Find's return must equal the number of FIND_FOUND callbacks seen.
    const int count = finder.Find(record);
    EXPECT_EQ(count, run.found.size());
    return run;
}

TEST(OstFileFinder, SubFoldersFirstAnyCaseFoldersMarkedLinksNeverEntered)
{
    SearchTree tree;
    const QString root = tree.Root() + '/';
    tree.File("y.ost");
    tree.File("notes.txt");
    tree.File("b/X.OST");
    tree.File("b/c/deep.Ost");
    tree.Folder("backup.ost");
    tree.File("backup.ost/inner.ost");
    tree.Link(tree.Root(), "b/loop");         // a link back up: a loop if followed
    tree.Link(tree.Root() + "/b", "linked.ost");  // a link named like a match is listed, never entered

    // Within a folder, subfolders are walked before its files, and each folder is reported after
    // its contents. At the root, b is walked, then backup.ost is walked and listed, then
    // linked.ost and y.ost. Matching ignores case (X.OST, deep.Ost). notes.txt is skipped, and
    // b/loop is not entered.
    const FinderRun run = RunFinder(tree.Root());

    EXPECT_EQ(run.found, QStringList({root + "b/c/deep.Ost", root + "b/X.OST", root + "backup.ost/inner.ost",
                                      root + "backup.ost/", root + "linked.ost", root + "y.ost"}));
    EXPECT_EQ(run.folders, QStringList({root + "b/c/", root + "b/", root + "backup.ost/", root}));
}

TEST(OstFileFinder, StopEndsWithinOneEntryAndEveryLevelStillReports)
{
    SearchTree tree;
    for (const char* name : {"a/1.ost", "a/2.ost", "a/3.ost", "4.ost"})
        tree.File(name);
    // Stopping at the first find, a/1.ost, still reports both a/ and the root as the walk unwinds,
    // hence 2 folders. 2.ost, 3.ost and 4.ost are never listed.
    const FinderRun run = RunFinder(tree.Root(), 1);
    EXPECT_EQ(run.found, QStringList({tree.Root() + "/a/1.ost"}));
    EXPECT_EQ(run.folders.size(), 2);
}

TEST(OstFileFinder, RootNamedThroughALinkIsSearchedAndAMissingOneFindsNothing)
{
    SearchTree tree;
    tree.File("a/x.ost");
    // The user named the link: it is followed, unlike links met on the way.
    tree.Link(tree.Root() + "/a", "via");
    EXPECT_EQ(RunFinder(tree.Root() + "/via").found, QStringList({tree.Root() + "/via/x.ost"}));
    // A missing root gives no finds, and RunFinder also checks that Find returns 0.
    EXPECT_TRUE(RunFinder(tree.Root() + "/missing").found.isEmpty());
}

class OstSearchDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        // Members are built in declaration order, so boxes exists before the dialog and is
        // destroyed after it.
        dialog.show();
    }
    // Lookups use object names. A renamed widget makes these return null, and the tests crash on
    // it.
    QLineEdit* Folder() { return dialog.findChild<QLineEdit*>("folder"); }
    QPushButton* Button(const char* name) { return dialog.findChild<QPushButton*>(name); }
    QTableWidget* List() { return dialog.findChild<QTableWidget*>("files"); }
    QString Status() { return dialog.findChild<QLabel*>("status")->text(); }
    QStringList Rows()
    {
        QStringList rows;
        for (int i = 0; i < List()->rowCount(); ++i)
            rows << List()->item(i, 0)->text();
        return rows;
    }

    CRecordingMessageBoxService boxes;
    SearchTree tree;
    COstSearchDlg dialog;
};

TEST_F(OstSearchDlgTest, ListsNewestFirstAndHandsBackTheChosenRow)
{
    EXPECT_EQ(dialog.windowTitle(), "Search OST File(s)");
    EXPECT_EQ(Status(), kOstSearchIntroText);
    tree.File("y.ost");
    tree.File("b/x.ost");
    Folder()->setText(tree.Root());
    Button("search")->click();

    // Rows come in the reverse of the finder's order, which would be b/x.ost and then y.ost.
    EXPECT_EQ(Rows(), QStringList({tree.Root() + "/y.ost", tree.Root() + "/b/x.ost"}));
    EXPECT_EQ(Status(), kOstSearchFoundText);
    EXPECT_EQ(Button("search")->text(), "Search");
    EXPECT_TRUE(Button("ok")->isEnabled());

    // OK with no row selected only shows kOstSearchNoSelectionText, and the dialog stays open.
    // After row 1 is selected, OK accepts and m_strPath takes that row's path.
    Button("ok")->click();
    EXPECT_EQ(boxes.m_texts, QStringList({kOstSearchNoSelectionText}));
    EXPECT_TRUE(dialog.isVisible());
    List()->selectRow(1);
    Button("ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strPath, tree.Root() + "/b/x.ost");
}

TEST_F(OstSearchDlgTest, RefusesMissingFoldersAndReportsAnEmptyResult)
{
    // An empty folder gives kOstSearchNoPathText and a missing one gives kOstSearchBadPathText.
    // The status text is left unchanged by both.
    Button("search")->click();
    Folder()->setText(tree.Root() + "/missing");
    Button("search")->click();
    EXPECT_EQ(boxes.m_texts, QStringList({kOstSearchNoPathText, kOstSearchBadPathText}));
    EXPECT_EQ(Status(), kOstSearchIntroText);

    tree.File("only.pst");
    Folder()->setText(tree.Root());
    Button("search")->click();
    EXPECT_EQ(List()->rowCount(), 0);
    // only.pst does not match "*.ost", so no rows appear and the status text changes.
    EXPECT_EQ(Status(), kOstSearchNoneFoundText);
}

TEST_F(OstSearchDlgTest, EnterAndEscapeNeitherSearchNorClose)
{
    tree.File("y.ost");
    Folder()->setText(tree.Root());
    Folder()->setFocus();
    const auto press = [](QWidget* target, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // Return, Escape and Enter go to the line edit, the dialog and the Search button. The checks
    // below expect neither a search nor a close.
    press(Folder(), Qt::Key_Return);
    press(Folder(), Qt::Key_Escape);
    press(&dialog, Qt::Key_Enter);
    press(Button("search"), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(List()->rowCount(), 0);
}

// The Stop click and the window's close arrive through the finder's pump.
TEST_F(OstSearchDlgTest, StopAndCloseDuringTheWalk)
{
    // 50 folders with one match each keep the walk busy long enough for the queued click. arg(i,
    // 2, 10, '0') names them f00 to f49.
    for (int i = 0; i < 50; ++i)
        tree.File(QString("f%1/m.ost").arg(i, 2, 10, QChar('0')));
    Folder()->setText(tree.Root());

    // This fires from the pump during the walk. The button then reads "Stop", Cancel and the
    // folder box are disabled, and a second click stops the walk.
    QTimer::singleShot(0, &dialog, [this] {
        EXPECT_EQ(Button("search")->text(), "Stop");
        EXPECT_FALSE(Button("cancel")->isEnabled());
        EXPECT_FALSE(Folder()->isEnabled());
        Button("search")->click();
    });
    Button("search")->click();
    EXPECT_GE(List()->rowCount(), 0);
    // The walk is stopped at the first pump, so fewer than all 50 matches are listed.
    EXPECT_LT(List()->rowCount(), 50);
    EXPECT_EQ(Button("search")->text(), "Search");
    EXPECT_TRUE(Button("cancel")->isEnabled());
    EXPECT_FALSE(dialog.IsSearching());

    bool visibleAfterClose = true;
    // close() during the walk leaves the window visible. It only closes once the walk ends, with
    // result Rejected.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.close();
        visibleAfterClose = dialog.isVisible();
    });
    Button("search")->click();
    EXPECT_TRUE(visibleAfterClose);  // the window waits for the walk
    EXPECT_LT(List()->rowCount(), 50);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

class WizardSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiTestApp();
        // The page is added first, so it is id 0.
        sheet.AddPage(page);
        sheet.AddPage(new CDlgFirstPageSelection);
        sheet.show();
    }
    // Runs the page's Search; the modal search window finds under folder and
    // chooses the row ending in choice.
    void SearchAndChoose(const QString& folder, const QString& choice)
    {
        // There is no context object, so this fires inside the modal loop started by the page's
        // Search click, where activeModalWidget is the search dialog. ASSERT_NE here ends only the
        // lambda.
        QTimer::singleShot(0, [folder, choice] {
            auto* search = qobject_cast<COstSearchDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(search, nullptr);
            search->findChild<QLineEdit*>("folder")->setText(folder);
            search->findChild<QPushButton*>("search")->click();
            auto* list = search->findChild<QTableWidget*>("files");
            for (int row = 0; row < list->rowCount(); ++row)
                if (list->item(row, 0)->text().endsWith(choice))
                    list->selectRow(row);
            search->findChild<QPushButton*>("ok")->click();
        });
        page->findChild<QPushButton*>("search")->click();
    }

    CRecordingMessageBoxService boxes;
    SearchTree tree;
    CDravoPropSheet sheet{"Recovery selection Wizard"};
    CDravoSelectEDBFileDlg* page = new CDravoSelectEDBFileDlg;
};

TEST_F(WizardSearchTest, ChosenFileBecomesTheSourceAndAFolderIsRefused)
{
    tree.File("mail/x.ost");
    tree.File("mail/a.stm");
    tree.Folder("backup.ost");
    page->findChild<CHistoryCombo*>("tempPath")->setEditText(tree.Root());

    SearchAndChoose(tree.Root(), "/x.ost");
    // Choosing x.ost also fills stmPath with a.stm from the same folder.
    EXPECT_EQ(page->findChild<CHistoryCombo*>("sourcePath")->currentText(), tree.Root() + "/mail/x.ost");
    EXPECT_EQ(page->findChild<CHistoryCombo*>("stmPath")->currentText(), tree.Root() + "/mail/a.stm");

    SearchAndChoose(tree.Root(), "/backup.ost/");
    EXPECT_EQ(page->findChild<CHistoryCombo*>("sourcePath")->currentText(), tree.Root() + "/backup.ost/");
    // A folder is accepted into sourcePath, but next() refuses it: the sheet stays on page 0 and
    // one message is recorded.
    sheet.next();
    EXPECT_EQ(sheet.currentId(), 0);
    EXPECT_EQ(boxes.m_texts, QStringList({"Unable to open file , Please be sure that its not shared"}));
}

} // namespace
