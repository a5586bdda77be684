// Scan snapshots: a reload shows what the scan showed without scanning, and a
// damaged, foreign or stale snapshot is refused with a message, adding nothing.
#include "FixtureStores.h"
#include "RecoveryTestSupport.h"

#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"
#include "store/ScanSnapshotFile.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <tuple>

namespace {

// Scans a damaged built store once per test, saves its snapshot, and checks that a fresh store on
// the same source reloads the same folder table, tree, listings and raw lists without walking the
// file. The fixture's SetUp scans and saves, and Reopen gives a second store that only loads. The
// spoil cases edit the saved bytes or the source file at the header offsets that the layout test
// pins down. They then expect LoadSnapshot to fail with a fixed message and leave the store empty.
// The sample-store suite repeats the round trip on real files, comparing every folder's rows,
// cards and appointments.
constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kInboxNid = 0x8042;
constexpr uint32_t kLostFolderNid = 0x8082;
const QString kTop = QStringLiteral("Top of Personal Folders");

// Builds a test message that carries only a subject and a fixed sender name.
CTestMessage Mail(const QString& subject)
{
    CTestMessage message;
    message.subject = subject;
    message.senderName = QStringLiteral("Sender");
    return message;
}

// A store with a deleted message, a deleted folder and an orphan, so the
// snapshot carries raw entries of every kind and recovered rows.
CStoreImage DamagedStore()
{
    CStoreBuilderOptions options;
    CStoreBuilder builder(options);
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, false));
    builder.AddNode(kTopNid, kRootFolderNid, FolderContent(kTop, 0, false));
    builder.AddNode(kInboxNid, kTopNid, FolderContent(QStringLiteral("Inbox"), 1, false));
    builder.AddNode(0x8062, kTopNid, FolderContent(QStringLiteral("Deleted Items"), 0, false));
    builder.AddNode(MessageNid(0), kInboxNid, MessageNodeContent(Mail(QStringLiteral("Kept")), false));
    builder.AddNode(MessageNid(1), kInboxNid, MessageNodeContent(Mail(QStringLiteral("Gone")), false));
    // After the scan the Inbox lists two rows, so this deleted message comes back next to Kept.
    builder.DeleteNode(MessageNid(1));
    builder.AddNode(kLostFolderNid, kTopNid, FolderContent(QStringLiteral("Lost folder"), 0, false));
    // The scanned tree still shows this folder, as Lost folder under the top, as the reload test
    // asserts.
    builder.DeleteNode(kLostFolderNid);
    // No node is ever added with the NID 0x80A2, so this deleted message has no folder to go back
    // to.
    builder.AddNode(MessageNid(2), 0x80A2, MessageNodeContent(Mail(QStringLiteral("Stray")), false));
    builder.DeleteNode(MessageNid(2));
    return builder.Build();
}

// A plain copy of the folder table's parallel columns, so that two scans can be compared row by
// row with the defaulted ==.
struct TableCopy
{
    QStringList names;
    QStringList classes;
    std::vector<int64_t> nids;
    std::vector<int64_t> parents;
    std::vector<uint32_t> counts;
    bool operator==(const TableCopy&) const = default;
};

// Walks the table by the length of m_names and reads the same index from each column, so all
// columns are expected to be equally long.
TableCopy CopyTable(const CFolderTable& t)
{
    TableCopy c;
    for (size_t i = 0; i < t.m_names.GetCount(); ++i) {
        c.names.append(t.m_names.GetAt(i));
        c.classes.append(t.m_classes.GetAt(i));
        c.nids.push_back(t.m_nids.GetAt(i));
        c.parents.push_back(t.m_parentNids.GetAt(i));
        c.counts.push_back(t.m_contentCounts.GetAt(i));
    }
    return c;
}

// Lists every folder the tree shows, keyed by its path as TreeLines gives it, so two maps compare
// folder by folder.
std::map<QString, std::vector<ListedRow>> AllListings(CScanHarness& h)
{
    std::map<QString, std::vector<ListedRow>> listings;
    for (const QString& path : h.TreeLines())
        listings[path] = h.List(h.Find(path));
    return listings;
}

// Returns what the file holds; a file that fails to open reads as an empty array, which the later
// size checks then catch.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ASSERT_TRUE here returns only from this helper, so a failed open leaves the file as it was and
// the calling test goes on to its own checks.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test starts from a scanned DamagedStore and its snapshot, saved in the opened image's
// directory.
class ScanSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scanned = OpenForScan(DamagedStore());
        m_scanned.harness->Scan();
        m_snapshot = m_scanned.opened.dir->filePath(QStringLiteral("scan.qsnonp"));
        QString error;
        // A failed save stops the test in SetUp and shows the store's message.
        ASSERT_TRUE(m_scanned.harness->Store().SaveSnapshot(m_snapshot, error)) << error.toStdString();
    }

    // A fresh store on the same source, as a reload opens it.
    std::unique_ptr<CScanHarness> Reopen()
    {
        // Each reload gets its own new work folder, which is why the saved bytes differ only in
        // the work folder field.
        auto store = std::make_unique<COstStore>(NewWorkFolder());
        // EXPECT rather than ASSERT: a failed open still hands back a harness, and the test's own
        // checks then fail.
        EXPECT_TRUE(store->Open(m_scanned.opened.path));
        return std::make_unique<CScanHarness>(std::move(store));
    }

    // Holds the opened image, its store and harness for the whole test, so Reopen can open the
    // same path again.
    CScannedStore m_scanned;
    // Path of the snapshot that SetUp saved; the spoil cases overwrite it in place.
    QString m_snapshot;
};

} // namespace

TEST_F(ScanSnapshotTest, ReloadShowsTheSameTableTreeAndListings)
{
    CScanHarness& first = *m_scanned.harness;
    const TableCopy table = CopyTable(first.Store().m_folders);
    const QStringList tree = first.TreeLines();
    const auto listings = AllListings(first);
    // These are preconditions on the first scan: the deleted folder was recovered, and the Inbox
    // holds the kept and the recovered message, so the comparison covers recovered rows.
    ASSERT_TRUE(tree.contains(kTop + "/Lost folder"));
    ASSERT_EQ(listings.at(kTop + "/Inbox").size(), 2u);

    std::unique_ptr<CScanHarness> second = Reopen();
    // Given a snapshot path, Scan loads it instead of walking the source, and a good snapshot must
    // raise no warning.
    second->Scan(false, m_snapshot);
    EXPECT_TRUE(second->presentation.warnings.isEmpty());
    EXPECT_EQ(CopyTable(second->Store().m_folders), table);
    EXPECT_EQ(second->TreeLines(), tree);
    EXPECT_EQ(AllListings(*second), listings);
    // The raw block lists travel in the snapshot too, so their count survives the reload.
    EXPECT_EQ(second->Store().m_rawScanner.m_blockLists.GetCount(),
              first.Store().m_rawScanner.m_blockLists.GetCount());

    // Saving the reloaded store gives the same bytes but for the work folder field.
    const QString again = m_scanned.opened.dir->filePath(QStringLiteral("again.qsnonp"));
    QString error;
    ASSERT_TRUE(second->Store().SaveSnapshot(again, error));
    QByteArray a = ReadBytes(m_snapshot);
    QByteArray b = ReadBytes(again);
    ASSERT_EQ(a.size(), b.size());
    // Bytes 524 to 1043 are the work folder field; blanking it in both copies lets everything else
    // compare byte for byte.
    a.replace(524, 520, QByteArray(520, 0));
    b.replace(524, 520, QByteArray(520, 0));
    EXPECT_EQ(a, b);
}

TEST_F(ScanSnapshotTest, FileLayoutFollowsTheFormat)
{
    const COstStore& store = m_scanned.harness->Store();
    const QByteArray bytes = ReadBytes(m_snapshot);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The file starts with the four-byte QSNP magic, followed by the source path as UTF-16LE from
    // byte 4, which is checked here by its first character.
    EXPECT_EQ(bytes.left(4), QByteArray("QSNP"));
    EXPECT_EQ(ReadLE16(p + 4), m_scanned.opened.path.at(0).unicode());
    // The source file's size is stored at 1044, and the ANSI flag at 1052 reads zero for this
    // store.
    EXPECT_EQ(ReadLE64(p + 1044), store.m_file.Size());
    EXPECT_EQ(ReadLE64(p + 1052), 0u);
    // The folder NID count at 1076 equals the store's folder NID list, and its 32-byte entries
    // start at 1084.
    const uint64_t n = ReadLE64(p + 1076);
    EXPECT_EQ(n, store.m_folderNids.GetCount());
    uint64_t rows = 0;
    // Each folder row takes 28 fixed bytes plus its name and class in UTF-16 at two bytes per
    // character; a row named Inbox with class IPF.Note takes 28 + 2 * (5 + 8) = 54 bytes.
    for (size_t i = 0; i < store.m_folders.m_names.GetCount(); ++i)
        rows += 28 + 2 * (store.m_folders.m_names.GetAt(i).size() + store.m_folders.m_classes.GetAt(i).size());
    const CRawScanner& raw = store.m_rawScanner;
    // 1116 is the 1084 bytes up to the first folder entry plus the four 8-byte counts of block
    // lists, folder lists, message lists and rows. Block entries take 24 bytes, and folder and
    // message list entries take 40.
    EXPECT_EQ(static_cast<uint64_t>(bytes.size()), 1116 + 32 * n + 24 * raw.m_blockLists.GetCount()
                                                        + 40 * raw.m_folderLists.GetCount()
                                                        + 40 * raw.m_messageLists.GetCount() + rows);
}

namespace {

// Each value is one way of spoiling the saved snapshot or its source; the test's switch applies
// one of them before the reload.
enum class Spoil { Truncate10, TruncateInHeader, TruncateInRows, WrongMagic, HugeFolderCount, NegativeBlockCount,
                   HugeRowCount, BytesAfterRows, NoRows, OneRowLess, ChangedSource, AnsiFlag, Pages4KFlag,
                   OtherStoreOfSameSize, MovedBlockEntry, UnknownFolderBlock };

// One instantiation: the case name shown by gtest, the spoil to apply, and the error text that
// LoadSnapshot must report.
struct SpoilCase
{
    const char* name;
    Spoil spoil;
    // Empty: the text that the source file is not the one scanned.
    QString text;
};

// Another store, smaller than the scanned one: the same folders under other
// NIDs and block ids, so nothing of it sits where the snapshot says.
CStoreImage OtherStore()
{
    CStoreBuilder builder(CStoreBuilderOptions{});
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, false));
    // 0x8042 + 0x400 is 0x8442, the parent given to the message below, so this store's only
    // message has a folder.
    builder.AddNode(0x8042 + 0x400, kRootFolderNid, FolderContent(QStringLiteral("Other"), 1, false));
    builder.AddNode(MessageNid(7), 0x8442, MessageNodeContent(Mail(QStringLiteral("Not in the snapshot")), false));
    return builder.Build();
}

// Lets gtest print a failing case by its name instead of by its bytes.
void PrintTo(const SpoilCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

// Runs the fixture once per spoil case, each time on a freshly scanned store and snapshot.
class SpoiltSnapshot : public ScanSnapshotTest, public ::testing::WithParamInterface<SpoilCase>
{
};

TEST_P(SpoiltSnapshot, IsRefusedWithAMessageAndAddsNothing)
{
    // Finds the four counts that follow the folder entries: each sits 8 bytes past the previous
    // count plus that count's entries. For example, with 10 folders the block count sits at 1084 +
    // 320 = 1404.
    QByteArray bytes = ReadBytes(m_snapshot);
    const uint64_t n = ReadLE64(reinterpret_cast<const uint8_t*>(bytes.constData()) + 1076);
    const qsizetype blockCountAt = static_cast<qsizetype>(1084 + 32 * n);
    auto count64 = [&bytes](qsizetype at) { return ReadLE64(reinterpret_cast<const uint8_t*>(bytes.constData()) + at); };
    const qsizetype folderCountAt = blockCountAt + 8 + static_cast<qsizetype>(24 * count64(blockCountAt));
    const qsizetype messageCountAt = folderCountAt + 8 + static_cast<qsizetype>(40 * count64(folderCountAt));
    const qsizetype rowCountAt = messageCountAt + 8 + static_cast<qsizetype>(40 * count64(messageCountAt));
    // Writes a value as 8 little-endian bytes over the copy of the snapshot.
    auto put64 = [&bytes](qsizetype at, uint64_t value) {
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    switch (GetParam().spoil) {
    // Cutting to 10 bytes ends inside the path, cutting to 1080 splits the folder count at 1076,
    // and removing 7 bytes ends inside the last row.
    case Spoil::Truncate10: bytes.truncate(10); break;
    case Spoil::TruncateInHeader: bytes.truncate(1080); break;
    case Spoil::TruncateInRows: bytes.truncate(bytes.size() - 7); break;
    case Spoil::WrongMagic: bytes[0] = 'X'; break;
    // Counts far beyond what the file holds must be refused as damage, and so must -5 read as an
    // unsigned 64-bit number.
    case Spoil::HugeFolderCount: put64(1076, 1ull << 58); break;
    case Spoil::NegativeBlockCount: put64(blockCountAt, static_cast<uint64_t>(-5)); break;
    case Spoil::HugeRowCount: put64(rowCountAt, 0x7FFFFFFFFFFFFFFFull); break;
    // Trailing bytes, or a row count of zero or one too few, make the rows disagree with where the
    // file ends.
    case Spoil::BytesAfterRows: bytes.append(QByteArray(3, 'x')); break;
    case Spoil::NoRows: put64(rowCountAt, 0); break;
    case Spoil::OneRowLess: put64(rowCountAt, count64(rowCountAt) - 1); break;
    // Header flags that no longer match the reopened store are reported as a changed source, not
    // as damage.
    case Spoil::AnsiFlag: put64(1052, 1); break;
    case Spoil::Pages4KFlag: put64(1060, 1); break;
    case Spoil::MovedBlockEntry:
        ASSERT_GT(count64(blockCountAt), 1u);
        // Shifts the second 8-byte field of the first block entry by 64.
        put64(blockCountAt + 8 + 8, count64(blockCountAt + 8 + 8) + 64);
        break;
    case Spoil::UnknownFolderBlock:
        ASSERT_GT(n, 0u);
        // Gives the first folder entry, in its second 8-byte field, a value that the reopened
        // store does not confirm; this is refused as a changed source.
        put64(1084 + 8, 0x7FFFFFF0);
        break;
    // Replaces the source with the smaller OtherStore and pads it back to the old length, so a
    // size check alone would pass; the contents must still refuse the snapshot.
    case Spoil::OtherStoreOfSameSize: {
        const qint64 size = QFileInfo(m_scanned.opened.path).size();
        ASSERT_TRUE(OtherStore().WriteToFile(m_scanned.opened.path));
        ASSERT_LT(QFileInfo(m_scanned.opened.path).size(), size);
        ASSERT_TRUE(QFile::resize(m_scanned.opened.path, size));
        break;
    }
    case Spoil::ChangedSource: {
        QFile source(m_scanned.opened.path);
        ASSERT_TRUE(source.open(QIODevice::Append));
        // Appending 512 zero bytes changes the source's size from the one saved at 1044.
        source.write(QByteArray(512, 0));
        break;
    }
    }
    // The snapshot is written back in every case, unchanged for the spoils that touch only the
    // source.
    WriteBytes(m_snapshot, bytes);
    std::unique_ptr<CScanHarness> h = Reopen();
    QString error;
    // A refused load must leave the folder table, the NID list and the raw block lists empty.
    EXPECT_FALSE(h->Store().LoadSnapshot(m_snapshot, error));
    // An empty case text stands for the source-changed message with the source path filled in.
    const QString expected =
        GetParam().text.isEmpty() ? kSnapshotSourceChangedText.arg(m_scanned.opened.path) : GetParam().text;
    EXPECT_EQ(error, expected);
    EXPECT_TRUE(h->Store().m_folders.m_names.IsEmpty());
    EXPECT_TRUE(h->Store().m_folderNids.IsEmpty());
    EXPECT_EQ(h->Store().m_rawScanner.m_blockLists.GetCount(), 0u);
    // Through the scan the user sees the reason, never an empty tree as success.
    h->Scan(false, m_snapshot);
    // The load error is the only warning the scan shows.
    EXPECT_EQ(h->presentation.warnings, QStringList{expected});
    EXPECT_TRUE(h->TreeLines().isEmpty());
}

// Each instance is named after its case's name field, the same text that PrintTo shows.
INSTANTIATE_TEST_SUITE_P(
    Spoils, SpoiltSnapshot,
    ::testing::Values(SpoilCase{"Truncate10", Spoil::Truncate10, kSnapshotDamagedText},
                      SpoilCase{"TruncateInHeader", Spoil::TruncateInHeader, kSnapshotDamagedText},
                      SpoilCase{"TruncateInRows", Spoil::TruncateInRows, kSnapshotDamagedText},
                      SpoilCase{"WrongMagic", Spoil::WrongMagic, kSnapshotMagicErrorText},
                      SpoilCase{"HugeFolderCount", Spoil::HugeFolderCount, kSnapshotDamagedText},
                      SpoilCase{"NegativeBlockCount", Spoil::NegativeBlockCount, kSnapshotDamagedText},
                      SpoilCase{"HugeRowCount", Spoil::HugeRowCount, kSnapshotDamagedText},
                      SpoilCase{"BytesAfterRows", Spoil::BytesAfterRows, kSnapshotDamagedText},
                      SpoilCase{"NoRows", Spoil::NoRows, kSnapshotDamagedText},
                      SpoilCase{"OneRowLess", Spoil::OneRowLess, kSnapshotDamagedText},
                      SpoilCase{"ChangedSource", Spoil::ChangedSource, QString()},
                      SpoilCase{"AnsiFlag", Spoil::AnsiFlag, QString()},
                      SpoilCase{"Pages4KFlag", Spoil::Pages4KFlag, QString()},
                      SpoilCase{"OtherStoreOfSameSize", Spoil::OtherStoreOfSameSize, QString()},
                      SpoilCase{"MovedBlockEntry", Spoil::MovedBlockEntry, QString()},
                      SpoilCase{"UnknownFolderBlock", Spoil::UnknownFolderBlock, QString()}),
    [](const ::testing::TestParamInfo<SpoilCase>& info) { return std::string(info.param.name); });

// The work folder stored in a snapshot decides nothing: a reload keeps the
// store's own folder and creates nothing where the snapshot points.
TEST_F(ScanSnapshotTest, StoredWorkFolderIsIgnored)
{
    QByteArray bytes = ReadBytes(m_snapshot);
    // This is a path under the system temp folder, removed first so that its existence afterwards
    // could only come from the reload.
    const QString elsewhere = QDir::tempPath() + QStringLiteral("/quorlin-snapshot-elsewhere/");
    QDir(elsewhere).removeRecursively();
    QByteArray field(520, 0);
    // Writes the ASCII path as UTF-16LE, one low byte per character with the high bytes left zero,
    // over the 520-byte field at 524.
    for (qsizetype i = 0; i < elsewhere.size(); ++i)
        field[2 * i] = static_cast<char>(elsewhere.at(i).unicode());
    bytes.replace(524, 520, field);
    WriteBytes(m_snapshot, bytes);

    CScanSnapshotHeader header;
    QString error;
    // The header still reads and names the real source, since only the work folder field changed.
    ASSERT_TRUE(ReadSnapshotHeader(m_snapshot, header, error)) << error.toStdString();
    EXPECT_EQ(header.sourcePath, m_scanned.opened.path);
    std::unique_ptr<CScanHarness> h = Reopen();
    const QString ownFolder = h->Store().m_strWorkFolder;
    h->Scan(false, m_snapshot);
    EXPECT_FALSE(h->TreeLines().isEmpty());
    // The store keeps the work folder that NewWorkFolder gave it.
    EXPECT_EQ(h->Store().m_strWorkFolder, ownFolder);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(ScanSnapshotTest, HeaderCheckNamesTheProblem)
{
    CScanSnapshotHeader header;
    QString error;
    // A snapshot path that does not exist fails with the open error.
    EXPECT_FALSE(ReadSnapshotHeader(m_snapshot + QStringLiteral(".none"), header, error));
    EXPECT_EQ(error, QStringLiteral("Unable to open file"));
    QByteArray bytes = ReadBytes(m_snapshot);
    // Overwrites the first four UTF-16 characters of the source path with /no/, so the header
    // names a file that does not exist; the error quotes the path the header now holds.
    bytes.replace(4, 8, QByteArray("/\0n\0o\0/\0", 8));
    WriteBytes(m_snapshot, bytes);
    EXPECT_FALSE(ReadSnapshotHeader(m_snapshot, header, error));
    EXPECT_EQ(error, QStringLiteral("File ") + header.sourcePath + QStringLiteral(" not found"));
}

// A save that cannot finish leaves nothing at the path and says why.
TEST_F(ScanSnapshotTest, FailedSavesLeaveNoFileAndSayWhy)
{
    COstStore& store = m_scanned.harness->Store();
    QString error;
    // A target under folders that do not exist cannot be created.
    const QString missingFolder = m_scanned.opened.dir->filePath(QStringLiteral("no/such/folder/x.qsnonp"));
    EXPECT_FALSE(store.SaveSnapshot(missingFolder, error));
    EXPECT_EQ(error, kSnapshotWriteErrorText.arg(missingFolder));
    EXPECT_FALSE(QFileInfo::exists(missingFolder));

    const QString target = m_scanned.opened.dir->filePath(QStringLiteral("long.qsnonp"));
    // A 301-character source path is too long for the snapshot header, so the save must fail.
    store.m_strSourcePath = QStringLiteral("/") + QString(300, QLatin1Char('p'));
    EXPECT_FALSE(store.SaveSnapshot(target, error));
    EXPECT_EQ(error, kSnapshotPathTooLongText.arg(store.m_strSourcePath));
    EXPECT_FALSE(QFileInfo::exists(target));
    // Neither failure leaves a .part file behind in the store's folder.
    EXPECT_EQ(QDir(m_scanned.opened.dir->path()).entryList({QStringLiteral("*.part")}, QDir::Files).size(), 0);
}

namespace {

// Runs on each sample store that FindFixtureStores finds in OST_FIXTURES_DIR.
class FixtureSnapshot : public ::testing::TestWithParam<FixtureStore>
{
};

} // namespace

// What every folder of a scanned store shows, folder by folder: the item
// list's rows by node id, the contact cards and the planner's appointments,
// each with its Lost/Deleted mark. Folders load with their tree image as
// their kind, as the main window loads them.
struct FolderShowing
{
    // These are multisets, so the order within a folder is not compared but duplicates are
    // counted.
    std::multiset<std::tuple<uint64_t, QString, QString>> rows;
    std::multiset<std::pair<QString, bool>> cards;
    std::multiset<std::tuple<int64_t, int64_t, QString, bool>> appointments;
    bool operator==(const FolderShowing&) const = default;
};

// Prints the counts and each row's NID in hex with its status, so a failing folder shows what
// differs.
void PrintTo(const FolderShowing& f, std::ostream* os)
{
    *os << f.rows.size() << " row(s) [";
    for (const auto& [nid, subject, status] : f.rows)
        *os << ' ' << std::hex << nid << std::dec << ':' << status.toStdString();
    *os << " ], " << f.cards.size() << " card(s), " << f.appointments.size() << " appointment(s)";
}

// For each tree path, loads the folder into the harness grid, cards and planner and collects what
// they show.
std::map<QString, FolderShowing> ShowEveryFolder(CScanHarness& h)
{
    std::map<QString, FolderShowing> showings;
    for (const QString& path : h.TreeLines()) {
        HTREEITEM folder = h.Find(path);
        int image = 0;
        int selected = 0;
        // The tree image is passed on as the folder's kind.
        h.tree.GetItemImage(folder, image, selected);
        // Appointments are cleared first so that one folder's calendar items do not carry into the
        // next folder's set.
        h.planner.RemoveAllAppointments();
        h.Store().LoadFolderMessages(folder, &h.grid, image, 0, nullptr);
        FolderShowing& f = showings[path];
        for (size_t i = 0; i < h.grid.GetRowCount(); ++i) {
            const CItemGridRow* row = h.grid.GetRow(i);
            f.rows.insert({row->GetPayload(kListNid), row->GetText(kListSubject), row->GetText(kListStatus)});
        }
        // Cards sit in a grid of rows by kColumnCount columns, and empty cells are skipped.
        for (size_t r = 0; r < h.cards.GetRowCount(); ++r)
            for (int c = 0; c < CContactCardGrid::kColumnCount; ++c)
                if (h.cards.HasCard(r, c))
                    f.cards.insert({h.cards.GetCardText(r, c), h.cards.IsCardLost(r, c)});
        for (size_t i = 0; i < h.planner.GetAppointmentCount(); ++i) {
            const CAppointment* a = h.planner.GetAppointment(i);
            // Times are compared as seconds since the zero date, together with the description and
            // the lost mark.
            f.appointments.insert({a->start.SecondsSinceZeroDate(), a->end.SecondsSinceZeroDate(), a->description, a->lost});
        }
    }
    return showings;
}

// The checks that refuse another file never refuse the file itself, damaged
// samples included: a snapshot of a full scan reloads with the same tree, and
// every folder shows what the scan showed, recovered items included.
TEST_P(FixtureSnapshot, ReloadsOnItsOwnStore)
{
    QTemporaryDir dir;
    auto opened = std::make_unique<COstStore>(NewWorkFolder());
    // A sample that does not open is skipped, not failed.
    if (!opened->Open(GetParam().path))
        GTEST_SKIP() << "does not open";
    CScanHarness first(std::move(opened));
    first.Scan(true);
    const QString snapshot = dir.filePath(QStringLiteral("fixture.qsnonp"));
    QString error;
    ASSERT_TRUE(first.Store().SaveSnapshot(snapshot, error)) << error.toStdString();
    const auto before = ShowEveryFolder(first);

    auto reopened = std::make_unique<COstStore>(NewWorkFolder());
    ASSERT_TRUE(reopened->Open(GetParam().path));
    // The reopened store takes the first store's ANSI mode, which the snapshot's ANSI flag must
    // match.
    reopened->SetAnsi(first.Store().IsAnsi());
    CScanHarness second(std::move(reopened));
    second.Scan(false, snapshot);
    // No warnings: none of the checks that refuse spoiled snapshots fires on the file's own
    // snapshot.
    EXPECT_EQ(second.presentation.warnings, QStringList());
    EXPECT_EQ(second.TreeLines(), first.TreeLines());
    const auto after = ShowEveryFolder(second);
    // Only the first scan's folders are walked. A folder the reload lacks compares as empty so
    // that its path is reported, while extra folders show up in the tree comparison.
    for (const auto& [path, showing] : before)
        EXPECT_EQ(after.count(path) ? after.at(path) : FolderShowing{}, showing) << path.toStdString();
}

// FixtureTestName names each instance after its sample.
INSTANTIATE_TEST_SUITE_P(Samples, FixtureSnapshot,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), FixtureTestName);
