// The named-property map read from a store's name-to-id map: which records
// enter it, how GUIDs are written, string names kept apart from LIDs, lookups
// by property set and LID, and reloading.
#include "FixtureStores.h"
#include "NamedPropStreams.h"
#include "SyntheticStores.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Handed to StoredGuidOf to make the stored GUIDs that the map reports as kPsetidAddress and
// kPsetidCommon, as the expectations below show.
constexpr uint32_t kDataAddress = 0x00062004;
constexpr uint32_t kDataCommon = 0x00062008;
constexpr int kStringNameCount = 1200;

struct LayoutCase
{
    const char* name;
    StoreLayout layout;
};

// Each parameterized test below runs once against each of these three layouts.
const LayoutCase kLayouts[] = {
    {"Ansi", StoreLayout::Ansi}, {"Unicode", StoreLayout::Unicode}, {"FourK", StoreLayout::Unicode4K}};

// Lets gtest print the layout's name in place of the raw bytes of the case.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Distinct names in index order, so the entry at position k in the map can be checked against k.
QString StringName(int k)
{
    return QStringLiteral("x-custom-header-number-%1").arg(k);
}

// Two stream GUIDs, records that enter the map and records that are dropped,
// and enough string names that their offsets pass 0x8000 many times over.
CNamedPropStreams MixedStreams()
{
    CNamedPropStreams streams;
    const uint16_t address = streams.AddGuid(StoredGuidOf(kDataAddress));
    const uint16_t common = streams.AddGuid(StoredGuidOf(kDataCommon));
    // Extra bytes at the end of the GUID and entry streams; the expected entries below are the
    // same with them present.
    streams.guidTail = {1, 2, 3, 4};
    // Enters the map as LID 0x8005 with property id 0x8000 + 5 = 0x8005.
    streams.AddNumeric(0x8005, address, 0x0005);
    streams.AddNumeric(0x7FFF, address, 0x0001);                   // LID below 0x8000
    // LID 0x8000 itself still enters, with id 0x8002.
    streams.AddNumeric(0x8000, common, 0x0002);
    streams.AddNumeric(0x8010, static_cast<uint16_t>(common + 1), 0x0003); // past the stream
    // This record and the next two, on kPsMapiGuidIndex, kPsPublicStringsGuidIndex and index 0,
    // are all dropped; only sets taken from the GUID stream enter the map.
    streams.AddNumeric(0x8011, kPsMapiGuidIndex, 0x0004);
    streams.AddNumeric(0x8012, kPsPublicStringsGuidIndex, 0x0007);
    streams.AddNumeric(0x8013, 0, 0x0008);
    // It keeps its own id, 0x8006, beside the earlier 0x8005.
    streams.AddNumeric(0x8005, common, 0x0006);                    // same LID, other set
    for (int k = 0; k < kStringNameCount; ++k)
        streams.AddString(StringName(k), address, static_cast<uint16_t>(0x100 + k));
    streams.entryTail = {9, 9, 9, 9};
    return streams;
}

// A store with a root folder and a name-to-id node built from the given streams, opened from
// memory.
OpenedStore StoreWithNameMap(StoreLayout layout, const CNamedPropStreams& streams)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QStringLiteral("Root"), 0, builder.IsAnsi()));
    builder.AddNode(kNameToIdMapNid, 0, streams.Content());
    return OpenImage(builder.Build());
}

class NamedPropMapLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(NamedPropMapLayoutTest, NumericRecordsEnterAndStringNamesStayApart)
{
    OpenedStore opened = StoreWithNameMap(GetParam().layout, MixedStreams());
    COstStore& store = *opened.store;
    store.LoadNamedPropMap();
    const CNamedPropMap& map = store.m_namedProps;

    const CDWordList lids = map.m_lids;
    // Only three numeric records survive, in stream order; a LID that appears under two different
    // sets is kept twice.
    EXPECT_EQ(std::vector<uint32_t>(lids.begin(), lids.end()), (std::vector<uint32_t>{0x8005, 0x8000, 0x8005}));
    EXPECT_EQ(std::vector<uint32_t>(map.m_propIds.begin(), map.m_propIds.end()),
              (std::vector<uint32_t>{0x8005, 0x8002, 0x8006}));
    EXPECT_EQ(QStringList(map.m_guids.begin(), map.m_guids.end()),
              (QStringList{kPsetidAddress, kPsetidCommon, kPsetidCommon}));

    EXPECT_EQ(map.PropIdFromLid(0x8005, kPsetidAddress), 0x8005);
    EXPECT_EQ(map.PropIdFromLid(0x8005, kPsetidCommon), 0x8006);
    // 0x8000 is mapped only under the common set, so a lookup under the address set finds nothing.
    EXPECT_EQ(map.PropIdFromLid(0x8000, kPsetidAddress), kNoNamedPropId);
    EXPECT_EQ(map.PropIdFromLid(0x8007, kPsetidAddress), kNoNamedPropId);

    // String offsets reach far past 0x8000 but never show up as LIDs.
    ASSERT_EQ(map.m_names.GetCount(), static_cast<size_t>(kStringNameCount));
    for (int k = 0; k < kStringNameCount; ++k) {
        EXPECT_EQ(map.m_names.GetAt(k), StringName(k));
        EXPECT_EQ(map.m_namePropIds.GetAt(k), 0x8100u + k);
        EXPECT_EQ(map.m_nameGuids.GetAt(k), kPsetidAddress);
    }
}

TEST_P(NamedPropMapLayoutTest, LoadingAgainReplacesTheEntries)
{
    OpenedStore opened = StoreWithNameMap(GetParam().layout, MixedStreams());
    COstStore& store = *opened.store;
    store.LoadNamedPropMap();
    // Copied before the reload so the comparison is made against the first load's list.
    const CDWordList once = store.m_namedProps.m_lids;
    const size_t names = store.m_namedProps.m_names.GetCount();
    store.LoadNamedPropMap();
    // Equal lists and an equal name count mean the second load replaced the entries rather than
    // appending to them.
    EXPECT_EQ(store.m_namedProps.m_lids, once);
    EXPECT_EQ(store.m_namedProps.m_names.GetCount(), names);
    EXPECT_EQ(store.m_namedProps.PropIdFromLid(0x8005, kPsetidCommon), 0x8006);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NamedPropMapLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NamedPropMapTest, StoreWithoutTheNodeKeepsAnEmptyMap)
{
    CStoreBuilder builder({});
    builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QStringLiteral("Root"), 0, false));
    OpenedStore opened = OpenImage(builder.Build());
    opened.store->LoadNamedPropMap();
    // Without the name-to-id node, loading leaves the map empty.
    EXPECT_TRUE(opened.store->m_namedProps.IsEmpty());
}

TEST(NamedPropMapTest, NoGuidStreamMeansNoEntries)
{
    CNamedPropStreams streams;
    // The set index points at the first stream GUID while the GUID stream is empty.
    streams.AddNumeric(0x8005, kFirstStreamGuidIndex, 5);
    OpenedStore opened = StoreWithNameMap(StoreLayout::Unicode, streams);
    opened.store->LoadNamedPropMap();
    // With no GUID stream, not even a record with a plausible-looking index enters the map.
    EXPECT_TRUE(opened.store->m_namedProps.IsEmpty());
}

TEST(NamedPropMapTest, StringRecordOutsideTheStreamIsDropped)
{
    CNamedPropStreams streams;
    const uint16_t address = streams.AddGuid(StoredGuidOf(kDataAddress));
    streams.AddString(QStringLiteral("Keywords"), address, 1);
    // The second field, the set index shifted up one bit with the low bit set, makes these records
    // read as string names, as the two Keywords entries show; the first field is the offset into
    // the string stream.
    streams.AddRecord(0x9000, static_cast<uint16_t>((address << 1) | 1), 2);     // offset past the end
    streams.AddRecord(0, static_cast<uint16_t>((address << 1) | 1), 3);          // fine: first name again
    OpenedStore opened = StoreWithNameMap(StoreLayout::Unicode, streams);
    opened.store->LoadNamedPropMap();
    const CNamedPropMap& map = opened.store->m_namedProps;
    // String records never add LIDs.
    EXPECT_TRUE(map.m_lids.IsEmpty());
    EXPECT_EQ(QStringList(map.m_names.begin(), map.m_names.end()),
              (QStringList{QStringLiteral("Keywords"), QStringLiteral("Keywords")}));
}

TEST(NamedPropMapTest, GuidTextReversesTheFirstThreeFields)
{
    // Bytes as stored: the first four, the next two and the next two bytes appear reversed in the
    // text, and the last eight are written in order.
    const uint8_t stored[16] = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(FormatGuidText(stored), QStringLiteral("00062004-0000-0000-c000-000000000046"));
    const uint8_t mixed[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                               0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xAB};
    // 01 02 03 04 becomes 04030201, 05 06 becomes 0605, and 07 08 becomes 0807; the bytes from 09
    // on stay in order, in lowercase hex.
    EXPECT_EQ(FormatGuidText(mixed), QStringLiteral("04030201-0605-0807-090a-0b0c0d0e0fab"));
}

// Entries every Outlook-written 4K OST of the samples carries: appointment
// start, task status, contact file-as, reminder and string-named headers.
struct KnownEntry
{
    uint32_t lid;
    // Points at one of the shared set-name strings, so the table holds no copies of them.
    const QString* guid;
    uint16_t mtnmanPropId;
    uint16_t extractorPropId;
};

// The two sample files agree on every entry except the last, LID 0x8103 under the task set, which
// the first file maps to 0x80E2 and the second to 0x8149.
const KnownEntry kKnownEntries[] = {
    {0x820D, &kPsetidAppointment, 0x8005, 0x8005}, {0x8233, &kPsetidAppointment, 0x8009, 0x8009},
    {0x8580, &kPsetidCommon, 0x800A, 0x800A},      {0x8104, &kPsetidTask, 0x801E, 0x801E},
    {0x8005, &kPsetidAddress, 0x8034, 0x8034},     {0x8501, &kPsetidCommon, 0x8055, 0x8055},
    {0x8103, &kPsetidTask, 0x80E2, 0x8149},
};

TEST(NamedPropMapTest, FourKOstSamplesMapKnownEntries)
{
    const QString folder = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/");
    const QString files[] = {QStringLiteral("mtnman1965@outlook.com.ost"),
                             QStringLiteral("pstextractortest@outlook.com.ost")};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(files[f].toStdString());
        // Each file is opened with its own fresh work folder.
        COstStore store(NewWorkFolder());
        ASSERT_TRUE(store.Open(folder + files[f]));
        store.LoadNamedPropMap();
        const CNamedPropMap& map = store.m_namedProps;
        // A loose lower bound: the real files carry far more entries than the synthetic stores.
        EXPECT_GT(map.m_lids.GetCount(), 500u);
        for (const KnownEntry& entry : kKnownEntries)
            EXPECT_EQ(map.PropIdFromLid(entry.lid, *entry.guid), f == 0 ? entry.mtnmanPropId : entry.extractorPropId)
                << std::hex << entry.lid;
        // MIME headers are string-named under PS_INTERNET_HEADERS.
        const long long at = map.m_names.Find(QStringLiteral("content-class"));
        ASSERT_GE(at, 0);
        EXPECT_EQ(map.m_namePropIds.GetAt(at), 0x800Cu);
        // The set of a string name is kept as braced text.
        EXPECT_EQ(map.m_nameGuids.GetAt(at), QStringLiteral("{00020386-0000-0000-c000-000000000046}"));
    }
}

} // namespace
