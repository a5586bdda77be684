// Find runs and analysis report counts over a folder of known messages.
#include "ListingTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every message gets importance 1, so only the given fields differ between them.
CTestMessage Message(const char* name, const char* address, const char* to, const char* subject, uint64_t time,
                     uint32_t flags)
{
    CTestMessage message;
    message.senderName = QString::fromUtf8(name);
    message.senderAddress = QString::fromUtf8(address);
    message.displayTo = QString::fromUtf8(to);
    message.subject = QString::fromUtf8(subject);
    message.deliveryTime = time;
    message.flags = flags;
    message.importance = 1;
    return message;
}

// Local (pinned, EST in winter) times 09:00 on 4, 5 and 6 January 2010.
uint64_t Jan(int day) { return FileTimeOfUtc(2010, 1, day, 14, 0, 0); }

// Five messages that together cover each find criterion; the tests below treat the 0x10 flag bit
// as having attachments and a clear 0x01 bit as unread. The message from Dee has no delivery time
// and no recipients.
std::vector<CTestMessage> KnownMessages()
{
    std::vector<CTestMessage> m;
    m.push_back(Message("Ann Lee", "ann@alpha.com", "Bo; Cy", "Budget plan", Jan(4), 0x01));
    m.push_back(Message("Bo", "bo@beta.com", "Ann Lee", "Re: budget", Jan(5), 0x10));
    m.push_back(Message("Cy", "cy@gamma.com", "Bo;;Dee", "Lunch", Jan(6), 0x11));
    m.push_back(Message("Dee", "dee@alpha.com", "", "Notes", 0, 0x01));
    CTestMessage replied = Message("Ann Lee", "ann@alpha.com", "Cy", "Budget final", Jan(6), 0x00);
    // Unread by its flags, but this icon index marks it as replied, which keeps it out of the
    // unread count.
    replied.iconIndex = 0x105;
    m.push_back(replied);
    return m;
}

class MessageSearch : public testing::Test
{
protected:
    void SetUp() override
    {
        PinTimeZone();
        listing = BuildListingStore(KnownMessages());
    }
    // Clears the result grid and both counters first, because a find run adds to what is already
    // there; it then checks that the found count agrees with the rows.
    QStringList FindSubjects(CFindCriteria& criteria)
    {
        CListingHarness& h = *listing.harness;
        h.findGrid.RemoveAll();
        h.Store().m_nFound = 0;
        h.Store().m_nUnread = 0;
        h.Find(listing.folder, criteria);
        QStringList subjects;
        for (size_t i = 0; i < h.findGrid.GetRowCount(); ++i)
            subjects << h.findGrid.GetRow(i)->GetText(kFindSubject);
        EXPECT_EQ(h.Store().m_nFound, static_cast<int32_t>(subjects.size()));
        return subjects;
    }
    CListingStore listing;
};

TEST_F(MessageSearch, EachCriterionAloneAndTogether)
{
    struct Case
    {
        const char* what;
        std::function<void(CFindCriteria&)> set;
        QStringList expected;
    };
    const QString a = "Budget plan", b = "Re: budget", c = "Lunch", d = "Notes", e = "Budget final";
    // From matches either the name or the address and ignores case; To matches a name inside a
    // semicolon list. Before and after are strict: "Re: budget", delivered exactly at 09:00 on 5
    // January, passes neither, and the undated "Notes" never passes a date test.
    const std::vector<Case> cases = {
        {"nothing set", [](CFindCriteria&) {}, {a, b, c, d, e}},
        {"From in the name", [](CFindCriteria& f) { f.m_strFrom = "ANN"; }, {a, e}},
        {"From only in the address", [](CFindCriteria& f) { f.m_strFrom = "ALPHA.COM"; }, {a, d, e}},
        {"To", [](CFindCriteria& f) { f.m_strTo = "BO"; }, {a, c}},
        {"Subject", [](CFindCriteria& f) { f.m_strSubject = "BUDGET"; }, {a, b, e}},
        {"attachments", [](CFindCriteria& f) { f.m_bHasAttachments = 1; }, {b, c}},
        {"before is strict and needs a date",
         [](CFindCriteria& f) { f.m_bUseBefore = 1; f.m_dtBefore = COleDateTime(2010, 1, 5, 9, 0, 0); }, {a}},
        {"after is strict and needs a date",
         [](CFindCriteria& f) { f.m_bUseAfter = 1; f.m_dtAfter = COleDateTime(2010, 1, 5, 9, 0, 0); }, {c, e}},
        {"together",
         [](CFindCriteria& f) {
             // All four criteria must hold: only "Budget plan" has the subject, the sender and a
             // date between 1 and 5 January.
             f.m_strSubject = "BUDGET";
             f.m_strFrom = "ANN";
             f.m_bUseAfter = 1;
             f.m_dtAfter = COleDateTime(2010, 1, 1, 0, 0, 0);
             f.m_bUseBefore = 1;
             f.m_dtBefore = COleDateTime(2010, 1, 5, 0, 0, 0);
         },
         {a}},
    };
    for (const Case& test : cases) {
        CFindCriteria criteria;
        test.set(criteria);
        EXPECT_EQ(FindSubjects(criteria), test.expected) << test.what;
    }
}

TEST_F(MessageSearch, ResultRowsAndUnreadCount)
{
    CFindCriteria criteria;
    criteria.m_strFrom = "ANN";
    const QStringList subjects = FindSubjects(criteria);
    ASSERT_EQ(subjects.size(), 2);
    const COstStore& store = listing.harness->Store();
    // The replied mail is unread but shows its replied icon and is not counted.
    EXPECT_EQ(store.m_nUnread, 0);
    // Row 1 is "Budget final", Ann's second message in folder order.
    const CItemGridRow& row = *listing.harness->findGrid.GetRow(1);
    EXPECT_EQ(row.GetImage(kFindIcon), 6);
    EXPECT_EQ(row.GetText(kFindFrom), QStringLiteral("Ann Lee<ann@alpha.com>"));
    // 14:00 UTC on 6 January shows as 09:00 in the pinned zone.
    EXPECT_EQ(row.GetText(kFindReceived), QStringLiteral("Wed 01/06/2010 09:00 AM"));
    EXPECT_EQ(row.GetText(kFindFolder), QStringLiteral("Inbox"));
    EXPECT_EQ(row.GetText(kFindPath), listing.opened.path);
    // It is the fifth message built, so its nid is MessageNid(4).
    EXPECT_EQ(row.GetPayload(kFindNid), MessageNid(4));
    EXPECT_NE(row.GetPayload(kFindBidData), 0u);

    CFindCriteria all;
    FindSubjects(all);
    // Counted when all five are found: only the message that is unread and not replied.
    EXPECT_EQ(store.m_nUnread, 1);  // "Re: budget": unread, not replied
    // A second folder run adds to the results instead of emptying them.
    listing.harness->Find(listing.folder, all);
    // Five rows from the earlier run plus five from this one.
    EXPECT_EQ(listing.harness->findGrid.GetRowCount(), 10u);
    EXPECT_EQ(listing.harness->grid.GetRowCount(), 0u);
}

TEST_F(MessageSearch, ReportKindsCountNames)
{
    struct Case
    {
        int kind;
        QStringList names;
        QList<int32_t> counts;
    };
    // Names are listed in the order they are first met. Kind 3 keys the lowercased sender as
    // name<address>. Kind 4 adds one key per To recipient and skips empty parts, so "Bo;;Dee"
    // gives two keys, Dee's empty To gives none, and Ann's two mails to Cy count 2. Kind 2's empty
    // name is the undated message.
    const std::vector<Case> cases = {
        {1, {"IPM.Note"}, {5}},
        {2, {"Mon 01/04/2010", "Tue 01/05/2010", "Wed 01/06/2010", ""}, {1, 1, 2, 1}},
        {3, {"ann lee<ann@alpha.com>", "bo<bo@beta.com>", "cy<cy@gamma.com>", "dee<dee@alpha.com>"}, {2, 1, 1, 1}},
        {4,
         {"ann lee<ann@alpha.com> -> bo", "ann lee<ann@alpha.com> -> cy", "bo<bo@beta.com> -> ann lee",
          "cy<cy@gamma.com> -> bo", "cy<cy@gamma.com> -> dee"},
         {1, 2, 1, 1, 1}},
    };
    for (const Case& test : cases) {
        CFindCriteria criteria;
        criteria.m_nReportKind = test.kind;
        criteria.m_strSubject = "NO SUCH TEXT";  // the report kinds test nothing
        listing.harness->Store().m_nFound = 0;
        listing.harness->Store().m_nUnread = 0;
        listing.harness->Find(listing.folder, criteria);
        EXPECT_EQ(listing.harness->Store().m_nFound, 5) << test.kind;
        // Counted as Find counts: "Re: budget" alone, not the replied mail.
        EXPECT_EQ(listing.harness->Store().m_nUnread, 1) << test.kind;
        EXPECT_EQ(QStringList(criteria.m_groupNames.begin(), criteria.m_groupNames.end()), test.names) << test.kind;
        EXPECT_EQ(QList<int32_t>(criteria.m_groupCounts.begin(), criteria.m_groupCounts.end()), test.counts)
            << test.kind;
        // Reports count messages without adding result rows.
        EXPECT_EQ(listing.harness->findGrid.GetRowCount(), 0u);
    }
}

TEST(FindCriteria, ReportCountsAndReset)
{
    CFindCriteria criteria;
    // Names match exactly, so "a" and "A" are counted apart.
    criteria.AddReportCount("a");
    criteria.AddReportCount("A");
    criteria.AddReportCount("a");
    EXPECT_EQ(criteria.m_groupNames.GetCount(), 2u);
    EXPECT_EQ(criteria.m_groupCounts.GetAt(0), 2);
    EXPECT_EQ(criteria.m_groupCounts.GetAt(1), 1);
    // A report sorts the lists in place; counting still finds each name.
    std::swap(criteria.m_groupNames.GetAt(0), criteria.m_groupNames.GetAt(1));
    std::swap(criteria.m_groupCounts.GetAt(0), criteria.m_groupCounts.GetAt(1));
    // Found by name at its new index 1, so its count goes from 2 to 3.
    criteria.AddReportCount("a");
    EXPECT_EQ(criteria.m_groupCounts.GetAt(1), 3);
    criteria.m_strFrom = "X";
    criteria.m_nReportKind = 4;
    criteria.m_dtBefore = COleDateTime(2010, 1, 1, 0, 0, 0);
    // Reset empties the text criteria, the report kind and both lists, but keeps the before date.
    criteria.Reset();
    EXPECT_TRUE(criteria.m_strFrom.isEmpty());
    EXPECT_EQ(criteria.m_nReportKind, 0);
    EXPECT_TRUE(criteria.m_groupNames.IsEmpty());
    EXPECT_EQ(criteria.m_dtBefore, COleDateTime(2010, 1, 1, 0, 0, 0));
    criteria.AddReportCount("a");
    // Counting restarts at 1 once the lists have been emptied.
    EXPECT_EQ(criteria.m_groupCounts.GetAt(0), 1);
}

} // namespace
