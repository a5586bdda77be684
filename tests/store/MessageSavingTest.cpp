// Save runs: every item of a folder handed once, in order, to the message
// writer, with the run's counters and progress texts; raw-scan entries after
// the live messages.
#include "InMemoryRawEntries.h"
#include "ListingTestSupport.h"

#include "platform/LittleEndian.h"
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "platform/WorkFolders.h"
#include "store/MessageWriter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Name of the file the fake writer creates in the program temp folder whenever the store saves
// through the engine; the tests check for it to tell whether a run used the engine and whether its
// work files were removed afterwards.
const QString kDumpName = QStringLiteral("11comtextjj.tProp");

// One snapshot of the store, taken at the moment the writer is handed an item, so a test can check
// what the run showed for that item rather than only the state after the run.
struct WriterCall
{
    bool save;  // SaveItem, else UploadItem
    QString subject;
    uint32_t savedCount;
    QString stepText;
    QString detailText;
    int progress;
    // Whether the EML path handed to the writer still existed at that moment; the store removes
    // the file later, as the first test checks.
    bool emlExists;
};

// Stands in for the message writer: it builds an empty EML file per item, refuses the item whose
// subject is "rejected", and records every save or upload call it receives.
class CFakeWriter : public CMessageWriter
{
public:
    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList&) override
    {
        // As the rendering does: the engine's dump only for a run through it.
        if (store.SavesThroughEngine()) {
            QFile dump(GetProgramTempFolder() + kDumpName);
            EXPECT_TRUE(dump.open(QIODevice::WriteOnly));
        }
        const QString subject = props.GetString(0x0037, true);
        // An empty path tells the store there is nothing to write, so
        // RejectedItemIsNeitherCountedNorShown expects no writer call and no count for this item.
        if (subject == QStringLiteral("rejected"))
            return {};
        // Filled here because Record reads the subject from the store's item info and not from the
        // properties.
        store.m_itemInfo.m_strSubject = subject;
        store.m_itemInfo.m_strSender = props.GetString(0x0C1A, false);
        uint32_t size = 0;
        const std::vector<uint8_t> time = props.GetValue(0x0E06, size);
        // Only a value of exactly 8 bytes is read as a little-endian 64-bit time; any other size
        // leaves the time at 0.
        store.m_itemInfo.m_deliveryTime = size == 8 ? ReadLE64(time.data()) : 0;
        // Named after the row's nid inside the writer's own temporary folder, so each item gets a
        // separate file and any leftovers go away with the writer.
        const QString path = m_dir.filePath(QString::number(row.nid) + QStringLiteral(".eml"));
        QFile eml(path);
        // Opening for writing creates the file empty, which is enough for emlExists and for the
        // later check that the store deleted it.
        EXPECT_TRUE(eml.open(QIODevice::WriteOnly));
        emlPaths << path;
        return path;
    }
    bool SaveItem(COstStore& store, const QString& path) override { return Record(store, path, true); }
    bool UploadItem(COstStore& store, const QString& path) override { return Record(store, path, false); }

    std::vector<WriterCall> calls;
    QStringList emlPaths;

private:
    bool Record(COstStore& store, const QString& path, bool save)
    {
        // The saved count, texts and bar position are read now, before the store moves on, so each
        // entry shows the state for this item; returning true every time keeps every handed item
        // counted as written.
        calls.push_back({save, store.m_itemInfo.m_strSubject, store.m_nSavedCount,
                         store.m_pStepText->GetWindowText(), store.m_pDetailText->GetWindowText(),
                         store.m_pProgress->GetPos(), QFile::exists(path)});
        return true;
    }
    QTemporaryDir m_dir;
};

// Every item shares the same sender and flags, so only the subject tells rows and writer calls
// apart.
CTestMessage Item(const QString& subject)
{
    CTestMessage message;
    message.subject = subject;
    message.senderName = QStringLiteral("Ann");
    message.flags = 1;
    return message;
}

std::vector<CTestMessage> Items(int count)
{
    std::vector<CTestMessage> items;
    // Counting from 1 makes "Item n" the n-th item, which matches the saved count the store
    // reports when it hands that item over.
    for (int i = 1; i <= count; ++i)
        items.push_back(Item(QStringLiteral("Item %1").arg(i)));
    return items;
}

class SaveRun : public testing::Test
{
protected:
    // Points the store at the fixture's text controls, progress bar and fake writer, and zeroes
    // both saved counters; it must run before Save.
    void Start(CListingStore& listing)
    {
        COstStore& store = listing.harness->Store();
        store.m_pStepText = &step;
        store.m_pDetailText = &detail;
        store.m_pProgress = &progress;
        store.m_pMessageWriter = &writer;
        store.m_pItemGrid = nullptr;
        store.m_nSavedCount = 0;
        store.m_nEngineSavedCount = 0;
        // The tests set this byte to 1, or set m_saveOptions.m_bThroughEngine, when they expect
        // SaveItem rather than UploadItem.
        store.m_pEngineFlag = &engine;
    }
    // Only the folder is passed; the remaining arguments stay null or zero in every test here.
    void Save(CListingStore& listing) { listing.harness->Store().LoadFolderMessages(listing.folder, nullptr, 0, 0, nullptr); }
    // These runs stop short of a save run's end, which removes the engine's
    // last work files: a test after an engine one must not find them.
    void TearDown() override { QFile::remove(GetProgramTempFolder() + kDumpName); }
    // Subjects in the order the writer received them, which is the order in which the store saved
    // the items.
    QStringList Subjects() const
    {
        QStringList subjects;
        for (const WriterCall& call : writer.calls)
            subjects << call.subject;
        return subjects;
    }

    CStaticText step;
    CStaticText detail;
    CProgressCtrl progress;
    CFakeWriter writer;
    uint8_t engine = 0;
};

// Up to the planned total's own last item, "Saving n of 10" and the bar at
// its share, the tenth at the bar's end; only the items past the plan show
// the deleted items' text.
TEST_F(SaveRun, PlannedTotalShowsCountsThenDeletedItemTexts)
{
    CListingStore listing = BuildListingStore(Items(12));
    Start(listing);
    listing.harness->Store().m_nSaveTotal = 10;
    Save(listing);
    ASSERT_EQ(writer.calls.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        const WriterCall& call = writer.calls[i];
        SCOPED_TRACE(i);
        // Without the engine, every item goes to UploadItem.
        EXPECT_FALSE(call.save);
        EXPECT_EQ(call.subject, QStringLiteral("Item %1").arg(i + 1));
        EXPECT_EQ(call.savedCount, i + 1);
        EXPECT_EQ(call.detailText, call.subject);
        EXPECT_TRUE(call.emlExists);
        if (i < 10) {
            EXPECT_EQ(call.stepText, QStringLiteral("Saving %1 of 10").arg(i + 1));
            // With 10 planned, the bar moves 10 per item: the third item shows 30 and the tenth
            // shows 100.
            EXPECT_EQ(call.progress, int(10 * (i + 1)));
        } else {
            // Note the trailing space; items 11 and 12 take their number from the saved count and
            // do not restart at 1.
            EXPECT_EQ(call.stepText, QStringLiteral("Saving Deleted Item(s) %1 ").arg(i + 1));
        }
    }
    EXPECT_EQ(listing.harness->Store().m_nSavedCount, 12u);
    EXPECT_EQ(listing.harness->Store().m_nEngineSavedCount, 0u);
    // Every EML is gone once the run ends, although each one existed while the writer held it.
    for (const QString& path : writer.emlPaths)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFile::exists(GetProgramTempFolder() + kDumpName));
}

TEST_F(SaveRun, EngineRunShowsTheSubFolderAndLeavesTheStepLine)
{
    CListingStore listing = BuildListingStore(Items(3));
    Start(listing);
    COstStore& store = listing.harness->Store();
    // The byte reached through m_pEngineFlag sends each item to SaveItem.
    engine = 1;
    store.m_nSaveTotal = 0;
    store.m_saveOptions.m_nTarget = 4;
    store.m_strOutputSubFolder = QStringLiteral("Inbox/");
    Save(listing);
    ASSERT_EQ(writer.calls.size(), 3u);
    for (const WriterCall& call : writer.calls) {
        EXPECT_TRUE(call.save);
        // Through the engine the step line stays empty, the bar stays at 0, and the detail line
        // shows the output sub-folder in place of the subject.
        EXPECT_TRUE(call.stepText.isEmpty());
        EXPECT_EQ(call.detailText, QStringLiteral("Inbox/"));
        EXPECT_EQ(call.progress, 0);
    }
    // An engine save raises both counters.
    EXPECT_EQ(store.m_nEngineSavedCount, 3u);
    EXPECT_EQ(store.m_nSavedCount, 3u);
    // The engine's work files are written over item after item; the run's
    // end removes them.
    store.RemoveEngineItemFiles();
    EXPECT_FALSE(QFile::exists(GetProgramTempFolder() + kDumpName));
}

TEST_F(SaveRun, NoPlanStepsTheBarForEveryItem)
{
    CListingStore listing = BuildListingStore(Items(2));
    Start(listing);
    listing.harness->Store().m_saveOptions.m_bThroughEngine = 1;
    // A step of 1 makes the bar's position equal to the number of items stepped: 2 after the
    // second item.
    progress.SetStep(1);
    Save(listing);
    ASSERT_EQ(writer.calls.size(), 2u);
    EXPECT_TRUE(writer.calls[1].save);
    // With no planned total, even a live item gets the deleted items' text.
    EXPECT_EQ(writer.calls[1].stepText, QStringLiteral("Saving Deleted Item(s) 2 "));
    EXPECT_EQ(writer.calls[1].progress, 2);
}

// Whatever the callback's result type, a non-zero one asks to stop.
using CancelResult = decltype(std::declval<ScanCancelCallback>()(nullptr));

// Counts polls through the data pointer and asks to stop from the fourth poll on.
CancelResult StopAfterThreePolls(void* data)
{
    int& polls = *static_cast<int*>(data);
    return ++polls > 3 ? 1 : 0;
}

TEST_F(SaveRun, CancelStopsTheRun)
{
    CListingStore listing = BuildListingStore(Items(6));
    Start(listing);
    int polls = 0;
    listing.harness->Store().SetCancelCallback(&StopAfterThreePolls, &polls);
    Save(listing);
    // More than three polls but fewer than three items written: the store polls more often than it
    // writes.
    EXPECT_GT(polls, 3);
    EXPECT_LT(writer.calls.size(), 3u);
    // Only items actually handed to the writer are counted, so the count still matches the calls
    // when the run is stopped.
    EXPECT_EQ(listing.harness->Store().m_nSavedCount, writer.calls.size());
}

TEST_F(SaveRun, RejectedItemIsNeitherCountedNorShown)
{
    CListingStore listing = BuildListingStore({Item("one"), Item("rejected"), Item("three")});
    Start(listing);
    Save(listing);
    EXPECT_EQ(Subjects(), QStringList({"one", "three"}));
    // The third item is counted as 2, not 3: the refused one never raised the count.
    EXPECT_EQ(writer.calls[1].savedCount, 2u);
    EXPECT_FALSE(QFile::exists(GetProgramTempFolder() + kDumpName));
}

// Two live messages; the other folder's three messages stand for blocks the
// raw scan found, one of them with nothing to show.
struct RawSetup
{
    CListingStore listing;
    CInMemoryRawEntries raw;
};

// Builds the two-folder store, turns on raw results, records the data and sub-node block ids that
// the NBT search reports for each message nid, then makes raw entries from those blocks.
void SetUpRaw(RawSetup& s, bool skipTreeWalk)
{
    CTestMessage blank;
    s.listing = BuildListingStore({Item("live 1"), CTestMessage()}, false,
                                  {Item("lost 1"), blank, Item("lost elsewhere")});
    COstStore& store = s.listing.harness->Store();
    store.m_bRawResults = true;
    store.m_bSkipTreeWalk = skipTreeWalk;
    store.m_pRawMessages = &s.raw;
    // The bidData of each message, from the NBT.
    std::map<uint32_t, std::pair<int64_t, int64_t>> blocks;
    store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
        blocks[nid] = {bidData, bidSub};
    };
    int64_t d = 0, u = 0;
    // Both folders are searched so that the blocks of all five messages end up in the map; d and u
    // are not used afterwards.
    store.SearchNbt(store.m_ibNbtRoot, kTestFolderNid, false, d, u);
    store.SearchNbt(store.m_ibNbtRoot, kOtherFolderNid, false, d, u);
    // Cleared before returning because the sink refers to this function's local map, and any later
    // NBT search would otherwise write through a dangling reference.
    store.m_messageNodeSink = nullptr;
    // A nid missing from the map would get zero blocks, because operator[] inserts a default pair.
    auto entry = [&](uint32_t index, int64_t parent) {
        const auto& b = blocks[MessageNid(index)];
        return CRawMessageEntry{MessageNid(index), b.first, b.second, parent, 1};
    };
    // Entry 0 repeats the listed live message and entry 2 comes twice, yet each is shown once;
    // entry 4 has a parent other than the folder and is listed only when the tree walk is skipped.
    s.raw.entries = {entry(0, kTestFolderNid), entry(2, kTestFolderNid), entry(2, kTestFolderNid),
                     entry(3, kTestFolderNid), entry(4, 0x9999)};
}

TEST(RawResults, ListedAfterTheLiveMessagesOnceEach)
{
    // Pinning the time zone keeps the date cells the same on every machine.
    PinTimeZone();
    for (bool rawOnly : {false, true}) {
        RawSetup s;
        SetUpRaw(s, rawOnly);
        CListingHarness& h = *s.listing.harness;
        h.List(s.listing.folder);
        QStringList subjects;
        QStringList status;
        for (size_t i = 0; i < h.grid.GetRowCount(); ++i) {
            subjects << h.grid.GetRow(i)->GetText(kListSubject);
            status << h.grid.GetRow(i)->GetText(kListStatus);
        }
        // The blank live message is listed; the blank raw entry is not.
        QStringList expected{"live 1", "", "lost 1"};
        if (rawOnly)
            expected << "lost elsewhere";
        EXPECT_EQ(subjects, expected) << rawOnly;
        // Only the first three rows' status is checked, so the extra raw-only row does not affect
        // the check.
        EXPECT_EQ(status.mid(0, 3), QStringList({"Existing", "Existing", "Lost/Deleted"}));
        // The raw row is shown in red in both the From and the Status cells.
        EXPECT_EQ(h.grid.GetRow(2)->GetCell(kListFrom)->textColor, RGB(255, 0, 0));
        EXPECT_EQ(h.grid.GetRow(2)->GetCell(kListStatus)->textColor, RGB(255, 0, 0));
        // The raw entries are read in a single pass per listing.
        EXPECT_EQ(s.raw.passes, 1);
    }
}

TEST_F(SaveRun, RawEntriesAreSavedUnlessSkippedAndBlankOnesNever)
{
    RawSetup s;
    SetUpRaw(s, false);
    Start(s.listing);
    Save(s.listing);
    // The live message without sender, subject or date is saved; the blank
    // raw entry is not.
    EXPECT_EQ(Subjects(), QStringList({"live 1", "", "lost 1"}));

    // Only the writer's record is cleared; the store's saved count carries over into the second
    // run.
    writer.calls.clear();
    // Skipping raw items leaves only the live messages, the blank one included.
    s.listing.harness->Store().m_bSkipRawItems = 1;
    Save(s.listing);
    EXPECT_EQ(Subjects(), QStringList({"live 1", ""}));
}

} // namespace
