/*
 * Checks the two static name tables and the catalogue built from them. The tables must hold exact
 * row counts in strictly ascending id order, keep every LID apart from every tag id, and use
 * distinct plain names. The catalogue is filled by three registration stages run in order. A
 * lookup by 32-bit id returns the first name registered for that id, or the id as 0x and eight hex
 * digits when nothing matches. Counts and boundary ids are pinned at each stage, so a row added to
 * or dropped from a table changes several expected numbers here at once.
 */
#include "properties/PropNameCatalogue.h"
#include "properties/PropertyNameTable.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSet>

namespace {

// Runs the three stages in their order. The stage test below shows stage 3 adds the tags above
// 0x8C6F and then every LID, so skipping or reordering a stage changes which ids resolve.
PropNameCatalogue FullCatalogue()
{
    PropNameCatalogue catalogue;
    catalogue.RegisterStage1();
    catalogue.RegisterStage2();
    catalogue.RegisterStage3();
    return catalogue;
}

// Compares neighbours only, so a repeated id fails as surely as one out of order. A span of zero
// or one row passes unchecked, and a failure names the later row's index and name.
void ExpectStrictlyAscending(std::span<const PropertyNameRow> rows)
{
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].id, rows[i].id) << "row " << i << " " << rows[i].name;
}

} // namespace

TEST(PropertyNameTable, HoldsEveryRowOnceInAscendingOrder)
{
    const auto tags = PropertyTagNameRows();
    const auto lids = NamedPropertyNameRows();
    // These totals must equal the stage counts checked below: 712 and 891 tags in stages 1 and 2,
    // and 1641 + 252 once stage 3 has run.
    ASSERT_EQ(tags.size(), 1641u);
    ASSERT_EQ(lids.size(), 252u);
    ExpectStrictlyAscending(tags);
    ExpectStrictlyAscending(lids);
    EXPECT_EQ(tags.front().id, 0x0001);
    EXPECT_EQ(tags.back().id, 0xFFFE);
    EXPECT_EQ(lids.front().id, 0x001C);
    EXPECT_EQ(lids.back().id, 0x9000);

    // A LID that equals a property id could never show its own name.
    QSet<uint16_t> tagIds;
    // Collects every tag id, so any LID found in the set fails under its own name.
    for (const auto& row : tags)
        tagIds.insert(row.id);
    for (const auto& row : lids)
        EXPECT_FALSE(tagIds.contains(row.id)) << row.name;
}

TEST(PropertyNameTable, NamesAreDistinctPlainIdentifiers)
{
    // One to 47 ASCII letters, digits or underscores. The seen-set spans both tables, so a tag
    // name reused as a LID name fails too.
    const QRegularExpression identifier("^[A-Za-z0-9_]{1,47}$");
    QSet<QString> seen;
    for (const auto rows : {PropertyTagNameRows(), NamedPropertyNameRows()}) {
        for (const auto& row : rows) {
            const QString name = QString::fromLatin1(row.name);
            EXPECT_TRUE(identifier.match(name).hasMatch()) << row.name;
            EXPECT_FALSE(seen.contains(name)) << row.name;
            seen.insert(name);
        }
    }
}

TEST(PropNameCatalogue, StagesRegisterTheirShareTagsBeforeNamedProperties)
{
    PropNameCatalogue catalogue;
    catalogue.RegisterStage1();
    EXPECT_EQ(catalogue.GetCount(), 712u);
    // GetTail is the id registered last: here stage 1 ends on 0x401A, and stage 2 then continues
    // from 0x401B.
    EXPECT_EQ(catalogue.GetPropIds().GetTail(), 0x401Au);
    catalogue.RegisterStage2();
    EXPECT_EQ(catalogue.GetCount(), 712u + 891u);
    EXPECT_EQ(catalogue.GetPropIds().GetTail(), 0x8C6Fu);
    catalogue.RegisterStage3();
    // After stage 3 every row of both tables is in, tags first. Index 1640 holds the last tag,
    // 0xFFFE, and index 1641 the first LID, 0x001C.
    ASSERT_EQ(catalogue.GetCount(), 1641u + 252u);
    // Ids and names are parallel lists with one entry per registration, so their counts must
    // agree.
    EXPECT_EQ(catalogue.GetPropNames().GetCount(), catalogue.GetCount());
    EXPECT_EQ(catalogue.GetPropIds().GetAt(1640), 0xFFFEu);
    EXPECT_EQ(catalogue.GetPropIds().GetAt(1641), 0x001Cu);
    EXPECT_EQ(catalogue.GetPropNames().GetAt(1641), "LID_CALENDAR_TYPE");
}

TEST(PropNameCatalogue, EveryTableRowAnswersItsName)
{
    // This holds only while no LID equals a tag id, which the table test checks; otherwise the tag
    // registered earlier would answer instead.
    const PropNameCatalogue catalogue = FullCatalogue();
    for (const auto rows : {PropertyTagNameRows(), NamedPropertyNameRows()})
        for (const auto& row : rows)
            EXPECT_EQ(catalogue.GetPropertyName(row.id), QString::fromLatin1(row.name));
}

TEST(PropNameCatalogue, SpotChecksAndMisses)
{
    struct Case { uint32_t id; const char* name; };
    const Case cases[] = {
        {0x0001, "PR_ACKNOWLEDGEMENT_MODE"},       // first id of stage 1
        {0x000B, "PR_CERT_DISPLAY_NAME_A"},
        {0x0037, "PR_SUBJECT"},
        {0x0E06, "PR_MESSAGE_DELIVERY_TIME"},
        {0x1000, "PR_BODY"},
        {0x3001, "PR_DISPLAY_NAME"},
        {0x401A, "PidTagSentRepresentingFlags"},   // last id of stage 1
        {0x401B, "ptagRcvdByFlags"},               // first id of stage 2
        {0x6700, "PR_WIZARD_NO_PST_PAGE"},
        {0x8008, "PR_TCV_CONST_LONG_ONE"},
        {0x8C6F, "PR_EMS_AB_UNMERGED_ATTRIBUTES"}, // last id of stage 2
        {0x8C70, "PR_EMS_AB_ADC_GLOBAL_NAMES"},    // first id of stage 3
        {0xFFFE, "PR_EMS_AB_SERVER"},              // last tag id
        {0x001C, "LID_CALENDAR_TYPE"},             // first LID, in no tag row
        {0x8005, "PR_EMS_AB_MANAGER"},             // a LID that is also a tag id
        {0x8205, "PidLidBusyStatus"},
        {0x8214, "PidLidAppointmentColor"},
        {0x823E, "dispidTrustRecipHighlights"},
        {0x9000, "PidLidCategories"},              // last LID
        {0x0000, "0x00000000"},
        {0x8000, "0x00008000"},
        {0xFFFF, "0x0000FFFF"},
        {0x1234, "0x00001234"},
        {0x8300, "0x00008300"},
        {0x7000, "0x00007000"},
        {0x00010003, "0x00010003"},  // a whole tag is no id: the comparison is on all 32 bits
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    // A miss prints all 32 bits as eight hex digits, so 0x1234 gives 0x00001234. Ids compare on
    // all 32 bits, so 0x00010003 is not taken as id 0x0001 and falls to its hex form.
    const PropNameCatalogue catalogue = FullCatalogue();
    for (const Case& c : cases)
        EXPECT_EQ(catalogue.GetPropertyName(c.id), c.name) << std::hex << c.id;
}

TEST(PropNameCatalogue, FirstRegistrationOfAnIdWinsWhateverItsTypeOrKind)
{
    PropNameCatalogue catalogue;
    // AddTagName keeps only the tag's upper 16 bits as the id, so 0x00010102 and 0x00010003 both
    // register as 0x0001. AddNamedPropName keeps its argument whole, so 0x00018005 stays a 32-bit
    // id.
    catalogue.AddTagName(0x00010102, "PR_FIRST_BINARY");
    catalogue.AddTagName(0x00010003, "PR_SECOND_LONG");
    catalogue.AddNamedPropName(0x0001, "PidLidThird");
    catalogue.AddNamedPropName(0x00018005, "PidLidWide");
    catalogue.AddNamedPropName(0x8005, "PidLidNarrow");
    catalogue.AddTagName(0x80050003, "PR_LATE_TAG");

    // Duplicates are stored, not merged: six calls give six entries, and 0x0001 sits at both index
    // 0 and index 1. Lookup answers with the first, so PidLidThird never shows. PR_LATE_TAG (id
    // 0x8005) loses to PidLidNarrow, and the whole tag 0x00010102 itself matches nothing.
    EXPECT_EQ(catalogue.GetCount(), 6u);
    EXPECT_EQ(catalogue.GetPropIds().GetAt(0), 0x0001u);
    EXPECT_EQ(catalogue.GetPropIds().GetAt(1), 0x0001u);
    EXPECT_EQ(catalogue.GetPropertyName(0x0001), "PR_FIRST_BINARY");
    EXPECT_EQ(catalogue.GetPropertyName(0x00018005), "PidLidWide");
    EXPECT_EQ(catalogue.GetPropertyName(0x8005), "PidLidNarrow");
    EXPECT_EQ(catalogue.GetPropertyName(0x00010102), "0x00010102");
}

TEST(PropNameCatalogue, LookupBeforeStageThreeSeesOnlyTheEarlierStages)
{
    PropNameCatalogue catalogue;
    // An empty catalogue answers every id with its hex form.
    EXPECT_EQ(catalogue.GetPropertyName(0x0037), "0x00000037");
    catalogue.RegisterStage1();
    catalogue.RegisterStage2();
    EXPECT_EQ(catalogue.GetPropertyName(0x0037), "PR_SUBJECT");
    EXPECT_EQ(catalogue.GetPropertyName(0x8C6F), "PR_EMS_AB_UNMERGED_ATTRIBUTES");
    // 0x8C70 belongs to stage 3 and 0x8205 is a LID, so both miss until stage 3 runs. 0x8005
    // already resolves, because it falls inside stage 2's tag range.
    EXPECT_EQ(catalogue.GetPropertyName(0x8C70), "0x00008C70");
    EXPECT_EQ(catalogue.GetPropertyName(0x8205), "0x00008205");
    EXPECT_EQ(catalogue.GetPropertyName(0x8005), "PR_EMS_AB_MANAGER");

    // A later stage only fills earlier misses; a name already found stays the same.
    catalogue.RegisterStage3();
    EXPECT_EQ(catalogue.GetPropertyName(0x8C70), "PR_EMS_AB_ADC_GLOBAL_NAMES");
    EXPECT_EQ(catalogue.GetPropertyName(0x8205), "PidLidBusyStatus");
}
