// The PST target's name and folder kinds, and the split: when a new engine
// starts, what it is told, and what a failed restart does to the run.
#include "EngineTestSupport.h"

#include "platform/LittleEndian.h"
#include "platform/MessageBoxService.h"
#include "store/EngineRecords.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"
#include "TestPaths.h"

#include <QElapsedTimer>
#include <climits>
#include <gtest/gtest.h>

namespace {

// FolderKindFromClass compares the class without regard to case and by prefix, so "ipf.task" gives
// 2 and "IPF.Note.Custom" gives 1; a longer class such as "IPF.Contact.MOC.QuickContacts" keeps
// its parent's kind 3, while the empty class and classes not listed, like "IPF.Configuration",
// fall back to 1.
TEST(PstTarget, FolderKindFromContainerClass)
{
    const std::pair<const char*, int> cases[] = {
        {"IPF.Note", 1},        {"IPF.Note.Custom", 1},  {"ipf.task", 2},       {"IPF.Contact", 3},
        {"IPF.Appointment", 4}, {"IPF.StickyNote", 5},   {"IPF.Journal", 6},    {"", 1},
        {"IPF.Configuration", 1}, {"IPF.Contact.MOC.QuickContacts", 3},
    };
    for (const auto& [containerClass, kind] : cases)
        EXPECT_EQ(FolderKindFromClass(QString::fromLatin1(containerClass)), kind) << containerClass;
}

TEST(PstTarget, PstNameFromTheSourcePath)
{
    struct Case
    {
        const char* source;
        uint8_t throughEngine;
        const char* prefix;
        const char* name;
    };
    // MakePstName drops the directory, upper-cases the name and turns each ".ost" into ".pst"
    // whatever its case, so "/x/a.ost.ost" gives "A.PST.PST" and "Grüße" upper-cases "ß" to "SS";
    // the prefix is added only when m_bThroughEngine is nonzero.
    const Case cases[] = {
        {"/home/u/Mail/outlook.ost", 0, "", "OUTLOOK.PST"},
        {"/home/u/Mail/outlook.ost", 1, "Part_", "Part_OUTLOOK.PST"},
        {"/home/u/Mail/outlook.ost", 0, "Part_", "OUTLOOK.PST"},
        {"archive.pst", 1, "", "ARCHIVE.PST"},
        {"/x/Mail.OST.old", 0, "", "MAIL.PST.OLD"},
        {"/x/a.ost.ost", 0, "", "A.PST.PST"},
        {"/x/mailbox", 0, "", "MAILBOX"},
        {"/x/Grüße.ost", 0, "", "GRÜSSE.PST"},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so no option set by an earlier case carries over.
        COstStore store(QString{});
        store.m_strSourcePath = QString::fromUtf8(c.source);
        store.m_saveOptions.m_bThroughEngine = c.throughEngine;
        store.m_saveOptions.m_strNamePrefix = QString::fromLatin1(c.prefix);
        EXPECT_EQ(store.MakePstName(), QString::fromUtf8(c.name)) << c.source;
    }
}

TEST(PstTarget, FolderClassOfATreeItem)
{
    COstStore store(QString{});
    // Builds HTREEITEM values from integers so distinct items can be named by number.
    const auto item = [](uintptr_t n) { return reinterpret_cast<HTREEITEM>(n); };
    store.m_folders.m_treeItems.AddTail(item(8));
    store.m_folders.m_classes.AddTail("IPF.Note");
    store.m_folders.m_treeItems.AddTail(item(16));
    store.m_folders.m_classes.AddTail("IPF.Contact");
    store.m_folders.m_treeItems.AddTail(item(16));
    store.m_folders.m_classes.AddTail("IPF.Task");
    // Item 16 is listed twice; the lookup returns the class of the first entry, and an item never
    // listed, or null, gives the empty class.
    EXPECT_EQ(store.GetFolderClass(item(16)), "IPF.Contact");
    EXPECT_EQ(store.GetFolderClass(item(24)), "");
    EXPECT_EQ(store.GetFolderClass(nullptr), "");
}

class PstSplitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExportTestApp();
        ASSERT_TRUE(m_dir.isValid());
        // The fake engine is told to log what it receives into records.bin, which the tests read
        // back with ReadEngineLog.
        UseFakeEngineScript(m_dir, {QStringLiteral("log ") + LogPath()});
        m_store.m_engineLink.m_strEnginePath = QStringLiteral(FAKE_ENGINE_PATH);
        m_store.m_strSourcePath = QStringLiteral("/mail/Outlook.ost");
        m_store.m_saveOptions.m_strOutputFolder = m_dir.path() + '/';
        m_store.m_strCurFolderPath = QStringLiteral("Top of Personal Folders\\Contacts");
        // This item is listed with "IPF.Contact", so a split should send the new engine folder
        // kind 3 for the current folder.
        m_store.m_hCurFolderItem = reinterpret_cast<HTREEITEM>(uintptr_t(32));
        m_store.m_folders.m_treeItems.AddTail(m_store.m_hCurFolderItem);
        m_store.m_folders.m_classes.AddTail("IPF.Contact");
        // The first engine runs under the same name MakePstName gives, so a split can be checked
        // for reusing it.
        ASSERT_TRUE(m_store.m_engineLink.Start(m_store.m_saveOptions.m_strOutputFolder, m_store.MakePstName(),
                                               QString(), QString(), nullptr, 0));
    }
    // Unsets the fake-engine script variable so it does not reach tests that run after this one.
    void TearDown() override { qunsetenv("QUORLIN_FAKE_ENGINE_SCRIPT"); }

    QString LogPath() const { return m_dir.filePath(QStringLiteral("records.bin")); }
    // Whether a check at this size started a new engine.
    bool Splits(int code, int64_t size)
    {
        m_store.m_saveOptions.m_nSplitCode = code;
        m_store.m_nPstSize = size;
        const QString before = m_store.m_engineLink.WindowTitle();
        m_store.CheckPstSplit();
        return m_store.m_engineLink.WindowTitle() != before;
    }

    QTemporaryDir m_dir;
    CReportRecorder m_window;
    // Declared last, so it is destroyed first, before the temporary folder its engine logs into
    // goes away.
    COstStore m_store{QString{}};
};

TEST_F(PstSplitTest, EachCodeSplitsAtItsThresholdAndNotOneByteBelow)
{
    // Thresholds in bytes: code 1 is 1 GiB, each code up to 7 adds 512 MiB (code 7 is 4 GiB), and
    // code 8 is 5 GiB.
    const std::pair<int, int64_t> thresholds[] = {
        {1, 1073741824}, {2, 1610612736}, {3, 2147483648}, {4, 2684354560},
        {5, 3221225472}, {6, 3758096384}, {7, 4294967296}, {8, 5368709120},
    };
    for (const auto& [code, threshold] : thresholds) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(Splits(code, threshold - 1));
        EXPECT_TRUE(Splits(code, threshold));
        // Each split resets the running size to 0, so the next code starts counting afresh.
        EXPECT_EQ(m_store.m_nPstSize, 0);
    }
    // Codes outside 1..8 never split, even at the largest size, and negative sizes never reach a
    // threshold.
    for (int code : {0, 9, -1})
        EXPECT_FALSE(Splits(code, INT64_MAX)) << code;
    for (int64_t size : {int64_t(-1), INT64_MIN})
        EXPECT_FALSE(Splits(1, size)) << size;
}

TEST_F(PstSplitTest, TheNewEngineGetsTheSameNameAndTheCurrentFolder)
{
    ASSERT_TRUE(Splits(1, 1073741824));
    ASSERT_TRUE(m_store.m_engineLink.IsRunning());
    m_store.m_engineLink.Close();
    const QList<CEngineFrame> frames = ReadEngineLog(LogPath());
    QList<uint32_t> kinds;
    for (const CEngineFrame& frame : frames)
        kinds.append(frame.kind);
    // The kind of frame 2 repeats that of frame 0: frames 2 and 3, parsed below as an open record
    // and a folder record, are what the new engine was sent.
    ASSERT_EQ(kinds, QList<uint32_t>({1124, 16, 1124, 1125, 16}));
    EngineOpenPstRecord open;
    ASSERT_TRUE(ParseOpenPstRecord(frames[2].payload, open));
    EXPECT_EQ(open.outputFolder, m_dir.path() + '/');
    // The new engine gets the very name the first one had, not a numbered one.
    EXPECT_EQ(open.pstName, "OUTLOOK.PST");
    EXPECT_TRUE(open.thirdText.isEmpty() && open.fourthText.isEmpty());
    EXPECT_EQ(open.flag, 0);
    EngineFolderRecord folder;
    ASSERT_TRUE(ParseFolderRecord(frames[3].payload, folder));
    EXPECT_EQ(folder.folderPath, "Top of Personal Folders\\Contacts");
    EXPECT_EQ(folder.folderKind, 3);
}

// Counts every call into the writer, so a count of 0 shows no item was composed, saved or
// uploaded.
class CountingWriter : public CMessageWriter
{
public:
    QString ComposeItemEml(COstStore&, const CItemRowRef&, const CPropertyList&, const CSubnodeList&) override
    {
        ++m_nCalls;
        return {};
    }
    bool SaveItem(COstStore&, const QString&) override { return ++m_nCalls, true; }
    bool UploadItem(COstStore&, const QString&) override { return ++m_nCalls, true; }
    int m_nCalls = 0;
};

TEST_F(PstSplitTest, AFailedRestartShowsOneBoxReportsAndStopsTheRun)
{
    CRecordingMessageBoxService boxes;
    CountingWriter writer;
    m_store.m_pMessageWriter = &writer;
    m_store.m_nSaveTotal = 10;
    m_store.m_nSavedCount = 4;
    // A path with no engine behind it makes the restart fail.
    m_store.m_engineLink.m_strEnginePath = m_dir.filePath(QStringLiteral("gone"));
    // The title still changes even though the new engine never starts.
    EXPECT_TRUE(Splits(1, 1073741824));
    EXPECT_FALSE(m_store.m_engineLink.IsRunning());
    EXPECT_EQ(boxes.m_texts, QStringList({"Some problem occurs while saving"}));
    EXPECT_TRUE(m_store.m_bSaveStopped);
    ASSERT_EQ(m_window.m_reports.size(), 1);
    EngineStringsReport report;
    ASSERT_TRUE(ParseStringsReport(m_window.m_reports[0].bytes, report));
    EXPECT_EQ(report.first, "OUTLOOK.PST");
    // 10 items to save less the 4 already saved leaves 6 reported as not saved.
    EXPECT_TRUE(report.second.contains("6 item(s) not saved")) << report.second.toStdString();

    // Later items are neither dispatched nor split again.
    for (int i = 0; i < 3; ++i) {
        m_store.ProcessMessageNode(0x100 + i, 0x200024 + i, 0, 0);
        m_store.CheckPstSplit();
    }
    EXPECT_EQ(writer.m_nCalls, 0);
    EXPECT_EQ(boxes.m_texts.size(), 1);

    // Resetting the run clears the stop flag and the size, so a new run can save and split again.
    m_store.ResetSaveRunState();
    EXPECT_FALSE(m_store.m_bSaveStopped);
    EXPECT_EQ(m_store.m_nPstSize, 0);
}

} // namespace
