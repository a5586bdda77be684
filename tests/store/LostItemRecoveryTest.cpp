// Scans of damaged synthetic stores: what the raw search finds is shown where
// it belongs, lost messages marked "Lost/Deleted".
#include "RecoveryTestSupport.h"

#include "store/RawScanner.h"
#include "../platform/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr uint32_t kTopNid = 0x8022;
constexpr uint32_t kInboxNid = 0x8042;
constexpr uint32_t kDeletedItemsNid = 0x8062;
constexpr uint32_t kOldProjectsNid = 0x8082;
constexpr uint32_t kMissingFolderNid = 0x80A2;
const QString kTop = QStringLiteral("Top of Personal Folders");
const QString kExisting = QStringLiteral("Existing");
const QString kLost = QStringLiteral("Lost/Deleted");

CTestMessage Mail(const QString& subject)
{
    CTestMessage message;
    message.subject = subject;
    message.senderName = QStringLiteral("Sender");
    message.deliveryTime = FileTimeOfUtc(2011, 5, 4, 10, 0, 0);
    return message;
}

// Root (nameless), the top folder, Inbox and Deleted Items, plus whatever
// the case adds; messages "Kept 0".. in the Inbox.
CStoreBuilder BaseStore(StoreLayout layout, int inboxMessages, bool compress = false)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    options.compress = compress;
    CStoreBuilder builder(options);
    const bool ansi = layout == StoreLayout::Ansi;
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
    builder.AddNode(kTopNid, kRootFolderNid, FolderContent(kTop, 0, ansi));
    builder.AddNode(kInboxNid, kTopNid, FolderContent(QStringLiteral("Inbox"), 1, ansi));
    builder.AddNode(kDeletedItemsNid, kTopNid, FolderContent(QStringLiteral("Deleted Items"), 0, ansi));
    for (int i = 0; i < inboxMessages; ++i)
        builder.AddNode(MessageNid(i), kInboxNid, MessageNodeContent(Mail(QStringLiteral("Kept %1").arg(i)), ansi));
    return builder;
}

const QString kInboxPath = kTop + QStringLiteral("/Inbox");

} // namespace

struct RecoveryLayout
{
    StoreLayout layout;
    bool compress;
};

void PrintTo(const RecoveryLayout& c, std::ostream* os)
{
    *os << (c.layout == StoreLayout::Ansi ? "ANSI" : c.layout == StoreLayout::Unicode ? "Unicode" : "4K")
        << (c.compress ? ", compressed" : "");
}

class DeletedItemsRecovery : public ::testing::TestWithParam<RecoveryLayout>
{
};

// A deleted message still in its blocks, a deleted folder whose message
// remains, and a deleted message whose folder is gone altogether. In a 4K
// store the deleted messages' blocks are compressed: only their trailers say
// what they inflate to.
TEST_P(DeletedItemsRecovery, LostFoldersAndMessagesAppearWhereTheyBelong)
{
    const bool ansi = GetParam().layout == StoreLayout::Ansi;
    CStoreBuilder builder = BaseStore(GetParam().layout, 1, GetParam().compress);
    builder.AddNode(MessageNid(1), kInboxNid, MessageNodeContent(Mail(QStringLiteral("Deleted mail")), ansi));
    builder.DeleteNode(MessageNid(1));
    builder.AddNode(kOldProjectsNid, kTopNid, FolderContent(QStringLiteral("Old Projects"), 0, ansi));
    builder.AddNode(MessageNid(2), kOldProjectsNid, MessageNodeContent(Mail(QStringLiteral("Plan")), ansi));
    builder.DeleteNode(kOldProjectsNid);
    builder.AddNode(MessageNid(3), kMissingFolderNid, MessageNodeContent(Mail(QStringLiteral("Stray")), ansi));
    builder.DeleteNode(MessageNid(3));
    CScannedStore s = OpenForScan(builder.Build());
    CScanHarness& h = *s.harness;
    h.Scan();

    EXPECT_EQ(h.TreeLines(), QStringList({"Orphan Folder(s)", "Orphan Folder(s)/Orphan Folder_1", kTop,
                                          kTop + "/Deleted Items", kInboxPath, kTop + "/Old Projects"}));
    EXPECT_EQ(h.List(h.Find(kInboxPath)),
              (std::vector<ListedRow>{{"Kept 0", kExisting}, {"Deleted mail", kLost}}));
    EXPECT_EQ(h.List(h.Find(kTop + "/Old Projects")), (std::vector<ListedRow>{{"Plan", kExisting}}));
    EXPECT_EQ(h.List(h.Find("Orphan Folder(s)/Orphan Folder_1")), (std::vector<ListedRow>{{"Stray", kLost}}));
    const HTREEITEM orphan = h.Find("Orphan Folder(s)/Orphan Folder_1");
    EXPECT_EQ(h.tree.GetItemState(orphan, TVIS_BOLD), TVIS_BOLD);
    // Every row points at a live item of the rebuilt tree.
    for (HTREEITEM item : h.Store().m_folders.m_treeItems)
        EXPECT_TRUE(h.tree.IsValidItem(item));
    // The search ran in the skip presentation, undone at the end.
    EXPECT_EQ(h.presentation.skipCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(h.detailText.IsBold());
    EXPECT_TRUE(h.stepText.GetWindowText().isEmpty());
    EXPECT_TRUE(h.presentation.warnings.isEmpty());
}

// Recovered contacts and appointments carry the lost rows' mark on their
// cards and planner entries; a deleted entry whose block holds nothing to
// show is debris, and gives no card just as it gives no row.
TEST_P(DeletedItemsRecovery, RecoveredCardsAndAppointmentsAreMarkedAndDebrisIsNotShown)
{
    const bool ansi = GetParam().layout == StoreLayout::Ansi;
    CStoreBuilder builder = BaseStore(GetParam().layout, 0, GetParam().compress);
    constexpr uint32_t kContactsNid = 0x80C2;
    constexpr uint32_t kCalendarNid = 0x80E2;
    builder.AddNode(kContactsNid, kTopNid, FolderContent(QStringLiteral("Contacts"), 2, ansi));
    builder.AddNode(kCalendarNid, kTopNid, FolderContent(QStringLiteral("Calendar"), 0, ansi));
    CTestMessage contact;
    contact.messageClass = QStringLiteral("IPM.Contact");
    contact.givenName = QStringLiteral("Ann");
    contact.surname = QStringLiteral("Live");
    contact.subject = QStringLiteral("Ann Live");
    builder.AddNode(MessageNid(0), kContactsNid, MessageNodeContent(contact, ansi));
    contact.surname = QStringLiteral("Old");
    contact.subject = QStringLiteral("Ann Old");
    builder.AddNode(MessageNid(1), kContactsNid, MessageNodeContent(contact, ansi));
    builder.DeleteNode(MessageNid(1));
    CTestMessage debris;
    debris.messageClass = QStringLiteral("IPM.Contact");
    builder.AddNode(MessageNid(2), kContactsNid, MessageNodeContent(debris, ansi));
    builder.DeleteNode(MessageNid(2));
    CTestMessage appointment = Mail(QStringLiteral("Old meeting"));
    appointment.messageClass = QStringLiteral("IPM.Appointment");
    appointment.appointmentStart = FileTimeOfUtc(2011, 5, 4, 10, 0, 0);
    appointment.appointmentEnd = FileTimeOfUtc(2011, 5, 4, 11, 0, 0);
    builder.AddNode(MessageNid(3), kCalendarNid, MessageNodeContent(appointment, ansi));
    builder.DeleteNode(MessageNid(3));
    CScannedStore s = OpenForScan(builder.Build());
    CScanHarness& h = *s.harness;
    h.Scan();

    constexpr int kContactFolderKind = 11;
    h.Store().LoadFolderMessages(h.Find(kTop + "/Contacts"), &h.grid, kContactFolderKind, 0, nullptr);
    ASSERT_EQ(h.cards.GetCardCount(), 2);
    EXPECT_TRUE(h.cards.GetCardText(0, 0).contains(QStringLiteral("Live")));
    EXPECT_FALSE(h.cards.IsCardLost(0, 0));
    EXPECT_TRUE(h.cards.GetCardText(0, 1).contains(QStringLiteral("Old")));
    EXPECT_TRUE(h.cards.IsCardLost(0, 1));
    // The same folder as rows: the same two items, filtered alike.
    EXPECT_EQ(h.List(h.Find(kTop + "/Contacts")),
              (std::vector<ListedRow>{{"Ann Live", kExisting}, {"Ann Old", kLost}}));

    EXPECT_EQ(h.List(h.Find(kTop + "/Calendar")), (std::vector<ListedRow>{{"Old meeting", kLost}}));
    ASSERT_EQ(h.planner.GetAppointmentCount(), 1u);
    EXPECT_EQ(h.planner.GetAppointment(0)->description, QStringLiteral("Old meeting"));
    EXPECT_TRUE(h.planner.GetAppointment(0)->lost);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeletedItemsRecovery,
                         ::testing::Values(RecoveryLayout{StoreLayout::Ansi, false},
                                           RecoveryLayout{StoreLayout::Unicode, false},
                                           RecoveryLayout{StoreLayout::Unicode4K, true}));

namespace {

enum class TreeDamage { ZeroedNbtRoot, TruncatedInNbtRoot };

// Enough messages for an NBT of two levels, so that leaf pages survive.
int MessagesForTwoLevels(StoreLayout layout)
{
    return layout == StoreLayout::Unicode4K ? 130 : 40;
}

CStoreImage DamagedTreeStore(StoreLayout layout, TreeDamage damage)
{
    CStoreImage image = BaseStore(layout, MessagesForTwoLevels(layout)).Build();
    EXPECT_EQ(image.nbtRoot + image.pageSize, image.bytes.size()) << "the NBT root is the last page";
    if (damage == TreeDamage::ZeroedNbtRoot)
        image.ZeroPage(image.nbtRoot);
    else
        image.Truncate(image.bytes.size() - 100);
    return image;
}

} // namespace

class TreeDamageRecovery : public ::testing::TestWithParam<std::tuple<StoreLayout, TreeDamage>>
{
};

// Without the NBT root the walk finds nothing; the raw search finds the leaf
// pages, the folders come back and every message is listed as lost.
TEST_P(TreeDamageRecovery, FoldersAndMessagesComeBackFromTheLeafPages)
{
    const auto [layout, damage] = GetParam();
    CScannedStore s = OpenForScan(DamagedTreeStore(layout, damage));
    CScanHarness& h = *s.harness;
    h.Scan();
    EXPECT_TRUE(h.Find(kTop + "/Deleted Items")) << h.TreeLines().join(", ").toStdString();
    const std::vector<ListedRow> rows = h.List(h.Find(kInboxPath));
    const int count = MessagesForTwoLevels(layout);
    ASSERT_EQ(rows.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i)], (ListedRow{QStringLiteral("Kept %1").arg(i), kLost}));
    EXPECT_EQ(h.presentation.skipCalls, std::vector<bool>{false}) << "an empty step-1 tree is not skippable";
}

INSTANTIATE_TEST_SUITE_P(Damages, TreeDamageRecovery,
                         ::testing::Combine(::testing::Values(StoreLayout::Ansi, StoreLayout::Unicode,
                                                              StoreLayout::Unicode4K),
                                            ::testing::Values(TreeDamage::ZeroedNbtRoot,
                                                              TreeDamage::TruncatedInNbtRoot)));

namespace {

// Stops the scan as soon as the raw search is under way in its skip form,
// as the user's Skip does.
uint8_t SkipDuringRawSearch(void* data)
{
    const auto* h = static_cast<CScanHarness*>(data);
    return h->stepText.GetWindowText() == QStringLiteral("Step 2 of 6") && !h->presentation.skipCalls.empty();
}

} // namespace

TEST(LostItemRecoveryTest, SkipDuringTheRawSearchKeepsTheStepOneTree)
{
    CStoreBuilder builder = BaseStore(StoreLayout::Unicode, 1);
    builder.AddNode(MessageNid(3), kMissingFolderNid, MessageNodeContent(Mail(QStringLiteral("Stray")), false));
    builder.DeleteNode(MessageNid(3));
    CScannedStore s = OpenForScan(builder.Build());
    CScanHarness& h = *s.harness;
    h.Store().SetCancelCallback(&SkipDuringRawSearch, &h);
    h.Scan();
    EXPECT_EQ(h.TreeLines(), QStringList({kTop, kTop + "/Deleted Items", kInboxPath}));
    EXPECT_EQ(h.presentation.skipCalls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(h.stepText.GetWindowText().isEmpty());
    EXPECT_TRUE(h.detailText.GetWindowText().isEmpty());
}

// Raw-only mode: one folder, "All Emails", that lists every message entry.
TEST(LostItemRecoveryTest, RawOnlyModeShowsAllEmails)
{
    CScannedStore s = OpenForScan(BaseStore(StoreLayout::Unicode, 3).Build());
    CScanHarness& h = *s.harness;
    h.Store().m_bSkipTreeWalk = true;
    h.Scan(true);
    EXPECT_EQ(h.TreeLines(), QStringList({"All Emails"}));
    EXPECT_EQ(h.List(h.Find("All Emails")).size(), 3u);
}

// Lists that cannot be created (no private temp folder, a full disk) stop
// the scan after the walk with one clear warning; nothing is recovered from
// lists that miss entries.
TEST(LostItemRecoveryTest, ListsThatCannotBeWrittenStopTheScanWithOneWarning)
{
    CStoreBuilder builder = BaseStore(StoreLayout::Unicode, 1);
    builder.AddNode(MessageNid(3), kMissingFolderNid, MessageNodeContent(Mail(QStringLiteral("Stray")), false));
    builder.DeleteNode(MessageNid(3));
    QTemporaryDir storeDir;
    const QString path = storeDir.filePath(QStringLiteral("store.pst"));
    ASSERT_TRUE(builder.Build().WriteToFile(path));

    // A file where the private cache folder would be: no list file can be made.
    QTemporaryDir cache;
    QFile blocker(cache.filePath(QStringLiteral("quorlin")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    auto store = std::make_unique<COstStore>(QString());
    qputenv("XDG_CACHE_HOME", savedCache);
    ASSERT_TRUE(store->m_rawScanner.HasFailed());
    ASSERT_TRUE(store->Open(path));

    CScanHarness h(std::move(store));
    h.Scan();
    EXPECT_EQ(h.presentation.warnings, QStringList{kRawScanListErrorText});
    EXPECT_EQ(h.TreeLines(), QStringList({kTop, kTop + "/Deleted Items", kInboxPath}));
    EXPECT_TRUE(h.stepText.GetWindowText().isEmpty());
}
