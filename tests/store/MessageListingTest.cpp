// Folder listing: the rows, cards and appointments a folder's messages give,
// and the small services the listing uses.
#include "ListingTestSupport.h"

#include "store/ItemKind.h"
#include "store/MessageSummary.h"
#include "store/ListingDates.h"
#include "platform/LittleEndian.h"

#include <gtest/gtest.h>

namespace {

// Each class maps to one kind number. The match ignores case ("ipm.contact" gives 11). A class
// with the right prefix can still give 0: "IPM.Note.Meeting" and "REPORT.IPM.Note.NDR" are mail,
// while "IPM.Schedule.Meeting.Request" counts as an appointment (10). Empty and unknown classes
// also give 0.
TEST(ItemKind, FromMessageClass)
{
    const struct {
        const char* cls;
        int kind;
    } cases[] = {
        {"IPM.Note", 0}, {"REPORT.IPM.Note.NDR", 0}, {"ipm.contact", 11}, {"IPM.DistList", 13},
        {"IPM.Schedule.Meeting.Request", 10}, {"IPM.Appointment", 10}, {"IPM.TaskRequest", 9},
        {"IPM.StickyNote", 12}, {"IPM.Activity", 8}, {"IPM.Note.Meeting", 0}, {"", 0}, {"IPM.Post", 0},
        {"Something", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemKindFromMessageClass(QString::fromLatin1(c.cls)), c.kind) << c.cls;
}

// The text has the form "Ddd MM/DD/YYYY HH:MM AM/PM". The hour is read as written, on a 24-hour
// clock, so "14:33 PM" gives 14 and "09:05 AM" gives 9.
TEST(ListingDates, ParseTimeText)
{
    const struct {
        const char* text;
        int y, mo, d, h, mi;
    } cases[] = {
        {"Wed 12/02/2009 14:33 PM", 2009, 12, 2, 14, 33},
        {"Thu 01/07/2010 09:05 AM", 2010, 1, 7, 9, 5},
    };
    // The status is asserted before the date is compared, so an invalid parse reports its input
    // instead of a meaningless date mismatch.
    for (const auto& c : cases) {
        const COleDateTime date = ParseTimeText(QString::fromLatin1(c.text));
        ASSERT_EQ(date.GetStatus(), COleDateTime::valid) << c.text;
        EXPECT_EQ(date, COleDateTime(c.y, c.mo, c.d, c.h, c.mi, 0)) << c.text;
    }
    // An empty text, a zero month and dashes in place of slashes must each give an invalid date
    // rather than a guessed one.
    for (const char* bad : {"", "Wed 00/02/2009 14:33 PM", "Wed 12-02-2009 14:33 PM"})
        EXPECT_EQ(ParseTimeText(QString::fromLatin1(bad)).GetStatus(), COleDateTime::invalid) << bad;
}

// The counter stays within 24 bits. 0xFFFFFF still reads back unchanged, but one past it reads as
// 30, not 0. Each advance adds 7000, so 30 becomes 7030.
TEST(ListingDates, AppointmentColorWrapsPastTwentyFourBits)
{
    SetAppointmentColorCounter(0xFFFFFF);
    EXPECT_EQ(GetAppointmentColor(), 0xFFFFFFu);
    SetAppointmentColorCounter(0x1000000);
    EXPECT_EQ(GetAppointmentColor(), 30u);
    AdvanceAppointmentColor();
    EXPECT_EQ(GetAppointmentColor(), 7030u);
    // The counter is shared state across tests, so it is put back to a known small value for later
    // listings.
    SetAppointmentColorCounter(10);
}

// PinTimeZone must run first. The July UTC time 18:33:59 reads as 14:33, four hours behind, with
// the seconds dropped.
TEST(ListingDates, TimeTextIsLocalAndReadsBack)
{
    PinTimeZone();
    CPropertyList props;
    const uint64_t summer = FileTimeOfUtc(2009, 7, 1, 18, 33, 59);
    uint8_t bytes[8];
    // The FILETIME is stored as eight little-endian bytes, the layout the property list reads.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(summer >> (8 * i));
    props.AddValue(0x0E06, 0x0040, bytes, 8);
    // The same property type, but given only four bytes: too short to be a time.
    props.AddValue(0x0E08, 0x0040, bytes, 4);
    EXPECT_EQ(props.GetTimeText(0x0E06, false), QStringLiteral("Wed 07/01/2009 14:33 PM"));
    // With the raw flag set, the text is the FILETIME count itself rather than a formatted date.
    EXPECT_EQ(props.GetTimeText(0x0E06, true), QString::number(static_cast<qlonglong>(summer)));
    // A four-byte time value gives no time text, yet GetLong reads those four bytes as a
    // little-endian 32-bit number.
    EXPECT_TRUE(props.GetTimeText(0x0E08, false).isEmpty());
    EXPECT_EQ(props.GetLong(0x0E08), ReadLE32(bytes));
    // An id with bit 16 set reads the same value as the plain 16-bit id.
    EXPECT_EQ(props.GetLong(0x10E08), props.GetLong(0x0E08));
    // An eight-byte value does not read as a long; the result is 0.
    EXPECT_EQ(props.GetLong(0x0E06), 0u);
}

} // namespace

namespace {

// One row expectation. The three image fields use -1 for no image, and unreadBack says whether the
// row's cells get the unread background.
struct RowCase
{
    const char* what;
    CTestMessage message;
    const char* from;
    const char* subject;
    int icon;
    int importance;
    int attachment;
    bool unreadBack;
};

// Flags 0 and 0x10 list as unread and flag 1 as read; 0x10 also shows the attachment image.
// Importance 1 (normal) shows no importance image. The December delivery at 19:33 UTC shows as
// 14:33 in the pinned zone, five hours behind.
CTestMessage Mail(const QString& name, const QString& address, uint32_t flags)
{
    CTestMessage message;
    message.senderName = name;
    message.senderAddress = address;
    message.subject = QStringLiteral("Hello");
    message.flags = flags;
    message.importance = 1;
    message.deliveryTime = FileTimeOfUtc(2009, 12, 2, 19, 33, 0);
    return message;
}

std::vector<RowCase> RowCases()
{
    const QString x500 = QStringLiteral("/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN");
    std::vector<RowCase> cases;
    // The name and address are joined with no space between them.
    cases.push_back({"name and address", Mail("Ann", "ann@example.com", 1), "Ann<ann@example.com>", "Hello", 1, -1, -1, false});
    CTestMessage headers = Mail("Ann", x500, 1);
    // Only the first From field of the header part counts, and its folded continuation line is
    // joined back on. The "From: no" after the blank line is body text and is ignored.
    headers.transportHeaders = QStringLiteral("Received: x\r\nFrom: \"Ann Lee\"\r\n <ann@example.com>\r\nTo: b\r\n\r\nFrom: no");
    cases.push_back({"X.500 sender from the headers, quotes dropped", headers, "Ann Lee <ann@example.com>", "Hello", 1, -1, -1, false});
    CTestMessage smtp = headers;
    smtp.smtpSender = QStringLiteral("ann.lee@example.com");
    // An SMTP sender text takes precedence over the From field of the headers.
    cases.push_back({"SMTP text wins", smtp, "ann.lee@example.com", "Hello", 1, -1, -1, false});
    CTestMessage leadingAt = Mail("Ann", x500, 1);
    leadingAt.smtpSender = QStringLiteral("@example.com");
    // This sender's address is X.500 and the SMTP text starts with "@", so neither is shown; the
    // display name is used instead.
    cases.push_back({"SMTP text starting with @ is not used; a slash left gives the name", leadingAt, "Ann", "Hello", 1, -1, -1, false});
    CTestMessage prefix = Mail("Bo", QString(), 0x10);
    prefix.subjectPrefix = QStringLiteral("RE: ");
    prefix.importance = 2;
    // Flags 0x10 give unread and attachment image 5. Importance 2 gives image 2, and the icon is
    // 0.
    cases.push_back({"prefix, unread, attachment, high importance", prefix, "Bo", "RE: Hello", 0, 2, 5, true});
    CTestMessage replied = Mail("Cy", QString(), 0);
    // Icon index 0x105 shows icon 6, 0x106 shows 7, and 0x107 also shows 6.
    replied.iconIndex = 0x105;
    replied.importance = 0;
    cases.push_back({"unread replied mail, low importance", replied, "Cy", "Hello", 6, 3, -1, true});
    CTestMessage forwarded = Mail("Cy", QString(), 1);
    forwarded.iconIndex = 0x106;
    forwarded.importance = 1;
    cases.push_back({"forwarded mail, normal importance", forwarded, "Cy", "Hello", 7, -1, -1, false});
    CTestMessage maskReplied = Mail("Cy", QString(), 1);
    maskReplied.iconIndex = 0x107;
    cases.push_back({"icon index 0x107 passes the replied mask", maskReplied, "Cy", "Hello", 6, -1, -1, false});
    CTestMessage task = Mail("Di", QString(), 0);
    task.messageClass = QStringLiteral("IPM.Task");
    task.iconIndex = 0x105;
    // The same 0x105 that gives a mail the replied icon 6 gives a task icon 9.
    cases.push_back({"unread task shows its kind", task, "Di", "Hello", 9, -1, -1, true});
    CTestMessage empty;
    empty.flags = 1;
    // Without an importance property the value reads as 0, low.
    cases.push_back({"a live message with nothing to show is still listed", empty, "", "", 1, 3, -1, false});
    return cases;
}

// Every test here checks date texts, so the time zone is pinned before each one.
class FolderListing : public testing::Test
{
protected:
    void SetUp() override { PinTimeZone(); }
};

TEST_F(FolderListing, RowsShowSenderSubjectDateIconsAndColours)
{
    const std::vector<RowCase> cases = RowCases();
    std::vector<CTestMessage> messages;
    for (const RowCase& c : cases)
        messages.push_back(c.message);
    // Rows are expected in the order the messages were added.
    CListingStore listing = BuildListingStore(messages);
    listing.harness->List(listing.folder);
    const CItemGrid& grid = listing.harness->grid;
    ASSERT_EQ(grid.GetRowCount(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const CItemGridRow& row = *grid.GetRow(i);
        EXPECT_EQ(row.GetText(kListFrom), QString::fromUtf8(cases[i].from));
        EXPECT_EQ(row.GetText(kListSubject), QString::fromUtf8(cases[i].subject));
        // Only the message without a delivery time has an empty date cell.
        const bool dated = cases[i].message.deliveryTime != 0;
        EXPECT_EQ(row.GetText(kListDateTime), dated ? QStringLiteral("Wed 12/02/2009 14:33 PM") : QString());
        EXPECT_EQ(row.GetImage(kListIcon), cases[i].icon);
        EXPECT_EQ(row.GetImage(kListImportance), cases[i].importance);
        EXPECT_EQ(row.GetImage(kListAttachment), cases[i].attachment);
        EXPECT_EQ(row.GetText(kListStatus), QStringLiteral("Existing"));
        EXPECT_EQ(row.GetText(kListFolder), QStringLiteral("Inbox"));
        EXPECT_EQ(row.GetCell(kListFrom)->textColor, RGB(0, 0, 0));
        EXPECT_EQ(row.GetCell(kListStatus)->textColor, RGB(34, 177, 76));
        const COLORREF back = cases[i].unreadBack ? RGB(245, 245, 245) : kDefaultColor;
        // The unread background covers every column from the icon through the date. The status
        // cell keeps the default colour whatever the read state.
        for (size_t col = kListIcon; col <= kListDateTime; ++col)
            EXPECT_EQ(row.GetCell(col)->backColor, back) << col;
        EXPECT_EQ(row.GetCell(kListStatus)->backColor, kDefaultColor);
    }
}

// The hidden cells lead back to the listed message, and a folder click
// empties what the previous folder left.
TEST_F(FolderListing, HiddenCellsNameTheListedMessage)
{
    std::vector<CTestMessage> messages(3, Mail("Ann", QString(), 1));
    for (size_t i = 0; i < messages.size(); ++i)
        messages[i].subject = QStringLiteral("Subject %1").arg(i);
    CListingStore listing = BuildListingStore(messages);
    CListingHarness& h = *listing.harness;
    // Listing twice must replace the rows rather than append to them; the count below stays 3.
    h.List(listing.folder);
    h.List(listing.folder);
    ASSERT_EQ(h.grid.GetRowCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const CItemGridRow& row = *h.grid.GetRow(i);
        // The hidden NID, data BID and subnode BID payloads are enough to reopen the message.
        const CItemRowRef ref{row.GetPayload(kListNid), row.GetPayload(kListBidData), row.GetPayload(kListBidSub)};
        EXPECT_EQ(ref.nid, MessageNid(static_cast<uint32_t>(i)));
        CSubnodeList subnodes;
        // The subnode list has to be loaded before the node's properties, because
        // ReadNodeProperties takes it as input.
        h.Store().LoadSubnodeList(ref.bidSub, subnodes);
        CPropertyList props;
        CHeapBlockMap blockMap;
        h.Store().ReadNodeProperties(ref.bidData, props, subnodes, blockMap);
        // The subject read back through the payloads (property 0x0037) must match the subject the
        // row shows.
        EXPECT_EQ(props.GetString(0x0037, true), row.GetText(kListSubject));
        // The NID column carries only a payload and has no visible text.
        EXPECT_TRUE(row.GetText(kListNid).isEmpty());
    }
}

TEST_F(FolderListing, UnknownFolderListsNothingAfterEmptyingTheGrid)
{
    CListingStore listing = BuildListingStore({Mail("Ann", QString(), 1)});
    CListingHarness& h = *listing.harness;
    h.List(listing.folder);
    ASSERT_EQ(h.grid.GetRowCount(), 1u);
    // This tree item was never added through AddFolder, so the store has no NID for it.
    const HTREEITEM stranger = h.tree.InsertItem(QStringLiteral("Other"), 10, 10);
    h.List(stranger);
    // The grid is emptied even though the unknown folder lists nothing.
    EXPECT_EQ(h.grid.GetRowCount(), 0u);
}

TEST_F(FolderListing, ContactFolderGivesCardsInRowsOfThree)
{
    std::vector<CTestMessage> messages;
    for (int i = 0; i < 7; ++i) {
        CTestMessage contact;
        contact.messageClass = QStringLiteral("IPM.Contact");
        contact.givenName = QStringLiteral("Given%1").arg(i);
        messages.push_back(contact);
    }
    CListingStore listing = BuildListingStore(messages);
    CListingHarness& h = *listing.harness;
    // Folder kind 11 sends contacts to the cards and leaves the grid empty.
    h.List(listing.folder, 11);
    EXPECT_EQ(h.grid.GetRowCount(), 0u);
    EXPECT_EQ(h.cards.GetCardCount(), 7);
    // Seven cards fill rows of three as 3, 3 and 1. The last row's only card, (2,0), holds the
    // seventh contact, Given6.
    EXPECT_EQ(h.cards.GetRowCount(), 3u);
    EXPECT_TRUE(h.cards.GetCardText(2, 0).contains(QStringLiteral("GIVEN NAME : Given6")));
    // Listing again replaces the cards, so the count stays 7 instead of growing to 14.
    h.List(listing.folder, 11);
    EXPECT_EQ(h.cards.GetCardCount(), 7);
}

TEST_F(FolderListing, AppointmentsGoToThePlannerWithStepColours)
{
    CTestMessage first = Mail("Ann", QString(), 1);
    first.messageClass = QStringLiteral("IPM.Appointment");
    first.subjectPrefix = QStringLiteral("FW: ");
    first.appointmentStart = FileTimeOfUtc(2010, 1, 7, 14, 5, 0);
    first.appointmentEnd = FileTimeOfUtc(2010, 1, 7, 15, 0, 0);
    CTestMessage second = first;
    second.appointmentStart.reset();
    second.appointmentEnd.reset();
    CListingStore listing = BuildListingStore({first, second, Mail("Bo", QString(), 1)});
    CListingHarness& h = *listing.harness;
    // Colours are taken from the shared counter: the first appointment gets 10 and the next gets
    // 7010.
    SetAppointmentColorCounter(10);
    h.List(listing.folder, 1);
    EXPECT_EQ(h.grid.GetRowCount(), 3u);
    // All three messages get rows, but only the two appointments reach the planner. The second has
    // no times and is still placed.
    ASSERT_EQ(h.planner.GetAppointmentCount(), 2u);
    const CAppointment& a = *h.planner.GetAppointment(0);
    // 14:05 UTC in January shows as 09:05 in the pinned zone, five hours behind.
    EXPECT_EQ(a.start, COleDateTime(2010, 1, 7, 9, 5, 0));
    EXPECT_EQ(a.end, COleDateTime(2010, 1, 7, 10, 0, 0));
    // The description is the subject without its "FW: " prefix.
    EXPECT_EQ(a.description, QStringLiteral("Hello"));
    EXPECT_EQ(a.backColor, 10u);
    EXPECT_FALSE(a.allDay);
    EXPECT_EQ(h.planner.GetAppointment(1)->backColor, 7010u);
    EXPECT_EQ(h.grid.GetRow(0)->GetImage(kListIcon), 10);
}

// Times at the ids of the appointment LIDs count for nothing when the
// store's map does not list those LIDs: the appointment is placed as one
// without times.
TEST_F(FolderListing, AppointmentTimesOfLidsTheMapLacksAreNone)
{
    CTestMessage timed = Mail("Ann", QString(), 1);
    timed.messageClass = QStringLiteral("IPM.Appointment");
    timed.appointmentStart = FileTimeOfUtc(2010, 1, 7, 14, 5, 0);
    timed.appointmentEnd = FileTimeOfUtc(2010, 1, 7, 15, 0, 0);
    CTestMessage untimed = timed;
    untimed.appointmentStart.reset();
    untimed.appointmentEnd.reset();
    CListingStore listing = BuildListingStore({timed, untimed});
    CListingHarness& h = *listing.harness;
    // Emptying the named-property map leaves the appointment LIDs unresolved, so the timed message
    // is placed the same way as the untimed one.
    h.Store().m_namedProps.RemoveAll();
    h.List(listing.folder, 1);
    ASSERT_EQ(h.planner.GetAppointmentCount(), 2u);
    EXPECT_EQ(h.planner.GetAppointment(0)->start, h.planner.GetAppointment(1)->start);
    EXPECT_EQ(h.planner.GetAppointment(0)->end, h.planner.GetAppointment(1)->end);
}

// The grid is told of new rows as they come in, at the first row and then
// every 30th: the list shows a long folder filling without a repaint per row.
// The rest is shown when the listing ends.
TEST_F(FolderListing, GridIsRedrawnAtEveryThirtiethRowAndAtTheEnd)
{
    std::vector<CTestMessage> messages;
    for (int i = 0; i < 75; ++i)
        messages.push_back(Mail(QStringLiteral("Sender %1").arg(i), QString(), 1));
    CListingStore listing = BuildListingStore(messages);
    CListingHarness& h = *listing.harness;
    std::vector<int> shownRows;
    // Each rowsInserted report records last + 1, the grid's row count once those rows are shown.
    QObject::connect(&h.grid, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int last) { shownRows.push_back(last + 1); });
    h.List(listing.folder);
    // With 75 rows the reports come at 1, 31 and 61, and then 75 when the listing ends.
    EXPECT_EQ(shownRows, (std::vector<int>{1, 31, 61, 75}));
    EXPECT_EQ(h.grid.rowCount(), 75);
}

} // namespace

namespace {

// ParseMimeText returns the decoded value of the first From field in the header part.
TEST(TransportHeaders, FromFieldUnfoldedAndDecoded)
{
    const struct {
        const char* headers;
        const char* from;
    } cases[] = {
        {"From: Ann <ann@example.com>\r\nTo: b\r\n", "Ann <ann@example.com>"},
        {"from:\r\n\t=?UTF-8?B?SsO2cm4=?= =?ISO-8859-1?Q?_K=F6ttmann?= <jk@example.com>\r\n", "Jörn Köttmann <jk@example.com>"},
        {"Subject: x\r\n\r\nFrom: body text\r\n", ""},
        {"", ""},
    };
    // Each header text is printed on failure so the failing case is visible.
    for (const auto& c : cases)
        EXPECT_EQ(ParseMimeText(QString::fromLatin1(c.headers)), QString::fromUtf8(c.from)) << c.headers;
}

} // namespace
