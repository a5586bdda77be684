// The saving filter: each tab's match and the order-independent whole test.
#include "export/SaveFilter.h"

#include <gtest/gtest.h>

namespace {

// Sets only the mode and values, leaving every other field of the filter at its default.
SaveFilter Filter(int mode, const QStringList& values)
{
    SaveFilter filter;
    filter.m_nMode = mode;
    filter.m_lstValues = values;
    return filter;
}

TEST(SaveFilter, TextTabs)
{
    // Mode 1 passes when any value is found in the text without regard to case, mode 2 when none
    // is; an empty list passes nothing under mode 1, an empty string value is found in every text,
    // and other modes such as 0 and 7 pass everything.
    const struct
    {
        int mode;
        QStringList values;
        const char* text;
        bool passes;
    } cases[] = {
        {1, {"REPORT"}, "weekly report", true},
        {1, {"REPORT"}, "weekly notes", false},
        {2, {"REPORT"}, "weekly report", false},
        {2, {"REPORT"}, "weekly notes", true},
        {1, {}, "anything", false},
        {1, {""}, "anything", true},
        {2, {""}, "anything", false},
        {1, {"x", "notes"}, "Weekly NOTES", true},
        {0, {"x"}, "y", true},
        {7, {"x"}, "y", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter(c.mode, c.values).MatchText(QString::fromUtf8(c.text)), c.passes) << c.text << " " << c.mode;
}

// Classes map to types by prefix, ignoring case: a meeting request counts as Calendar, a report
// class as Email, and the empty or unknown class falls back to Email.
TEST(SaveFilter, ItemTypes)
{
    const struct
    {
        const char* messageClass;
        const char* type;
    } cases[] = {
        {"IPM.Schedule.Meeting.Request", "Calendar"}, {"IPM.TaskRequest", "Task"}, {"REPORT.IPM.Note.NDR", "Email"},
        {"ipm.contact", "Contacts"},  {"IPM.Appointment", "Calendar"}, {"IPM.Activity", "Journal"},
        {"IPM.StickyNote", "Notes"},  {"IPM.DistList", "Distribution List"}, {"", "Email"}, {"IPM.Post", "Email"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemTypeFromMessageClass(QString::fromLatin1(c.messageClass)), QString::fromLatin1(c.type))
            << c.messageClass;
    // Under mode 1 an item passes only when its type is listed; mode 2 turns that around.
    EXPECT_FALSE(Filter(1, {"Calendar"}).MatchItemType("IPM.Note"));
    EXPECT_TRUE(Filter(1, {"Calendar"}).MatchItemType("IPM.Appointment"));
    EXPECT_FALSE(Filter(2, {"Calendar"}).MatchItemType("IPM.Appointment"));
    // Type names compare exactly.
    EXPECT_FALSE(Filter(1, {"calendar"}).MatchItemType("IPM.Appointment"));
}

TEST(SaveFilter, DateRangesIncludeTheirEnds)
{
    SaveFilter filter;
    // From[i] and To[i] pair up into ranges, here all of 2001 and June 2020.
    filter.m_lstFrom = {COleDateTime(2001, 1, 1, 0, 0, 0), COleDateTime(2020, 6, 1, 0, 0, 0)};
    filter.m_lstTo = {COleDateTime(2001, 12, 31, 23, 59, 59), COleDateTime(2020, 6, 30, 0, 0, 0)};
    const COleDateTime start(2001, 1, 1, 0, 0, 0), end(2001, 12, 31, 23, 59, 59), inSecond(2020, 6, 15, 0, 0, 0),
        outside(2010, 1, 1, 0, 0, 0);
    filter.m_nMode = 1;
    for (const COleDateTime& date : {start, end, inSecond})
        EXPECT_TRUE(filter.MatchDate(date));
    EXPECT_FALSE(filter.MatchDate(outside));
    // Mode 2 rejects any date inside a range, its ends included.
    filter.m_nMode = 2;
    EXPECT_FALSE(filter.MatchDate(end));
    EXPECT_TRUE(filter.MatchDate(outside));
    // With no ranges at all, mode 1 passes no date.
    filter.m_lstFrom.clear();
    filter.m_lstTo.clear();
    filter.m_nMode = 1;
    EXPECT_FALSE(filter.MatchDate(outside));
}

TEST(SaveFilter, CheckItemDescriptorAppliesEveryTabButFolderName)
{
    // Without filters every item passes.
    EXPECT_TRUE(CheckItemDescriptor(nullptr, "", "", "", COleDateTime(), ""));
    CSaveFilters filters;
    // A folder-name filter that would reject everything is not applied to items.
    filters.m_tabs[kFilterFolderName] = Filter(1, {"never"});
    EXPECT_TRUE(CheckItemDescriptor(&filters, "Ann", "Bob", "Hello", COleDateTime(), "IPM.Note"));
    const struct
    {
        SaveFilterTab tab;
        SaveFilter filter;
    } failing[] = {
        {kFilterFrom, Filter(1, {"zed"})},
        {kFilterTo, Filter(2, {"bob"})},
        {kFilterSubject, Filter(1, {"bye"})},
        {kFilterItemType, Filter(2, {"Email"})},
    };
    // Each tab alone can reject the item; the To case shows mode 2 rejecting "Bob" for "bob",
    // since text compares without case.
    for (const auto& f : failing) {
        CSaveFilters one;
        one.m_tabs[f.tab] = f.filter;
        EXPECT_FALSE(CheckItemDescriptor(&one, "Ann", "Bob", "Hello", COleDateTime(), "IPM.Note")) << f.tab;
    }
}

} // namespace
