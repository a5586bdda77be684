/*
 * Runs the main frame's open-and-scan path end to end against fixture store files. The select-file
 * wizard is scripted through OnNextSelectFileWizard or the m_runSelectFileWizard hook; the scan
 * runs inside OnSelectFile or OpenAndScanStore, and its results are read back from the folder
 * tree, the frame's list of open stores and the boxes recorded by the message-box service. The
 * progress dialog's step-text signal is the way into a running scan: tests hook it to post a
 * cancel request, a queued open or a close while the scan runs. Files chosen together wait as
 * roots with a single "TO PARSE" child until WMU_PARSE_QUEUED opens them.
 */
#include "platform/MessageBoxService.h"
#include "platform/TreeCtrl.h"
#include "platform/WindowMessages.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoPropSheet.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/BrowsePathEdit.h"
#include "ui/FrameGlobals.h"
#include "ui/HistoryCombo.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/MessageBodyDlg.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnOtherItemView.h"
#include "ui/ProgressDlg.h"
#include "ui/ScanMode.h"

#include "../platform/QtPrinters.h"
#include "FixtureStores.h"
#include "WizardTestSupport.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Resolved to an absolute path once, at static initialisation, so later changes of the current
// folder do not affect it.
const QString kFixtureStore = QFileInfo(OST_FIXTURES_DIR "/pstsdk/sample1.pst").absoluteFilePath();
// The store file that is cut off inside its header, used as the case that looks like a store but
// holds no folder.
const QString kTruncatedStore =
    QFileInfo(OST_FIXTURES_DIR "/jmcleodfoss-pstreader/truncated-in-header.bin").absoluteFilePath();

// A scratch folder whose path holds no "OST" by chance: the wizard looks for
// those letters anywhere in the source path.
class ScratchFolder
{
public:
    // Makes new temporary folders until one's upper-cased path lacks the letters; each replaced
    // folder is removed when its QTemporaryDir is destroyed.
    ScratchFolder()
    {
        while (QDir(m_dir->path()).absolutePath().toUpper().contains("OST"))
            m_dir = std::make_unique<QTemporaryDir>();
    }
    QString Path(const QString& name) const { return m_dir->path() + '/' + name; }
    QString MakeFolder(const QString& name) const
    {
        QDir().mkpath(Path(name));
        return Path(name);
    }
    // Creates the parent folders first, so a name such as "HOST/notes.txt" works in an empty
    // scratch folder.
    QString MakeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return Path(name);
    }
    // The fixture store under a name of our choice.
    QString LinkStore(const QString& name, const QString& target = kFixtureStore) const
    {
        // A symbolic link gives the fixture store a chosen name and folder without copying the
        // file.
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile::link(target, Path(name));
        return Path(name);
    }

private:
    // Initialised before the constructor body runs, so the loop there always has a folder to test.
    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
};

// Direct children only, in sibling order; grandchildren are not included.
QStringList ChildTexts(const CTreeCtrl& tree, HTREEITEM parent)
{
    QStringList texts;
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child))
        texts << tree.GetItemText(child);
    return texts;
}

QStringList RootTexts(const CTreeCtrl& tree)
{
    return ChildTexts(tree, TVI_ROOT);
}

// Returns the first top-level item with the given text, or nullptr when there is none.
HTREEITEM FindRoot(const CTreeCtrl& tree, const QString& text)
{
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root))
        if (tree.GetItemText(root) == text)
            return root;
    return nullptr;
}

class OpenAndScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new CMainFrame;
        // Records every non-empty step text the progress dialog shows; empty texts, as when the
        // dialog is cleared, are skipped.
        QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged,
                         [this](const QString& text) {
                             if (!text.isEmpty())
                                 m_stepTexts << text;
                         });
    }
    void TearDown() override { delete m_frame.data(); }

    CTreeCtrl& Tree() { return m_frame->GetFolderView()->GetTreeCtrl(); }

    // Arms the next wizard run only, so the choice takes effect at the following OnSelectFile.
    void ChooseSingle(const QString& source, const QString& temp)
    {
        OnNextSelectFileWizard(*m_frame, [source, temp](CDravoSelectEDBFileDlg& page) {
            FillSingleFile(page, source, temp);
        });
    }
    void ChooseMultiple(const QStringList& files, const QString& temp)
    {
        OnNextSelectFileWizard(*m_frame, [files, temp](CDravoSelectEDBFileDlg& page) {
            FillMultipleFiles(page, files, temp);
        });
    }
    // What the folder view does when a queued root is clicked.
    void ClickQueued(HTREEITEM root)
    {
        // The click removes the "TO PARSE" child before posting, and the flush delivers the
        // message with the root's handle as the WPARAM.
        Tree().DeleteItem(Tree().GetChildItem(root));
        PostMessage(m_frame, WMU_PARSE_QUEUED, WPARAM(root));
        FlushEvents();
    }
    // No store open, no box shown, and a new work folder: the next open
    // starts from nothing.
    QString FreshOpen(const QString& workName)
    {
        Tree().DeleteAllItems();
        qDeleteAll(m_frame->m_openStores);
        m_frame->m_openStores.clear();
        m_boxes.m_texts.clear();
        // The work folder is returned with a trailing slash, the form OpenAndScanStore is given
        // elsewhere.
        return m_scratch.MakeFolder(workName) + '/';
    }
    // Every check that should hold once any open has ended; the page defaults to the one shown
    // after a successful open.
    void ExpectIdleAndUsable(const char* what, const char* page = ":/pages/completed.html")
    {
        CProgressDlg* progress = m_frame->GetProgressDlg();
        EXPECT_FALSE(progress->isVisible()) << what;
        EXPECT_FALSE(progress->m_bKeepVisible) << what;
        EXPECT_FALSE(m_frame->IsBusy()) << what;
        EXPECT_TRUE(m_frame->GetFolderView()->m_bReady) << what;
        EXPECT_TRUE(m_frame->GetListView()->isEnabled()) << what;
        EXPECT_TRUE(m_frame->GetOtherItemView()->isEnabled()) << what;
        EXPECT_TRUE(m_frame->GetPreviewView()->GetBodyDialog()->isEnabled()) << what;
        EXPECT_EQ(m_frame->GetPreviewView()->GetStatusText(), "Click item to see preview") << what;
        EXPECT_EQ(m_frame->GetPreviewView()->GetPagePath(), page) << what;
    }

    ScratchProfile m_profile{{"Pellurn Info 1ost", "Pellurn Info 2ost", "Pellurn Info 3ost",
                              "Pellurn Info 4ost"}};
    CRecordingMessageBoxService m_boxes;
    ScratchFolder m_scratch;
    QPointer<CMainFrame> m_frame;
    QStringList m_stepTexts;
};

} // namespace

TEST_F(OpenAndScanTest, ChosenStoreIsScannedUnderItsRootAndItsWorkFolderGoesWithTheFrame)
{
    ASSERT_TRUE(QFile::exists(kFixtureStore));
    // The HOST folder puts the letters OST into the source path, which the wizard looks for.
    const QString source = m_scratch.LinkStore("HOST/sample1.pst");
    const QString temp = m_scratch.MakeFolder("temp");
    bool progressShown = false, panesDisabled = false;
    QString statusDuringOpen;
    QStringList shownSteps;
    CProgressDlg* progress = m_frame->GetProgressDlg();
    // Left over from an earlier open: emptied before this one starts.
    progress->m_detailText.SetWindowText("stale");
    progress->m_progressCtrl.SetPos(70);
    QString detailAtStart;
    int barAtStart = -1;
    // On the first step text the detail and the bar are read once; every step also records whether
    // the progress window was shown, whether the panes were disabled and the status text at that
    // moment.
    QObject::connect(&progress->m_stepText, &CStaticText::textChanged, [&] {
        if (shownSteps.isEmpty()) {
            detailAtStart = progress->m_staticDetail->text();
            barAtStart = progress->m_progress->value();
        }
        shownSteps << progress->m_staticStep->text();
        progressShown = progressShown || m_frame->GetProgressDlg()->isVisible();
        panesDisabled = panesDisabled || !m_frame->GetListView()->isEnabled();
        statusDuringOpen = m_frame->GetPreviewView()->GetStatusText();
    });
    ChooseSingle(source, temp);

    // The whole open, from wizard to finished scan, runs within this call, so every check below
    // sees the final state.
    m_frame->OnSelectFile();

    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    // The store's single root is named by its full source path.
    ASSERT_EQ(RootTexts(Tree()), QStringList({source}));
    const HTREEITEM root = Tree().GetRootItem();
    EXPECT_TRUE(ChildTexts(Tree(), root).contains("Top of Outlook data file"))
        << ChildTexts(Tree(), root).join('|').toStdString();
    EXPECT_TRUE(m_stepTexts.contains("Step 1 of 6...")) << m_stepTexts.join('|').toStdString();
    EXPECT_TRUE(shownSteps.contains("Step 1 of 6...")) << shownSteps.join('|').toStdString();
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(detailAtStart, "");
    EXPECT_EQ(barAtStart, 0);
    EXPECT_TRUE(panesDisabled);
    EXPECT_EQ(statusDuringOpen, "Please wait while current process finish...");
    ExpectIdleAndUsable("after the open");
    ASSERT_EQ(m_frame->m_openStores.size(), 1);
    // The open store remembers the tree root it was scanned under.
    EXPECT_EQ(m_frame->m_openStores[0]->m_hRootItem, root);
    EXPECT_EQ(m_frame->m_strSourcePath, source);
    EXPECT_EQ(m_frame->m_bAdvanceScan, 0);
    EXPECT_EQ(g_hFolderTree, &Tree());

    // The work folder is TempBkp inside the chosen temp folder.
    const QString workFolder = temp + "/TempBkp/";
    EXPECT_EQ(m_frame->m_openStores[0]->m_strWorkFolder, workFolder);
    EXPECT_TRUE(QFileInfo(workFolder).isDir());
    // Deleting the frame removes the store's work folder but leaves the temp folder the user
    // chose.
    delete m_frame.data();
    EXPECT_FALSE(QFileInfo::exists(workFolder));
    EXPECT_TRUE(QFileInfo(temp).isDir());
}

// One refused input: the scan mode, whether it is opened as from a snapshot, the source path and
// the expected boxes.
struct BadFile {
    const char* what;
    int mode;
    bool fromSnapshot;
    QString source;
    QStringList messages;  // shown in this order
};

TEST_F(OpenAndScanTest, FilesThatAreNoStoreLeaveNoBrokenRootAndTheWindowUsable)
{
    const QString text = m_scratch.MakeFile("HOST/notes.txt", QByteArray(4096, 'x'));
    const QString missing = m_scratch.Path("HOST/none.pst");
    const QStringList cantOpen = {"Unable to open sorce file"};
    const QStringList invalid = {"Invalid file"};
    // A file cut off inside its header carries the magic but gives no folder
    // in either layout; a text file gives none either. Both are refused in
    // every mode, not kept as an empty root that looks like an empty store.
    const BadFile cases[] = {
        {"quick, missing", SCAN_QUICK, false, missing, cantOpen},
        {"advanced, missing", SCAN_ADVANCE, false, missing, cantOpen},
        {"raw, missing", SCAN_RAW, false, missing, cantOpen},
        {"snapshot, missing", SCAN_QUICK, true, missing, cantOpen},
        {"quick, text file", SCAN_QUICK, false, text, invalid},
        {"advanced, text file", SCAN_ADVANCE, false, text, invalid},
        {"raw, text file", SCAN_RAW, false, text, invalid},
        {"quick, cut in the header", SCAN_QUICK, false, kTruncatedStore, invalid},
        {"advanced, cut in the header", SCAN_ADVANCE, false, kTruncatedStore, invalid},
        {"raw, cut in the header", SCAN_RAW, false, kTruncatedStore, invalid},
    };
    // Each case makes a fresh "work" folder; the name can be reused because the previous refused
    // case removed its folder.
    for (const BadFile& bad : cases) {
        m_boxes.m_texts.clear();
        const QString work = m_scratch.MakeFolder("work");
        ASSERT_TRUE(RegisterOwnedWorkFolder(work));

        // The call returns true in every case here; the refusal shows only in the boxes and the
        // clean-up checked below.
        EXPECT_TRUE(m_frame->OpenAndScanStore(bad.source, work + '/', bad.mode, bad.fromSnapshot,
                                              bad.fromSnapshot ? m_scratch.Path("x.qsnonp") : QString()));

        EXPECT_EQ(m_boxes.m_texts, bad.messages) << bad.what;
        EXPECT_TRUE(RootTexts(Tree()).isEmpty()) << bad.what;
        EXPECT_TRUE(m_frame->m_openStores.isEmpty()) << bad.what;
        // A refused open removes the registered work folder it was given.
        EXPECT_FALSE(QFileInfo::exists(work)) << bad.what;
        // A refused open leaves the preview on the select-folder page, not the completed page.
        ExpectIdleAndUsable(bad.what, ":/pages/selfolder.mht");
    }
}

// Files the reference reader cannot open, among the samples and in the
// folders of OST_EXTRA_SAMPLES: refused with the program's error in every
// mode, with nothing left behind.
TEST_F(OpenAndScanTest, SampleFilesNoReaderCanOpenAreRefusedInEveryMode)
{
    std::vector<FixtureStore> unreadable;
    // Gathers the stores marked unreadable, both from the fixture folder and from the extra sample
    // folders.
    for (const auto& found : {FindFixtureStores(OST_FIXTURES_DIR), FindExtraSampleStores()})
        for (const FixtureStore& store : found)
            if (store.unreadable)
                unreadable.push_back(store);
    // At least one unreadable store must be found, or the loops below would pass without testing
    // anything.
    ASSERT_FALSE(unreadable.empty());
    for (const FixtureStore& store : unreadable) {
        for (int mode : {SCAN_QUICK, SCAN_ADVANCE, SCAN_RAW}) {
            const std::string what = store.name.toStdString() + " mode " + std::to_string(mode);
            m_boxes.m_texts.clear();
            const QString work = m_scratch.MakeFolder("work");
            ASSERT_TRUE(RegisterOwnedWorkFolder(work));

            m_frame->OpenAndScanStore(store.path, work + '/', mode, false, QString());

            ASSERT_EQ(m_boxes.m_texts.size(), 1) << what << ": " << m_boxes.m_texts.join('|').toStdString();
            // Which of the two texts appears depends on how far the file gets; each store must
            // give exactly one of them.
            EXPECT_TRUE(m_boxes.m_texts[0] == "Invalid file" || m_boxes.m_texts[0] == "Unable to open sorce file")
                << what << ": " << m_boxes.m_texts[0].toStdString();
            EXPECT_TRUE(RootTexts(Tree()).isEmpty()) << what;
            EXPECT_TRUE(m_frame->m_openStores.isEmpty()) << what;
            EXPECT_FALSE(QFileInfo::exists(work)) << what;
            ExpectIdleAndUsable(what.c_str(), ":/pages/selfolder.mht");
        }
    }
}

// A cut-short copy of a store (a quarter of it) opens with the folders it
// still holds, and the user is told once that the file is shorter than its
// header says and items may be missing.
TEST_F(OpenAndScanTest, CutShortStoreOpensAndSaysOnceThatItemsMayBeMissing)
{
    QFile whole(QFileInfo(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst").absoluteFilePath());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const qint64 size = whole.size();
    // The copy keeps the first quarter of the bytes; for a 1000-byte file it would keep 250.
    const QString cut = m_scratch.MakeFile("HOST/enron.pst", whole.read(size / 4));
    int run = 0;
    for (int mode : {SCAN_QUICK, SCAN_ADVANCE}) {
        SCOPED_TRACE(mode);
        // Each mode opens into its own work folder, cut1 then cut2, from a cleared tree and store
        // list.
        const QString work = FreshOpen(QString("cut%1").arg(++run));

        m_frame->OpenAndScanStore(cut, work, mode, false, QString());

        // The box names the file, the bytes it has and the size its header gives, as in "250 of
        // 1000 bytes".
        EXPECT_EQ(m_boxes.m_texts, QStringList({QString("%1 is shorter than its header says (%2 of %3 bytes): it may be "
                                                        "an incomplete copy, and items may be missing.")
                                                    .arg(cut)
                                                    .arg(size / 4)
                                                    .arg(size)}));
        ASSERT_EQ(RootTexts(Tree()), QStringList({cut}));
        EXPECT_FALSE(ChildTexts(Tree(), Tree().GetRootItem()).isEmpty());
        ExpectIdleAndUsable("after the open");
    }
}

// Stores that hold no item still have their folders: no mode takes them for
// invalid files, not even the raw mode, which shows them as empty roots.
TEST_F(OpenAndScanTest, EmptyStoresAreKeptInEveryMode)
{
    // The counter gives each of the six opens its own work folder, w1 to w6.
    int run = 0;
    for (const char* name : {"outlook-pst-rs/Empty.pst", "pstsdk/test_ansi.pst"}) {
        const QString source = QFileInfo(QString(OST_FIXTURES_DIR "/") + name).absoluteFilePath();
        for (int mode : {SCAN_QUICK, SCAN_ADVANCE, SCAN_RAW}) {
            const std::string what = std::string(name) + " mode " + std::to_string(mode);
            const QString work = FreshOpen(QString("w%1").arg(++run));
            m_frame->OpenAndScanStore(source, work, mode, false, QString());

            EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << what << ": " << m_boxes.m_texts.join('|').toStdString();
            ASSERT_EQ(RootTexts(Tree()), QStringList({source})) << what;
            // The raw mode shows only what its search finds, and these hold nothing lost.
            if (mode != SCAN_RAW) {
                EXPECT_FALSE(ChildTexts(Tree(), Tree().GetRootItem()).isEmpty()) << what;
            }
            EXPECT_EQ(m_frame->m_openStores.size(), 1) << what;
        }
    }
}

TEST_F(OpenAndScanTest, CancelDuringTheScanStopsItAndTheWindowStaysUsable)
{
    const QString source = m_scratch.LinkStore("HOST/sample1.pst");
    const QString temp = m_scratch.MakeFolder("temp");
    // The request arrives the way the progress window's Cancel sends it,
    // handled inside the engine's next poll.
    bool cancelSent = false;
    // The request is posted only once, at the first "Step 1 of 6..." text, so the scan is
    // cancelled early in its first step.
    QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged,
                     [&](const QString& text) {
                         if (cancelSent || text != "Step 1 of 6...")
                             return;
                         cancelSent = true;
                         PostMessage(m_frame, WMU_CANCEL_REQUEST);
                     });
    ChooseSingle(source, temp);

    m_frame->OnSelectFile();

    EXPECT_TRUE(cancelSent);
    // The cancel flag is still set once the open has ended; the next open clears it.
    EXPECT_EQ(m_frame->m_bCancel, 1);
    EXPECT_EQ(m_stepTexts.count("Step 1 of 6..."), 1);  // a stopped scan is not tried again
    EXPECT_EQ(RootTexts(Tree()), QStringList({source}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
    // The item count after the stopped scan, used below to show that the full scan added more than
    // the stopped one had.
    const size_t itemsAfterCancel = Tree().GetCount();
    ExpectIdleAndUsable("after the cancel");

    // The next open clears the flag and runs to its end: the stopped scan had
    // left folders out.
    ChooseSingle(source, temp);
    m_frame->OnSelectFile();
    EXPECT_EQ(m_frame->m_bCancel, 0);
    // The second open adds a new root under the same path rather than replacing the first.
    EXPECT_EQ(RootTexts(Tree()), QStringList({source, source}));
    EXPECT_EQ(m_frame->m_openStores.size(), 2);
    // The full scan alone adds more items than the whole tree held after the stopped scan.
    EXPECT_GT(Tree().GetCount() - itemsAfterCancel, itemsAfterCancel);
}

TEST_F(OpenAndScanTest, FilesChosenTogetherWaitAsRootsAndEachOpensIntoAFreshWorkFolder)
{
    const QString one = m_scratch.LinkStore("one.ost");
    const QString two = m_scratch.LinkStore("two.ost");
    const QString temp = m_scratch.MakeFolder("temp");
    ChooseMultiple({one, two}, temp);

    m_frame->OnSelectFile();

    // The roots appear in reverse order of choosing, each with only the "TO PARSE" placeholder.
    EXPECT_EQ(RootTexts(Tree()), QStringList({two, one}));
    for (HTREEITEM root = Tree().GetRootItem(); root; root = Tree().GetNextSiblingItem(root))
        EXPECT_EQ(ChildTexts(Tree(), root), QStringList({"TO PARSE"}));
    // Each queued root remembers the temp folder it will open into; no store is opened yet and no
    // work folder is made.
    EXPECT_EQ(m_frame->m_queuedWorkBases, QStringList({temp, temp}));
    EXPECT_TRUE(m_frame->m_openStores.isEmpty());
    EXPECT_TRUE(m_stepTexts.isEmpty());
    EXPECT_TRUE(QDir(temp).isEmpty());

    // Choosing a file again, in other letter case, queues nothing new.
    m_boxes.m_texts.clear();
    ChooseMultiple({m_scratch.Path("ONE.ost")}, temp);
    // The link is made after the wizard is armed but before it runs, so the chosen file exists
    // when the wizard checks it; it differs from an already queued path only in letter case.
    QFile::link(kFixtureStore, m_scratch.Path("ONE.ost"));
    m_frame->OnSelectFile();
    EXPECT_EQ(RootTexts(Tree()).size(), 2);

    ClickQueued(FindRoot(Tree(), one));
    EXPECT_EQ(RootTexts(Tree()), QStringList({two, one}));
    const HTREEITEM opened = FindRoot(Tree(), one);
    EXPECT_NE(ChildTexts(Tree(), opened), QStringList({"TO PARSE"}));
    EXPECT_FALSE(ChildTexts(Tree(), opened).isEmpty());
    EXPECT_EQ(ChildTexts(Tree(), FindRoot(Tree(), two)), QStringList({"TO PARSE"}));
    ASSERT_EQ(m_frame->m_openStores.size(), 1);
    // The first queued open takes TempBkp itself.
    EXPECT_EQ(m_frame->m_openStores[0]->m_strWorkFolder, temp + "/TempBkp/");
    ExpectIdleAndUsable("after the first queued open");

    ClickQueued(FindRoot(Tree(), two));
    ASSERT_EQ(m_frame->m_openStores.size(), 2);
    // TempBkp is already in use, so the second queued open gets a subfolder, ((0)), inside it.
    EXPECT_EQ(m_frame->m_openStores[1]->m_strWorkFolder, temp + "/TempBkp/((0))/");
    EXPECT_EQ(RootTexts(Tree()), QStringList({one, two}));
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
}

// A PST store in a folder whose path holds no "OST" opens whether its path is
// typed, browsed or added to the list; both choosers list it.
TEST_F(OpenAndScanTest, PstStoreOpensTypedBrowsedAndFromTheList)
{
    const QString folder = OST_FIXTURES_DIR "/apache-tika";
    const QString typed = folder + "/testPST.pst";
    ASSERT_FALSE(typed.toUpper().contains("OST"));
    const QString browsed = QFileInfo(typed).absoluteFilePath();
    const QString temp = m_scratch.MakeFolder("temp");
    // True when the root exists and holds the top folder name that this fixture store carries.
    const auto opened = [this](const QString& path) {
        const HTREEITEM root = FindRoot(Tree(), path);
        return root && ChildTexts(Tree(), root).contains("Début du fichier de données Outlook");
    };

    ChooseSingle(typed, temp);
    m_frame->OnSelectFile();
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_TRUE(opened(typed)) << RootTexts(Tree()).join('|').toStdString();

    QStringList browseListing;
    // Leaves the path empty, and its file-dialog hook records what the chooser lists, types the
    // file name and accepts, so the path is filled by browsing.
    OnNextSelectFileWizard(*m_frame, [&](CDravoSelectEDBFileDlg& page) {
        FillSingleFile(page, QString(), temp);
        page.findChild<CBrowsePathEdit*>()->m_runFileDialog = [&](QFileDialog& dialog) {
            browseListing = ListedByChooser(dialog, folder, "testPST.pst");
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText("testPST.pst");
            return int(QDialog::Accepted);
        };
        page.findChild<QPushButton*>("browse")->click();
    });
    m_frame->OnSelectFile();
    // The chooser lists both PST files in the folder.
    EXPECT_EQ(browseListing, QStringList({"testPST.pst", "testPST_variousBodyTypes.pst"}));
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_TRUE(opened(browsed)) << RootTexts(Tree()).join('|').toStdString();

    // A file already in the tree is not queued again: a fresh window.
    delete m_frame.data();
    m_frame = new CMainFrame;
    QStringList addListing;
    OnNextSelectFileWizard(*m_frame, [&](CDravoSelectEDBFileDlg& page) {
        // Starts from an empty list; the add-files hook types the same name and accepts.
        FillMultipleFiles(page, {}, temp);
        page.m_runAddFilesDialog = [&](QFileDialog& dialog) {
            addListing = ListedByChooser(dialog, folder, "testPST.pst");
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText("testPST.pst");
            return int(QDialog::Accepted);
        };
        page.findChild<QPushButton*>("addFiles")->click();
    });
    m_frame->OnSelectFile();
    // The add-files chooser lists the same files as the browse chooser.
    EXPECT_EQ(addListing, browseListing);
    ASSERT_EQ(RootTexts(Tree()), QStringList({browsed}));
    // A file added to the list is queued, so it opens only when its root is clicked.
    ClickQueued(Tree().GetRootItem());
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_TRUE(opened(browsed)) << RootTexts(Tree()).join('|').toStdString();
}

// The wizard opens over the middle of the window with the path box ready for
// typing, and stays there when the window is maximised only after the wizard
// is up; its file chooser opens over the wizard.
TEST_F(OpenAndScanTest, WizardAndItsChooserOpenCentredWithThePathBoxFocused)
{
    const QRect screen = m_frame->screen()->availableGeometry();
    // The window is placed 40 by 30 pixels in from the screen corner, at three quarters of the
    // screen size, so that growing it to the full screen moves its centre.
    const QRect before(screen.topLeft() + QPoint(40, 30), screen.size() * 3 / 4);
    m_frame->setGeometry(before);
    m_frame->show();
    FlushEvents();
    QPoint wizardCentre, frameCentre, afterMaximise, frameCentreAfter, chooserCentre, wizardCentreThen;
    QWidget* focused = nullptr;
    QWidget* pathBox = nullptr;
    // Replaces running the wizard: it shows the sheet, measures it, opens the chooser through
    // Browse, resizes the frame to the whole screen and cancels.
    m_frame->m_runSelectFileWizard = [&](CDravoPropSheet& sheet) {
        sheet.show();
        FlushEvents();
        wizardCentre = sheet.frameGeometry().center();
        frameCentre = m_frame->frameGeometry().center();
        focused = sheet.focusWidget();
        pathBox = sheet.page(0)->findChild<CHistoryCombo*>("sourcePath");
        sheet.page(0)->findChild<CBrowsePathEdit*>()->m_runFileDialog = [&](QFileDialog& dialog) {
            dialog.show();
            FlushEvents();
            chooserCentre = dialog.frameGeometry().center();
            wizardCentreThen = sheet.frameGeometry().center();
            return int(QDialog::Rejected);
        };
        sheet.page(0)->findChild<QPushButton*>("browse")->click();
        m_frame->setGeometry(screen);
        FlushEvents();
        afterMaximise = sheet.frameGeometry().center();
        frameCentreAfter = m_frame->frameGeometry().center();
        return int(IDCANCEL);
    };

    m_frame->OnSelectFile();

    // Two centres count as matching within 4 pixels of Manhattan distance, which allows for frame
    // decorations and rounding.
    const auto near = [](const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() <= 4; };
    EXPECT_TRUE(near(wizardCentre, frameCentre)) << wizardCentre.x() << "," << wizardCentre.y();
    // The resize must move the frame's centre, or the check that the wizard follows it would prove
    // nothing.
    EXPECT_NE(frameCentre, frameCentreAfter);
    EXPECT_TRUE(near(afterMaximise, frameCentreAfter)) << afterMaximise.x() << "," << afterMaximise.y();
    EXPECT_TRUE(near(chooserCentre, wizardCentreThen)) << chooserCentre.x() << "," << chooserCentre.y();
    ASSERT_NE(pathBox, nullptr);
    // The focus may sit on the path combo itself or on a child of it, such as its line edit.
    EXPECT_TRUE(focused == pathBox || (focused && focused->parentWidget() == pathBox))
        << (focused ? focused->metaObject()->className() : "none");
}

TEST_F(OpenAndScanTest, QueuedOpenDuringAScanOrWithoutAWorkFolderIsRefusedAndStaysQueued)
{
    const QString queued = m_scratch.LinkStore("queued.ost");
    const QString temp = m_scratch.MakeFolder("temp");
    ChooseMultiple({queued}, temp);
    m_frame->OnSelectFile();
    const HTREEITEM queuedRoot = FindRoot(Tree(), queued);
    ASSERT_TRUE(queuedRoot);

    const QString source = m_scratch.LinkStore("HOST/sample1.pst");
    bool clicked = false;
    // At the first step of the running scan, it does what a click on the queued root does: removes
    // the placeholder and posts the open.
    QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged,
                     [&](const QString& text) {
                         if (clicked || text != "Step 1 of 6...")
                             return;
                         clicked = true;
                         Tree().DeleteItem(Tree().GetChildItem(queuedRoot));
                         PostMessage(m_frame, WMU_PARSE_QUEUED, WPARAM(queuedRoot));
                     });
    ChooseSingle(source, temp);
    m_frame->OnSelectFile();

    EXPECT_TRUE(clicked);
    // The queued open is refused with the stop text, and the placeholder removed by the click is
    // back.
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Please stop the current process."}));
    EXPECT_EQ(ChildTexts(Tree(), queuedRoot), QStringList({"TO PARSE"}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
    ExpectIdleAndUsable("after the refused open");

    // A temp path where no work folder can be made: told, and still queued.
    m_boxes.m_texts.clear();
    const QString elsewhere = m_scratch.MakeFolder("elsewhere");
    // TempBkp is moved aside and replaced by a link to another folder, and with it the queued open
    // is refused.
    QDir(temp).rename("TempBkp", "TempBkp.old");
    ASSERT_TRUE(QFile::link(elsewhere, temp + "/TempBkp"));
    ClickQueued(queuedRoot);
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Please provide a valid Temp path..."}));
    EXPECT_EQ(ChildTexts(Tree(), queuedRoot), QStringList({"TO PARSE"}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);
    // The refused open wrote nothing into the linked folder.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Nor does a folder load let an open start inside it.
    QFile::remove(temp + "/TempBkp");
    m_boxes.m_texts.clear();
    // While g_bFolderLoading is set, both a queued click and a new file selection are refused with
    // the stop text.
    g_bFolderLoading = true;
    ClickQueued(queuedRoot);
    m_frame->OnSelectFile();
    g_bFolderLoading = false;
    EXPECT_EQ(m_boxes.m_texts,
              QStringList({"Please stop the current process.", "Please stop the current process."}));
    EXPECT_EQ(ChildTexts(Tree(), queuedRoot), QStringList({"TO PARSE"}));
    EXPECT_EQ(m_frame->m_openStores.size(), 1);

    // Once idle, with a usable temp path, the same click opens it.
    m_boxes.m_texts.clear();
    ClickQueued(queuedRoot);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join('|').toStdString();
    EXPECT_EQ(m_frame->m_openStores.size(), 2);
    // With the link gone and nothing loading, the same click opens the queued store as the second
    // open store.
    EXPECT_EQ(RootTexts(Tree()), QStringList({source, queued}));
}

TEST_F(OpenAndScanTest, CloseConfirmedDuringTheScanClosesTheWindowOnceTheOpenHasEnded)
{
    const QString source = m_scratch.LinkStore("HOST/sample1.pst");
    const QString temp = m_scratch.MakeFolder("temp");
    m_frame->show();
    // Starts true, so if the close never happens during the scan the check below fails.
    bool closedDuringScan = true;
    QObject::connect(&m_frame->GetProgressDlg()->m_stepText, &CStaticText::textChanged,
                     [&](const QString& text) {
                         if (text == "Step 1 of 6...") {
                             // The close question is asked during the scan, but the window is
                             // still visible once the close call returns.
                             m_frame->close();
                             closedDuringScan = !m_frame->isVisible();
                         }
                     });
    ChooseSingle(source, temp);

    m_frame->OnSelectFile();

    EXPECT_FALSE(closedDuringScan);
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Are you sure, you want to close this application ?"}));
    // Once the open has ended, the held close has hidden the window and the progress window.
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(RootTexts(Tree()), QStringList({source}));
    EXPECT_FALSE(m_frame->GetProgressDlg()->isVisible());
}
