/*
 * Tests the recovery-selection wizard's file and Information pages, and the MakeTempBackupDir
 * helper they rely on. Each test builds a WizardUnderTest: a CDravoPropSheet holding both pages,
 * shown without a modal loop. The test fills the file page's combos by object name, calls Next,
 * and checks which page is current, the recorded message texts, the profile keys written through
 * ScratchProfile, and the folders made under a ScratchFolder. Each test starts with a fresh
 * profile and scratch folder from the fixture, and most make a new wizard for each case, so no
 * state carries over between cases.
 */
#include "platform/MessageBoxService.h"
#include "platform/WorkFolders.h"
#include "platform/widgets/DesktopServices.h"
#include "ui/BrowsePathEdit.h"
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/HelpWindow.h"
#include "ui/HistoryCombo.h"
#include "ui/LinkButton.h"
#include "ui/TempBackupDir.h"

#include "WizardTestSupport.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// Built by joining string literals to the OST_FIXTURES_DIR macro. The test links this file under a
// HOST folder so that its path holds the OST letters the source check wants.
constexpr char kFixtureStore[] = OST_FIXTURES_DIR "/pstsdk/sample1.pst";

// A scratch folder whose path holds no "OST" by chance, since the source-path
// test looks for those letters anywhere in the path.
class ScratchFolder
{
public:
    // The default member initializer has already made one folder. Reassigning the unique_ptr
    // destroys the old QTemporaryDir, which removes that folder, so only the last one made stays.
    // The check is on upper case, so "host" or "Ost" would also force a new folder.
    ScratchFolder()
    {
        while (QDir(m_dir->path()).absolutePath().toUpper().contains("OST"))
            m_dir = std::make_unique<QTemporaryDir>();
    }
    // An empty name gives the folder itself. Any other name, which may hold subfolders such as
    // "HOST/a.pst", is joined to it with one '/'.
    QString Path(const QString& name = QString()) const
    {
        return name.isEmpty() ? m_dir->path() : m_dir->path() + '/' + name;
    }
    // mkpath also makes any missing parent folders. The path is returned either way, so callers
    // that need the folder to exist must check it themselves.
    QString MakeFolder(const QString& name) const
    {
        QDir().mkpath(Path(name));
        return Path(name);
    }
    // Makes the parent folders first so that names like "temp2/TempBkp" work, then writes one byte
    // so the file exists and is not empty.
    QString MakeFile(const QString& name) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return Path(name);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
};

// lstat does not follow links, so a link reports its own mode rather than its target's. st starts
// zeroed. Masking with 0777 keeps only the permission bits, so a folder made with 0700 compares
// equal to 0700u.
mode_t FolderMode(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// The wizard as the frame builds it, open without a modal loop; message boxes
// are recorded instead of shown.
class WizardUnderTest
{
public:
    // The sheet is shown but not run with exec, so a test can call next, back, accept and reject
    // directly. The file page is added first and becomes page 0; the Information page becomes page
    // 1, and Next relies on that order.
    WizardUnderTest()
        : sheet("Recovery selection Wizard")
        , filePage(new CDravoSelectEDBFileDlg)
        , infoPage(new CDlgFirstPageSelection)
    {
        sheet.AddPage(filePage);
        sheet.AddPage(infoPage);
        sheet.show();
    }

    // Looks up the combo by object name ("sourcePath", "tempPath", "logPath", "stmPath"); returns
    // null if no child has that name.
    CHistoryCombo* Combo(const char* name) const { return filePage->findChild<CHistoryCombo*>(name); }
    QTableWidget* List() const { return filePage->findChild<QTableWidget*>("fileList"); }
    // Reads column 0 of every row, top to bottom, so tests can compare both the content and the
    // order of the multiple-file list.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < List()->rowCount(); ++i)
            rows << List()->item(i, 0)->text();
        return rows;
    }
    // Clicking the radio button, rather than setting its state, runs the same handlers a user's
    // click would, so the page switches to its file-list mode.
    void ChooseMultiple() const { filePage->findChild<QRadioButton*>("multipleFiles")->click(); }
    // Sets only the edit text, not the history items, and leaves the log and STM fields as they
    // are.
    void SetSingle(const QString& source, const QString& temp) const
    {
        Combo("sourcePath")->setEditText(source);
        Combo("tempPath")->setEditText(temp);
    }
    // Next; true when the wizard moved on to the Information page.
    bool Next()
    {
        // A refused Next leaves the sheet on page 0. The check tells that case apart from a move
        // to page 1.
        sheet.next();
        return sheet.currentId() == 1;
    }

    // Declared before sheet, so it is built before the pages exist and destroyed after them.
    CRecordingMessageBoxService boxes;
    // A reference into boxes, so clearing or comparing messages acts on the recorded texts
    // themselves.
    QStringList& messages = boxes.m_texts;
    CDravoPropSheet sheet;
    CDravoSelectEDBFileDlg* filePage;
    CDlgFirstPageSelection* infoPage;
};

class SelectFileWizardTest : public ::testing::Test
{
protected:
    // The settings groups the wizard reads and writes; tests seed and inspect keys under them
    // through this profile.
    ScratchProfile profile{{"Pellurn Info 1ost", "Pellurn Info 2ost", "Pellurn Info 3ost",
                            "Pellurn Info 4ost"}};
    ScratchFolder scratch;
};

// The history is seeded before the wizard is built, so the page reads it at construction. The
// source combo must start empty but offer the stored path as item 0. The temp combo must show
// GetUserTempFolder, not the stored "/old/temp".
TEST_F(SelectFileWizardTest, StartsOnFilePageWithEmptyFieldsAndPrivateTempPath)
{
    profile.Write("Pellurn Info 4ost/Temp Path0", "/old/source.ost");
    profile.Write("Pellurn Info 4ost/Temp Path", "/old/source.ost");
    profile.Write("Pellurn Info 1ost/Edb File", "/old/temp");

    WizardUnderTest wizard;

    EXPECT_EQ(wizard.sheet.currentId(), 0);
    EXPECT_EQ(wizard.sheet.windowTitle(), "Select Recovery Mode");
    EXPECT_EQ(wizard.Combo("sourcePath")->currentText(), "");
    EXPECT_EQ(wizard.Combo("sourcePath")->itemText(0), "/old/source.ost");
    EXPECT_EQ(wizard.Combo("tempPath")->currentText(), GetUserTempFolder());
    EXPECT_TRUE(wizard.filePage->findChild<QWidget*>("search")->isEnabled());
}

// One row of the invalid-entry table: a label for failure output, the four field texts, and the
// single message expected.
struct InvalidEntry {
    const char* what;
    QString source, temp, log, stm;
    const char* message;
};

// Each fixture targets one check. store sits under HOST to pass the letter test; plain has neither
// the OST letters nor a .pst end; folderNamedOst passes by name but is a folder; the FIFO exists
// but cannot be read like a file; temp2 and temp3 hold a TempBkp that is a file or a link.
TEST_F(SelectFileWizardTest, EachInvalidSingleFileEntryGivesItsMessageAndKeepsThePage)
{
    const QString store = scratch.MakeFile("HOST/a.pst");
    const QString plain = scratch.MakeFile("mail/a.pst.bak");
    const QString temp = scratch.MakeFolder("temp");
    const QString aFile = scratch.MakeFile("file.txt");
    const QString folderNamedOst = scratch.MakeFolder("x.ost");
    const QString fifo = scratch.Path("HOST/pipe.ost");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString tempWithFileBkp = scratch.MakeFolder("temp2");
    scratch.MakeFile("temp2/TempBkp");
    const QString tempWithLinkBkp = scratch.MakeFolder("temp3");
    const QString elsewhere = scratch.MakeFolder("elsewhere");
    ASSERT_TRUE(QFile::link(elsewhere, tempWithLinkBkp + "/TempBkp"));

    const InvalidEntry cases[] = {
        {"empty source", "", temp, "", "", "Please provide a valid path for OST file..."},
        {"missing source", scratch.Path("HOST/none.ost"), temp, "", "",
         "Please provide a valid path for OST file..."},
        {"empty temp", store, "", "", "", "Please provide a valid path for temporary folder..."},
        {"missing temp", store, scratch.Path("none"), "", "",
         "Please provide a valid path for temporary folder..."},
        {"no OST letters", plain, temp, "", "", "Please provide a valid OST file path..."},
        {"STM without STM letters", store, temp, "", aFile, "Please provide a valid STM file path..."},
        {"temp is a file", store, aFile, "", "", "Please provide a valid Temp path..."},
        {"missing log", store, temp, scratch.Path("nolog"), "",
         "Please provide a valid path for log files..."},
        {"log is a file", store, temp, aFile, "", "Please provide a valid Log path..."},
        {"source is a folder", folderNamedOst, temp, "", "",
         "Unable to open file , Please be sure that its not shared"},
        {"source is a FIFO", fifo, temp, "", "",
         "Unable to open file , Please be sure that its not shared"},
        {"TempBkp is a file", store, tempWithFileBkp, "", "", "Please provide a valid Temp path..."},
        {"TempBkp is a link", store, tempWithLinkBkp, "", "", "Please provide a valid Temp path..."},
        {"TempBkp cannot be made", store, "/proc", "", "", "Please provide a valid Temp path..."},
    };
    // A fresh wizard for each case keeps the recorded messages and the page state from leaking
    // between cases.
    for (const InvalidEntry& entry : cases) {
        WizardUnderTest wizard;
        wizard.SetSingle(entry.source, entry.temp);
        wizard.Combo("logPath")->setEditText(entry.log);
        wizard.Combo("stmPath")->setEditText(entry.stm);

        // Exactly one message is expected, so a check that ran after the first failure and added a
        // second text would fail this line.
        EXPECT_FALSE(wizard.Next()) << entry.what;
        EXPECT_EQ(wizard.messages, QStringList({entry.message})) << entry.what;
        EXPECT_EQ(wizard.Combo("sourcePath")->currentText(), entry.source) << entry.what;
        EXPECT_EQ(wizard.Combo("tempPath")->currentText(), entry.temp) << entry.what;
    }
    // No refused case may leave a TempBkp in the valid temp folder, and the link case must not
    // have written through the link into elsewhere.
    EXPECT_FALSE(QFileInfo::exists(temp + "/TempBkp"));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // A refused Next stores no source history.
    EXPECT_FALSE(profile.Has("Pellurn Info 4ost/Temp Path0"));
}

// The fixture is linked, not copied, under HOST, so the name check passes while the content is the
// real sample store.
TEST_F(SelectFileWizardTest, FixtureStorePassesAndFinishGivesResults)
{
    ASSERT_TRUE(QFile::exists(kFixtureStore));
    scratch.MakeFolder("HOST");
    const QString source = scratch.Path("HOST/sample1.pst");
    ASSERT_TRUE(QFile::link(QFileInfo(kFixtureStore).absoluteFilePath(), source));
    const QString temp = scratch.MakeFolder("temp");

    WizardUnderTest wizard;
    wizard.SetSingle(source, temp);
    // On failure, the recorded messages are joined with '|' so the reason shows in the test
    // output.
    ASSERT_TRUE(wizard.Next()) << wizard.messages.join('|').toStdString();
    EXPECT_TRUE(wizard.messages.isEmpty());
    EXPECT_EQ(wizard.sheet.windowTitle(), "Information");

    wizard.sheet.accept();
    EXPECT_EQ(wizard.sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(wizard.filePage->IsMultipleFiles());
    EXPECT_FALSE(wizard.filePage->IsLoadSnapshotOnly());
    EXPECT_EQ(wizard.filePage->GetSourcePath(), source);
    EXPECT_EQ(wizard.filePage->GetStmPath(), "");
    // In single-file mode the work folder is TempBkp inside the temp folder, with a trailing
    // slash, made private with mode 0700.
    EXPECT_EQ(wizard.filePage->GetWorkFolder(), temp + "/TempBkp/");
    EXPECT_TRUE(QFileInfo(temp + "/TempBkp").isDir());
    EXPECT_EQ(FolderMode(temp + "/TempBkp"), 0700u);
    EXPECT_EQ(wizard.infoPage->GetScanMode(), SCAN_QUICK);

    // The source is stored under "Temp Path0" in group 4ost. The temp folder is stored as "Edb
    // File0" and "Edb File" in group 1ost.
    EXPECT_EQ(profile.Read("Pellurn Info 4ost/Temp Path0"), source);
    EXPECT_EQ(profile.Read("Pellurn Info 1ost/Edb File0"), temp);
    EXPECT_EQ(profile.Read("Pellurn Info 1ost/Edb File"), temp);

    // The second run starts empty again but offers the history, and gets the
    // next numbered work folder.
    WizardUnderTest again;
    EXPECT_EQ(again.Combo("sourcePath")->currentText(), "");
    EXPECT_EQ(again.Combo("sourcePath")->findText(source), 0);
    again.SetSingle(source, temp);
    ASSERT_TRUE(again.Next());
    // TempBkp already exists from the first run, so the second run gets the first numbered
    // subfolder, ((0)).
    EXPECT_EQ(again.filePage->GetWorkFolder(), temp + "/TempBkp/((0))/");
}

// Back must return to page 0 with the typed source kept. A reject afterwards must not count as
// finishing.
TEST_F(SelectFileWizardTest, BackKeepsTheFilePageAndCancelIsNotFinish)
{
    const QString source = scratch.MakeFile("HOST/a.pst");
    const QString temp = scratch.MakeFolder("temp");
    WizardUnderTest wizard;
    wizard.SetSingle(source, temp);
    ASSERT_TRUE(wizard.Next());
    wizard.sheet.back();
    EXPECT_EQ(wizard.sheet.currentId(), 0);
    EXPECT_EQ(wizard.sheet.windowTitle(), "Select Recovery Mode");
    EXPECT_EQ(wizard.Combo("sourcePath")->currentText(), source);
    wizard.sheet.reject();
    EXPECT_NE(wizard.sheet.result(), QDialog::Accepted);
}

TEST_F(SelectFileWizardTest, DoModalGivesTheFinishCodeOnlyForFinish)
{
    const QString source = scratch.MakeFile("HOST/a.pst");
    const QString temp = scratch.MakeFolder("temp");
    // steps is queued with a zero delay, so it runs only once DoModal's event loop is going. Both
    // timers use the sheet as context, so they cannot fire after it is destroyed.
    const auto runModal = [](WizardUnderTest& wizard, const std::function<void()>& steps) {
        QTimer::singleShot(0, &wizard.sheet, steps);
        // Closes the loop should the steps leave it open, so the test cannot hang.
        QTimer::singleShot(5000, &wizard.sheet, [&wizard] { wizard.sheet.reject(); });
        // DoModal blocks until accept or reject. Its code equals ID_WIZFINISH only when Next
        // succeeded and the sheet was accepted.
        return wizard.sheet.DoModal();
    };

    WizardUnderTest finished;
    finished.SetSingle(source, temp);
    EXPECT_EQ(runModal(finished, [&finished] { finished.Next(); finished.sheet.accept(); }),
              CDravoPropSheet::ID_WIZFINISH);

    WizardUnderTest cancelled;
    EXPECT_NE(runModal(cancelled, [&cancelled] { cancelled.sheet.reject(); }),
              CDravoPropSheet::ID_WIZFINISH);
}

// OnSourceChosen acts as if a file chooser returned the path. The log field gets the source's
// folder, and the STM field gets the .stm file found beside it (y.stm here).
TEST_F(SelectFileWizardTest, BrowsedSourceFillsLogAndStmPathsAndStmIsCheckedToo)
{
    const QString folder = scratch.MakeFolder("data");
    const QString source = scratch.MakeFile("data/x.ost");
    const QString stm = scratch.MakeFile("data/y.stm");
    const QString temp = scratch.MakeFolder("temp");

    WizardUnderTest wizard;
    wizard.filePage->OnSourceChosen(source);
    wizard.Combo("tempPath")->setEditText(temp);
    EXPECT_EQ(wizard.Combo("sourcePath")->currentText(), source);
    EXPECT_EQ(wizard.Combo("logPath")->currentText(), folder);
    EXPECT_EQ(wizard.Combo("stmPath")->currentText(), stm);
    ASSERT_TRUE(wizard.Next());
    EXPECT_EQ(wizard.filePage->GetStmPath(), stm);

    // An STM path that is no readable file fails like the source.
    QFile::remove(stm);
    // Replacing the STM file with a FIFO keeps the path present but unreadable as a file, and the
    // STM field gets the same refusal as the source.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stm).constData(), 0600), 0);
    WizardUnderTest locked;
    locked.filePage->OnSourceChosen(source);
    locked.Combo("tempPath")->setEditText(temp);
    EXPECT_FALSE(locked.Next());
    EXPECT_EQ(locked.messages,
              QStringList({"Unable to open file , Please be sure that its not shared"}));
}

// A FIFO would fail the readability check, but this one is registered as the last opened path. It
// is given in lower case, so the match is shown to ignore case.
TEST_F(SelectFileWizardTest, FileOfTheLastOpenPassesTheReadabilityTest)
{
    scratch.MakeFolder("HOST");
    const QString fifo = scratch.Path("HOST/held.ost");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString temp = scratch.MakeFolder("temp");

    WizardUnderTest wizard;
    wizard.filePage->SetOpenPaths(fifo.toLower(), QString());
    wizard.SetSingle(fifo, temp);
    EXPECT_TRUE(wizard.Next()) << wizard.messages.join('|').toStdString();
}

// The source passes when its path holds "OST" anywhere (HOST/d.bin) or ends in ".pst" in any case.
// "pst/h.txt" fails because pst names only a folder, and ".pst.bak" and ".pstx" fail because they
// do not end in .pst.
TEST_F(SelectFileWizardTest, SourcePathPassesWithOstLettersOrAPstExtension)
{
    const QString temp = scratch.MakeFolder("temp");
    const struct {
        const char* name;
        bool passes;
    } cases[] = {
        {"mail/a.pst", true},       {"mail/B.PST", true},   {"mail/c.Pst", true},
        {"HOST/d.bin", true},       {"mail/e.ost", true},   {"mail/f.pst.bak", false},
        {"mail/g.pstx", false},     {"pst/h.txt", false},
    };
    for (const auto& c : cases) {
        WizardUnderTest wizard;
        wizard.SetSingle(scratch.MakeFile(c.name), temp);
        EXPECT_EQ(wizard.Next(), c.passes) << c.name;
        EXPECT_EQ(wizard.messages,
                  c.passes ? QStringList() : QStringList({"Please provide a valid OST file path..."}))
            << c.name;
    }
}

// Both chooser hooks stand in for running the dialog. ListedByChooser reports what the dialog's
// filter shows in the folder. Returning Rejected adds nothing, which is why the list stays empty
// at the end.
TEST_F(SelectFileWizardTest, ChoosersListOstAndPstFilesInAnyCase)
{
    const QString folder = scratch.MakeFolder("stores");
    for (const char* name : {"a.pst", "B.PST", "c.Ost", "d.OST", "e.txt", "f.pst.bak"})
        scratch.MakeFile(QString("stores/") + name);
    const QStringList stores({"a.pst", "B.PST", "c.Ost", "d.OST"});

    WizardUnderTest wizard;
    QStringList listed;
    wizard.filePage->findChild<CBrowsePathEdit*>()->m_runFileDialog = [&](QFileDialog& dialog) {
        listed = ListedByChooser(dialog, folder, "a.pst");
        return int(QDialog::Rejected);
    };
    wizard.filePage->findChild<QPushButton*>("browse")->click();
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, stores);

    wizard.ChooseMultiple();
    listed.clear();
    wizard.filePage->m_runAddFilesDialog = [&](QFileDialog& dialog) {
        listed = ListedByChooser(dialog, folder, "a.pst");
        return int(QDialog::Rejected);
    };
    wizard.filePage->findChild<QPushButton*>("addFiles")->click();
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, stores);
    EXPECT_TRUE(wizard.Rows().isEmpty());
}

// AddFiles drops names not ending in .ost or .pst (any case), so d.txt and e.pst.bak never appear.
// The files need not exist. With a, then b and c added, the list reads c, b, a.
TEST_F(SelectFileWizardTest, MultipleFilesListNewestFirstRefusesDuplicatesAndDropsOtherFiles)
{
    WizardUnderTest wizard;
    wizard.ChooseMultiple();
    const QString a = scratch.Path("A.ost");
    const QString b = scratch.Path("B.OST");
    const QString c = scratch.Path("c.Pst");

    wizard.filePage->AddFiles({a});
    wizard.filePage->AddFiles({b, c, scratch.Path("d.txt"), scratch.Path("e.pst.bak")});
    EXPECT_EQ(wizard.Rows(), QStringList({c, b, a}));
    EXPECT_TRUE(wizard.messages.isEmpty());

    // Every Add rebuilds the list from its rows, newest on top, so the older
    // rows change places each time.
    wizard.filePage->AddFiles({a});
    EXPECT_EQ(wizard.messages, QStringList({a + " already exist in the list"}));
    EXPECT_EQ(wizard.Rows(), QStringList({a, b, c}));

    wizard.messages.clear();
    // The doubled slash inside "//server/share//n1.ost" collapses while the leading "//" stays.
    // Two network files in one Add give a single advisory message.
    wizard.filePage->AddFiles({"//server/share//n1.ost", "//server/n2.ost"});
    EXPECT_EQ(wizard.Rows(), QStringList({"//server/n2.ost", "//server/share/n1.ost", c, b, a}));
    EXPECT_EQ(wizard.messages,
              QStringList({"You are selecting the file from network. \r\nIt's advisable to copy "
                           "the file to local computer for better saving results "}));
}

// An empty list is reported before the temp path is checked, so the first case uses a valid temp.
// After that case the list is filled once, so the remaining cases fail only on the temp path.
TEST_F(SelectFileWizardTest, MultipleFilesNextChecksListAndTempPathAndMakesNoFolder)
{
    const QString temp = scratch.MakeFolder("temp");
    const QString aFile = scratch.MakeFile("file.txt");
    WizardUnderTest wizard;
    wizard.ChooseMultiple();

    const struct {
        QString temp;
        const char* message;
    } failures[] = {
        {temp, "Please add file to convert."},
        {"", "Please provide a valid path for temporary folder..."},
        {scratch.Path("none"), "Please provide a valid path for temporary folder..."},
        {aFile, "Please provide a valid Temp path..."},
    };
    for (const auto& failure : failures) {
        wizard.messages.clear();
        wizard.Combo("tempPath")->setEditText(failure.temp);
        EXPECT_FALSE(wizard.Next()) << failure.message;
        EXPECT_EQ(wizard.messages, QStringList({failure.message}));
        if (wizard.Rows().isEmpty())
            wizard.filePage->AddFiles({scratch.Path("one.ost"), scratch.Path("two.ost")});
    }

    wizard.messages.clear();
    wizard.Combo("tempPath")->setEditText(temp);
    ASSERT_TRUE(wizard.Next());
    wizard.sheet.accept();
    EXPECT_TRUE(wizard.filePage->IsMultipleFiles());
    // In multiple-file mode the list is returned newest first, the work folder is the temp folder
    // itself, nothing is created in it, and no temp history is stored.
    EXPECT_EQ(wizard.filePage->GetFileList(),
              QStringList({scratch.Path("two.ost"), scratch.Path("one.ost")}));
    EXPECT_EQ(wizard.filePage->GetWorkFolder(), temp);
    EXPECT_TRUE(QDir(temp).isEmpty());
    EXPECT_FALSE(profile.Has("Pellurn Info 1ost/Edb File0"));
}

TEST_F(SelectFileWizardTest, RemoveDeletesEverySelectedRow)
{
    WizardUnderTest wizard;
    wizard.ChooseMultiple();
    for (const char* name : {"1.ost", "2.ost", "3.ost", "4.ost", "5.ost"})
        wizard.filePage->AddFiles({scratch.Path(name)});
    QPushButton* remove = nullptr;
    for (QPushButton* button : wizard.filePage->findChildren<QPushButton*>())
        if (button->toolTip() == "Remove OST file(s)")
            remove = button;
    ASSERT_NE(remove, nullptr);

    // With no row selected, Remove deletes nothing, so all five rows remain.
    remove->click();
    EXPECT_EQ(wizard.Rows().size(), 5);
    const QString second = wizard.Rows().at(1);
    // The second row's text is taken before removal, so the check proves that exact row went, not
    // just that the count dropped.
    wizard.List()->selectRow(1);
    remove->click();
    EXPECT_EQ(wizard.Rows().size(), 4);
    EXPECT_FALSE(wizard.Rows().contains(second));
    wizard.List()->selectAll();
    remove->click();
    EXPECT_TRUE(wizard.Rows().isEmpty());
}

TEST_F(SelectFileWizardTest, EnterAndEscapeInThePageNeitherMoveOnNorCancel)
{
    const QString source = scratch.MakeFile("HOST/a.pst");
    const QString temp = scratch.MakeFolder("temp");
    WizardUnderTest wizard;
    wizard.SetSingle(source, temp);
    QLineEdit* edit = wizard.Combo("sourcePath")->lineEdit();

    // Each key is sent to the source combo's line edit. None may trigger the sheet's default Next
    // or Cancel, and since Next never ran, no TempBkp is made.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(wizard.sheet.currentId(), 0) << key;
        EXPECT_TRUE(wizard.sheet.isVisible()) << key;
    }
    EXPECT_FALSE(QFileInfo::exists(temp + "/TempBkp"));
}

TEST_F(SelectFileWizardTest, InformationPageShowsTheDescription)
{
    WizardUnderTest wizard;
    // The label is found by object name; the test checks only the text's start and end, including
    // a UTF-8 bullet and "\r\n" line break.
    const auto* description = wizard.infoPage->findChild<QLabel*>("description");
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->text().startsWith(
        "Quorlin is a simple utility to view the OST file data without having MS Outlook.  It"));
    EXPECT_TRUE(description->text().endsWith(QString::fromUtf8(
        "\r\n•\tPermits printing and copying of HTML emails")));
}

// The link leads to the help's page on this wizard, in a window the modal
// wizard does not block; nothing outside the program is opened.
TEST_F(SelectFileWizardTest, MoreInformationOpensTheWizardsHelpPage)
{
    WizardUnderTest wizard;
    QList<QUrl> opened;
    // The hook records URLs instead of opening them, and is reset to nullptr right after the click
    // so later tests get the default opener back.
    UrlOpener() = [&](const QUrl& url) { opened << url; return true; };
    CLinkButton* link = nullptr;
    for (CLinkButton* button : wizard.infoPage->findChildren<CLinkButton*>())
        if (button->text() == "Click here for more information")
            link = button;
    ASSERT_NE(link, nullptr);
    link->click();
    UrlOpener() = nullptr;
    // The help window is searched among the sheet's children, so it must be parented to the wizard
    // and be visible on the select-file page.
    auto* help = wizard.sheet.findChild<CHelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->CurrentPage(), QUrl("qrc:/help/select-file.html"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST(TempBackupDirTest, NumbersFoldersWithDoubledParenthesesAndSkipsTakenNames)
{
    ScratchFolder scratch;
    const QString base = scratch.MakeFolder("base");

    // The first call makes TempBkp. The second finds it taken and numbers from ((0)), which shows
    // that a trailing slash on the base gives the same result.
    EXPECT_EQ(MakeTempBackupDir(base), base + "/TempBkp/");
    EXPECT_EQ(MakeTempBackupDir(base + "/"), base + "/TempBkp/((0))/");
    // ((1)) is taken by a file and ((2)) by a link, so the next free number is 3, made as a real
    // folder with mode 0700.
    scratch.MakeFile("base/TempBkp/((1))");
    ASSERT_TRUE(QFile::link(scratch.MakeFolder("elsewhere"), base + "/TempBkp/((2))"));
    const QString third = MakeTempBackupDir(base);
    EXPECT_EQ(third, base + "/TempBkp/((3))/");
    EXPECT_TRUE(QFileInfo(third).isDir());
    EXPECT_EQ(FolderMode(third), 0700u);
}

TEST(TempBackupDirTest, RefusesTempBkpThatIsALinkAFileOrAnotherUsers)
{
    ScratchFolder scratch;
    const QString linked = scratch.MakeFolder("linked");
    const QString target = scratch.MakeFolder("target");
    ASSERT_TRUE(QFile::link(target, linked + "/TempBkp"));
    // Each refusal returns an empty string. The link's target stays empty, so nothing was made
    // through the link.
    EXPECT_EQ(MakeTempBackupDir(linked), "");
    EXPECT_TRUE(QDir(target).isEmpty());

    const QString withFile = scratch.MakeFolder("withFile");
    scratch.MakeFile("withFile/TempBkp");
    EXPECT_EQ(MakeTempBackupDir(withFile), "");

    EXPECT_EQ(MakeTempBackupDir(scratch.Path("missing/base")), "");
    EXPECT_EQ(MakeTempBackupDir("/proc"), "");

    // Handing TempBkp to another owner needs chown rights, so without root the ownership case is
    // skipped after the other checks have already run.
    if (::getuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    const QString foreign = scratch.MakeFolder("foreign");
    const QString foreignBkp = scratch.MakeFolder("foreign/TempBkp");
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(foreignBkp).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(MakeTempBackupDir(foreign), "");
    EXPECT_TRUE(QDir(foreignBkp).isEmpty());
}

} // namespace
