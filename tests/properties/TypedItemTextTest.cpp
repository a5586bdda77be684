// The typed texts of contacts, distribution lists, tasks, journal entries and
// appointments over property lists built here, and the item info text.
#include "ListingTestSupport.h"
#include "StoreTestSupport.h"

#include "NamedPropStreams.h"

#include "properties/TypedItemText.h"
#include "platform/ItemGrid.h"
#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <cstdlib>
#include <ctime>
#include <tuple>

namespace {

// These are the MAPI property type codes for a 32-bit integer, a boolean, a FILETIME and a
// multiple binary value.
constexpr uint16_t kPtypLong = 0x0003;
constexpr uint16_t kPtypBoolean = 0x000B;
constexpr uint16_t kPtypTime = 0x0040;
constexpr uint16_t kPtypMultipleBinary = 0x1102;

void AddText(CPropertyList& props, uint16_t id, const QString& text)
{
    // The value is the string's raw UTF-16 code units, in host byte order, two bytes per unit,
    // with no terminator.
    props.AddValue(id, kPtypString, reinterpret_cast<const uint8_t*>(text.utf16()),
                   static_cast<uint32_t>(text.size() * 2));
}

uint64_t FileTimeOf(int year, int month, int day, int hour = 0, int minute = 0)
{
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    // A FILETIME counts 100 ns ticks from 1601, which is 11,644,473,600 s before 1970. For
    // example, 2018-03-06 00:00 UTC is 1,520,294,400 s; adding the offset gives 13,164,768,000 s,
    // and times 10^7 that is 131647680000000000.
    return static_cast<uint64_t>(utc.toSecsSinceEpoch() + 11'644'473'600LL) * 10'000'000ULL;
}

void AddTime(CPropertyList& props, uint16_t id, uint64_t fileTime)
{
    uint8_t bytes[8];
    WriteLE64(bytes, fileTime);
    props.AddValue(id, kPtypTime, bytes, 8);
}

void AddLong(CPropertyList& props, uint16_t id, uint32_t value)
{
    uint8_t bytes[4];
    WriteLE32(bytes, value);
    props.AddValue(id, kPtypLong, bytes, 4);
}

void AddByte(CPropertyList& props, uint16_t id, uint8_t value)
{
    // The boolean is written as a single byte; a later test uses the store's 4-byte form instead.
    props.AddValue(id, kPtypBoolean, &value, 1);
}

void AppendUtf16(std::vector<uint8_t>& bytes, const QString& text)
{
    // Each character is written little-endian, low byte first, and each string ends with a
    // two-byte zero terminator.
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

using Member = std::tuple<QString, QString, QString>;

// A member list as stores keep it: a count, each entry's offset, then the
// entries (a 24-byte header, then name, address type and address in UTF-16).
std::vector<uint8_t> OneOffList(const std::vector<Member>& members)
{
    std::vector<std::vector<uint8_t>> entries;
    for (const auto& [name, type, address] : members) {
        // The 24-byte header stays all zero; only the three strings after it carry data.
        std::vector<uint8_t> entry(24, 0);
        AppendUtf16(entry, name);
        AppendUtf16(entry, type);
        AppendUtf16(entry, address);
        entries.push_back(entry);
    }
    // The header holds the count and then one offset per entry. Offsets are measured from the
    // start of the whole list.
    std::vector<uint8_t> bytes(4 + 4 * entries.size(), 0);
    WriteLE32(bytes.data(), static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // The offset is the list's length before this entry is appended. With two entries, for
        // example, the header is 12 bytes, the first offset is 12 and the second is 12 plus the
        // size of the first entry.
        WriteLE32(bytes.data() + 4 + 4 * i, static_cast<uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), entries[i].begin(), entries[i].end());
    }
    return bytes;
}

void AddMembers(CPropertyList& props, uint16_t id, const std::vector<Member>& members)
{
    const std::vector<uint8_t> bytes = OneOffList(members);
    props.AddValue(id, kPtypMultipleBinary, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

QString MemberLine(const QString& name, const QString& address)
{
    // The line is built exactly as the formatter writes it, including the double space after the
    // first colon.
    return QStringLiteral("CONTACT DL ITEM :  %1 TYPE : SMTP EMAIL ID : %2\r\n").arg(name, address);
}

class TypedItemText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        m_store = std::make_unique<COstStore>(NewWorkFolder());
        // Every test starts in viewer mode.
        SetViewer(true);
    }
    // Each test's work folder is deleted afterwards, whatever the test wrote into it.
    void TearDown() override { DeleteFolderTree(m_store->m_strWorkFolder); }

    COstStore& Store() { return *m_store; }
    void SetViewer(bool viewer) { m_store->SetPreviewMode(viewer ? &m_grid : nullptr); }
    // Maps a LID to a property id, as a store's name-to-id map does.
    void Map(uint32_t lid, uint16_t propId)
    {
        // The entry keeps the id minus 0x8000, and every entry shares one property set. For
        // example, Map(0x8080, 0x8101) stores 0x101.
        m_store->m_namedProps.AddEntry(lid, static_cast<uint16_t>(propId - 0x8000),
                                       QStringLiteral("00062004-0000-0000-c000-000000000046"));
    }
    // Maps each LID to the property id equal to it.
    void MapToThemselves(std::initializer_list<uint16_t> lids)
    {
        for (const uint16_t lid : lids)
            Map(lid, lid);
    }
    QStringList WorkFiles() const
    {
        // Only files count, so a test can assert that nothing was left behind.
        return QDir(m_store->m_strWorkFolder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

private:
    std::unique_ptr<COstStore> m_store;
    CItemGrid m_grid;
};

TEST_F(TypedItemText, ContactFieldsFollowTheirTableAndSkipEmptyValues)
{
    CPropertyList props;
    AddText(props, 0x3001, QStringLiteral("Ann Lee"));  // the display name has no line
    AddText(props, 0x3A08, QStringLiteral("555 1234"));
    // One phone value feeds two labels, so it gives two lines.
    EXPECT_EQ(FormatContactText(Store(), props, 0),
              QStringLiteral("BUSINESS TELEPHONE NUMBER : 555 1234\r\nOFFICE TELEPHONE NUMBER : 555 1234\r\n"));

    CPropertyList none;
    // An empty string writes no line, so the text stays empty.
    AddText(none, 0x3A06, QString());
    EXPECT_TRUE(FormatContactText(Store(), none, 0).isEmpty());
}

TEST_F(TypedItemText, ContactNamedPropertiesResolveByLid)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint16_t>> map;
        std::vector<std::pair<uint16_t, const char*>> values;
        QString expected;
    };
    const Case cases[] = {
        {"0x8080 stands in for an absent 0x80A9", {{0x8080, 0x8101}}, {{0x8101, "Old name"}},
         "EMAIL1 DISPLAY NAME : Old name\r\n"},
        {"0x80A9 wins when both are there", {{0x80A9, 0x8100}, {0x8080, 0x8101}},
         {{0x8100, "New name"}, {0x8101, "Old name"}}, "EMAIL1 DISPLAY NAME : New name\r\n"},
        {"a LID the map lacks is no property, whatever the id equal to it holds", {{0x8530, 0x8087}},
         {{0x8005, "Lee, Ann"}, {0x8087, "Hugh Bellamy"}, {0x8090, "-4411188319741682036"}}, ""},
        {"a mapped LID reads its id, not the LID", {{0x8005, 0x8120}}, {{0x8005, "wrong"}, {0x8120, "Lee, Ann"}},
         "FILE UNDER : Lee, Ann\r\n"},
        {"labels stay as written", {{0x80D2, 0x80D2}}, {{0x80D2, "FAX"}, {0x3A28, "NSW"}},
         "FAX3 ADDRESS TYPE FAX3 ADDRESS : FAX\r\nSTATE OR PROVINCE : NSW\r\n"
         "BUSINESS ADDRESS  STATE OR PROVINCE : NSW\r\n"},
    };
    for (const Case& c : cases) {
        // The map is cleared for each case, so no case sees another case's LIDs.
        Store().m_namedProps.RemoveAll();
        for (const auto& [lid, id] : c.map)
            Map(lid, id);
        CPropertyList props;
        for (const auto& [id, text] : c.values)
            AddText(props, id, QString::fromUtf8(text));
        EXPECT_EQ(FormatContactText(Store(), props, 0), c.expected) << c.name;
    }
}

TEST_F(TypedItemText, DatesAreLocalTextsForTheViewerAndNumbersForSaving)
{
    CPropertyList props;
    AddTime(props, 0x3A41, FileTimeOf(1900, 6, 1));  // not after 1900: no line
    AddTime(props, 0x3A42, FileTimeOf(2018, 3, 6));
    // The viewer writes a local date and time, which is midnight here because of UTC. Saving
    // writes the raw FILETIME number inside ITEM tags.
    EXPECT_EQ(FormatContactText(Store(), props, 0), QStringLiteral("BIRTHDAY : Tue 03/06/2018 00:00 AM\r\n"));
    SetViewer(false);
    EXPECT_EQ(FormatContactText(Store(), props, 0),
              QStringLiteral("<ITEM>BIRTHDAY : 131647680000000000</ITEM>\r\n"));
}

TEST_F(TypedItemText, DistributionListMembersComeFromTheFirstSourceThatHasThem)
{
    const Member ann{"Ann", "SMTP", "ann@x.org"};
    const Member bob{"Bob", "SMTP", "bob@x.org"};
    const Member cat{"Cat", "SMTP", "cat@x.org"};
    struct Case
    {
        const char* name;
        const char* messageClass;
        std::vector<std::pair<uint16_t, std::vector<Member>>> sources;
        QString expected;
    };
    // This mapping holds for all cases. In the second case, the list at the raw id 0x8054 is
    // ignored and the one at its mapped id 0x8140 is read.
    Map(0x8054, 0x8140);
    const Case cases[] = {
        {"0x8083 before the named members", "IPM.DistList", {{0x8140, {cat}}, {0x8083, {ann, bob}}},
         MemberLine("Ann", "ann@x.org") + MemberLine("Bob", "bob@x.org")},
        {"named members through the map", "IPM.DistList", {{0x8054, {ann}}, {0x8140, {cat}}},
         MemberLine("Cat", "cat@x.org")},
        {"plain 0x8105 last of all", "IPM.DistList", {{0x8105, {bob}}}, MemberLine("Bob", "bob@x.org")},
        {"an address met twice keeps its first place", "IPM.DistList", {{0x8100, {ann, bob, ann}}},
         MemberLine("Ann", "ann@x.org") + MemberLine("Bob", "bob@x.org")},
        {"a member without an address is left out", "IPM.DistList", {{0x8100, {{"Dan", "SMTP", ""}, bob}}},
         MemberLine("Bob", "bob@x.org")},
        {"a contact never lists members", "IPM.Contact", {{0x8083, {ann}}}, QString()},
    };
    for (const Case& c : cases) {
        CPropertyList props;
        // The message class decides whether members are read at all; the last case shows that a
        // contact gets none.
        AddText(props, 0x001A, QString::fromUtf8(c.messageClass));
        for (const auto& [id, members] : c.sources)
            AddMembers(props, id, members);
        EXPECT_EQ(FormatContactText(Store(), props, 0), c.expected) << c.name;
    }
    // Member lists are parsed without leaving files in the work folder.
    EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(TypedItemText, BrokenMemberListsGiveNoLine)
{
    std::vector<uint8_t> absurdCount = OneOffList({{"Ann", "SMTP", "ann@x.org"}});
    // The count is far larger than the entries present.
    WriteLE32(absurdCount.data(), 0x7FFFFFFF);
    std::vector<uint8_t> offsetOutside = OneOffList({{"Ann", "SMTP", "ann@x.org"}});
    // The first entry's offset points far past the end of the list.
    WriteLE32(offsetOutside.data() + 4, 0xFFFFFFF0);
    // Cut inside the address type: the entry has no address.
    std::vector<uint8_t> cut = OneOffList({{"Ann", "SMTP", "ann@x.org"}});
    cut.resize(cut.size() - 24);
    for (const auto& bytes : {absurdCount, offsetOutside, cut}) {
        CPropertyList props;
        AddText(props, 0x001A, QStringLiteral("IPM.DistList"));
        props.AddValue(0x8083, kPtypMultipleBinary, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Only the absence of member lines is checked, not the rest of the text.
        EXPECT_FALSE(FormatContactText(Store(), props, 0).contains(QStringLiteral("CONTACT DL ITEM")));
    }
    EXPECT_TRUE(WorkFiles().isEmpty());
}

TEST_F(TypedItemText, TaskLinesAndTheStartDateUnderItsPlainId)
{
    // The start date is found under the plain id 0x8104 even though its mapped id is empty. The
    // due date's LID maps to itself, and the owner is read at 0x8151.
    Map(0x8104, 0x8150);  // the mapped id holds nothing
    Map(0x811F, 0x8151);
    MapToThemselves({0x8105});
    CPropertyList props;
    AddTime(props, 0x8104, FileTimeOf(2018, 3, 6));
    AddTime(props, 0x8105, FileTimeOf(2018, 3, 6));
    AddText(props, 0x8151, QStringLiteral("Mountain Man"));
    EXPECT_EQ(FormatTaskText(Store(), props), QStringLiteral("START DATE : Tue 03/06/2018 00:00 AM\r\n"
                                                            "DUE DATE : Tue 03/06/2018 00:00 AM\r\n"
                                                            "TASK OWNER : Mountain Man\r\n"));
    SetViewer(false);
    EXPECT_EQ(FormatTaskText(Store(), props), QStringLiteral("<ITEM>START DATE : 131647680000000000</ITEM>\r\n"
                                                            "<ITEM>DUE DATE : 131647680000000000</ITEM>\r\n"
                                                            "<ITEM>TASK OWNER : Mountain Man</ITEM>\r\n"));
    CPropertyList empty;
    EXPECT_TRUE(FormatTaskText(Store(), empty).isEmpty());

    // Without the LID in the map the plain id stands for nothing either.
    Store().m_namedProps.RemoveAll();
    // The same properties now give nothing, so the plain start id is read only while its LID is in
    // the map.
    EXPECT_TRUE(FormatTaskText(Store(), props).isEmpty());
}

TEST_F(TypedItemText, JournalLinesReadLidsThroughTheMapAndTagsAsTheyAre)
{
    // The start, end and type description LIDs map to themselves. Company, categories and contact
    // name are read at fixed ids, with no map.
    MapToThemselves({0x8706, 0x8708, 0x8712});
    CPropertyList props;
    AddTime(props, 0x8706, FileTimeOf(1900, 12, 31, 23, 0));  // too early: no line
    AddTime(props, 0x8708, FileTimeOf(2018, 3, 6, 21, 9));
    AddText(props, 0x8712, QStringLiteral("Phone call"));
    AddText(props, 0x3A16, QStringLiteral("Acme"));
    AddText(props, 0x2328, QStringLiteral("Work"));
    AddText(props, 0x3303, QStringLiteral("Ed"));
    EXPECT_EQ(FormatJournalText(Store(), props),
              QStringLiteral("END TIME : Tue 03/06/2018 21:09 PM\r\nTYPE DESCRIPTION : Phone call\r\n"
                             "COMPANY : Acme\r\nCATAGORIES : Work\r\nContact Name : Ed\r\n"));
}

TEST_F(TypedItemText, AppointmentViewerLinesOnly)
{
    // The viewer writes only the start, location and password lines. Show-as, label and the 0x8200
    // flag add nothing in this mode.
    MapToThemselves({0x820D, 0x8208, 0x8249, 0x8205, 0x8214, 0x8200});
    CPropertyList props;
    AddTime(props, 0x820D, FileTimeOf(2004, 8, 19, 18, 30));
    AddText(props, 0x8208, QStringLiteral("Room 1"));
    AddText(props, 0x8249, QStringLiteral("secret"));
    AddLong(props, 0x8205, 2);
    AddLong(props, 0x8214, 5);
    AddByte(props, 0x8200, 1);
    EXPECT_EQ(FormatAppointmentText(Store(), props),
              QStringLiteral("START TIME : Thu 08/19/2004 18:30 PM\r\nLocation : Room 1\r\n"
                             "Conference Server Password : secret\r\n"));
    // The store also keeps the start as the raw FILETIME, apart from the text.
    EXPECT_EQ(Store().m_apptStartTime, FileTimeOf(2004, 8, 19, 18, 30));
}

TEST_F(TypedItemText, AppointmentSavingLinesNumbersFlagsAndWords)
{
    SetViewer(false);
    MapToThemselves({0x8205, 0x8214, 0x8200, 0x820A, 0x8206});
    struct Case
    {
        const char* name;
        uint32_t busy;
        uint32_t color;
        QString tail;
    };
    // Saving writes Show As and LABEL as numbers, then the set flags, then a word line for each
    // value that has a word. Busy 4 and colour 11 have none, so they get no word lines.
    const Case cases[] = {
        {"busy 2, colour 5", 2, 5,
         "<ITEM>Show As : 2</ITEM>\r\n<ITEM>LABEL : 5</ITEM>\r\n<ITEM>Exceptional Body : 1</ITEM>\r\n"
         "Show As: Busy\r\nLABEL: Must Attend\r\n"},
        {"values without a word", 4, 11,
         "<ITEM>Show As : 4</ITEM>\r\n<ITEM>LABEL : 11</ITEM>\r\n<ITEM>Exceptional Body : 1</ITEM>\r\n"},
        {"colour 1 keeps its spelling", 1, 1,
         "<ITEM>Show As : 1</ITEM>\r\n<ITEM>LABEL : 1</ITEM>\r\n<ITEM>Exceptional Body : 1</ITEM>\r\n"
         "Show As: Tentative\r\nLABEL: Importent\r\n"},
    };
    for (const Case& c : cases) {
        CPropertyList props;
        AddLong(props, 0x8205, c.busy);
        AddLong(props, 0x8214, c.color);
        AddLong(props, 0x8200, 1);  // a 4-byte long is no flag
        AddByte(props, 0x820A, 0);  // a cleared flag writes nothing
        AddByte(props, 0x8206, 1);
        EXPECT_EQ(FormatAppointmentText(Store(), props), c.tail) << c.name;
    }
    CPropertyList bare;
    // Absent show-as and label values are written as 0, which map to Free and None. With no start
    // property, the kept start stays 0.
    EXPECT_EQ(FormatAppointmentText(Store(), bare),
              QStringLiteral("<ITEM>Show As : 0</ITEM>\r\n<ITEM>LABEL : 0</ITEM>\r\nShow As: Free\r\nLABEL: None\r\n"));
    EXPECT_EQ(Store().m_apptStartTime, 0u);
}

TEST_F(TypedItemText, AppointmentFlagInTheStoresFourByteRecordCounts)
{
    // Booleans come from the store in 4-byte records; a set one must show.
    SetViewer(false);
    MapToThemselves({0x8206, 0x8200});
    CPropertyList props;
    const uint8_t set[4] = {1, 0, 0, 0};
    const uint8_t cleared[4] = {0, 0, 0, 0};
    // A 4-byte boolean whose first byte is 1 counts as set. The all-zero one writes no line.
    props.AddValue(0x8206, kPtypBoolean, set, 4);
    props.AddValue(0x8200, kPtypBoolean, cleared, 4);
    const QString text = FormatAppointmentText(Store(), props);
    EXPECT_TRUE(text.contains(QStringLiteral("<ITEM>Exceptional Body : 1</ITEM>\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Send As ICAL Boolean"))) << text.toStdString();
}

TEST_F(TypedItemText, AppointmentStartOfFourBytesIsKeptButNotShown)
{
    MapToThemselves({0x820D});
    CPropertyList props;
    // A start of four bytes gives no START TIME line, but its value is still kept as the start.
    AddLong(props, 0x820D, 0x12345678);
    EXPECT_TRUE(FormatAppointmentText(Store(), props).isEmpty());
    EXPECT_EQ(Store().m_apptStartTime, 0x12345678u);
}

TEST(ItemInfoText, SevenLinesThenTheTypedText)
{
    CItemInfo info;
    info.m_strSubject = QStringLiteral("x");
    info.m_strItemText = QStringLiteral("y");
    // Reset clears subject and item text and restores the defaults. That gives seven fixed lines,
    // and an empty typed text adds nothing.
    info.Reset();
    EXPECT_EQ(info.FormatInfoText(), QStringLiteral("EMAIL\r\nNO\r\n0\r\nIPM.Note<SUBJECT>\r\n0\r\n0\r\n0\r\n"));

    info.m_strType = QStringLiteral("CONTACT");
    info.m_strRtfBodyFile = QStringLiteral("/w/{A}.rtf");
    info.m_deliveryTime = 131647680000000000ULL;
    info.m_strMessageClass = QStringLiteral("IPM.Contact");
    // Each CR and LF becomes a space, so "two\r\nlines\n" turns into "two  lines ". FormatInfoText
    // writes that back into m_strSubject.
    info.m_strSubject = QStringLiteral("two\r\nlines\n");
    // The flags are printed as a signed 32-bit value, so 0x80000001 appears as -2147483647.
    info.m_nMessageFlags = 0x80000001u;
    info.m_nIconIndex = 512;
    info.m_nImportance = 2;
    info.m_strItemText = QStringLiteral("<ITEM>FILE UNDER : Lee, Ann</ITEM>\r\n");
    EXPECT_EQ(info.FormatInfoText(),
              QStringLiteral("CONTACT\r\n/w/{A}.rtf\r\n131647680000000000\r\nIPM.Contact<SUBJECT>two  lines \r\n"
                             "-2147483647\r\n512\r\n2\r\n<ITEM>FILE UNDER : Lee, Ann</ITEM>\r\n"));
    EXPECT_EQ(info.m_strSubject, QStringLiteral("two  lines "));
}

// Lists without member properties keep their members in subnodes; each
// subnode is read through a work file that is gone once the card is made.
TEST(DistListSubnodes, MembersComeFromEachSubnodeUntilOneReadsEmpty)
{
    const Member ann{"Ann", "SMTP", "ann@x.org"};
    const Member bob{"Bob", "SMTP", "bob@x.org"};
    const Member cat{"Cat", "SMTP", "cat@x.org"};
    using Subnodes = std::vector<std::vector<uint8_t>>;
    struct Case
    {
        const char* name;
        Subnodes subnodes;
        QString members;
    };
    const Case cases[] = {
        {"one subnode", {OneOffList({ann, bob})}, MemberLine("Ann", "ann@x.org") + MemberLine("Bob", "bob@x.org")},
        {"two subnodes, in order", {OneOffList({ann}), OneOffList({bob, cat})},
         MemberLine("Ann", "ann@x.org") + MemberLine("Bob", "bob@x.org") + MemberLine("Cat", "cat@x.org")},
        {"an empty second subnode ends the walk", {OneOffList({ann}), {}, OneOffList({cat})},
         MemberLine("Ann", "ann@x.org")},
        {"a subnode that is no list gives no member", {{1, 2, 3}}, QString()},
    };
    // The same cases are checked in each of the three store layouts.
    const std::pair<const char*, StoreLayout> layouts[] = {
        {"ANSI", StoreLayout::Ansi}, {"Unicode", StoreLayout::Unicode}, {"Unicode-4K", StoreLayout::Unicode4K}};
    for (const auto& [layoutName, layout] : layouts) {
        CStoreBuilderOptions options;
        options.layout = layout;
        CStoreBuilder builder(options);
        const bool ansi = builder.IsAnsi();
        builder.AddNode(kRootFolderNid, kRootFolderNid, FolderContent(QString(), 0, ansi));
        builder.AddNode(kNameToIdMapNid, 0, NameToIdMapListing({0x8053}));
        builder.AddNode(kTestFolderNid, kRootFolderNid,
                        FolderContent(QStringLiteral("Contacts"), static_cast<uint32_t>(std::size(cases)), ansi));
        for (size_t i = 0; i < std::size(cases); ++i) {
            CTestMessage list;
            list.messageClass = QStringLiteral("IPM.DistList");
            list.subject = QString::fromLatin1(cases[i].name);
            CNodeContent node = MessageNodeContent(list, ansi);
            node.SetString(0x8053, list.subject, ansi);  // the list's name, at the id the map gives it
            for (size_t k = 0; k < cases[i].subnodes.size(); ++k)
                node.AddDataSubnode(static_cast<uint32_t>(0x1000 + (k << 5) + 0x1F), cases[i].subnodes[k]);
            builder.AddNode(MessageNid(static_cast<uint32_t>(i)), kTestFolderNid, node);
        }
        OpenedStore opened = OpenImage(builder.Build());
        ASSERT_TRUE(opened.store) << layoutName;
        CListingHarness listing(std::move(opened.store));
        listing.Store().SetPreviewMode(&listing.grid);
        listing.List(listing.AddFolder(kTestFolderNid, QStringLiteral("Contacts")), 11);
        // Every case gets a card, including one whose subnodes give no member.
        ASSERT_EQ(listing.cards.GetCardCount(), int(std::size(cases))) << layoutName;
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(listing.cards.GetCardText(i / 3, int(i % 3)),
                      QStringLiteral("DISTRIBUTION LIST : %1\r\n").arg(QString::fromLatin1(cases[i].name))
                          + cases[i].members)
                << layoutName << ": " << cases[i].name;
        // Each subnode's work file is gone once the cards are made.
        EXPECT_TRUE(QDir(listing.Store().m_strWorkFolder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
            << layoutName;
        // This test has no fixture, so each layout's work folder is removed here.
        DeleteFolderTree(listing.Store().m_strWorkFolder);
    }
}

} // namespace
