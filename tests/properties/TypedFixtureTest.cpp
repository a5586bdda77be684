// The typed texts of real contacts, lists, tasks, journal entries and
// appointments of the sample stores, in both modes, against committed texts
// whose values agree with the independent reader's.
#include "RenderHarness.h"

#include "ListingTestSupport.h"

#include "platform/ContactCardGrid.h"
#include "platform/PlannerCtrl.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <ctime>

namespace {

QString Fixture(const char* name)
{
    return QStringLiteral(OST_FIXTURES_DIR "/") + QString::fromUtf8(name);
}

// A missing file gives a marker text that names it, so a comparison fails visibly instead of
// matching an empty text.
QString Golden(const QString& name)
{
    QFile file(QStringLiteral(OST_SOURCE_DIR "/tests/properties/typed/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

class TypedFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rendered dates are local times, so forcing UTC makes them match the committed texts on
        // any host.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Lists the folder as rows (a contact folder too) and renders the row
    // whose subject is given; false when there is none.
    bool ShowBySubject(const char* store, const char* folderEnd, const QString& subject, bool viewer)
    {
        // An already opened store is reused. This keeps views attached between Open and this call,
        // such as a planner; a test resets the store to force a fresh open.
        if (!h.store && !h.Open(Fixture(store)))
            return false;
        const RenderFolder folder = h.FindFolder(QString::fromUtf8(folderEnd));
        if (!folder.item)
            return false;
        h.store->LoadFolderMessages(folder.item, &h.grid, 10, 0, nullptr);
        for (size_t i = 0; i < h.RowCount(); ++i) {
            // The match is by substring, and the first matching row is rendered.
            if (h.grid.GetRow(i)->GetText(kListSubject).contains(subject)) {
                // The preview is cleared first, so a saving-mode render, which does not touch it,
                // leaves it empty.
                h.preview.SetItemText(QString());
                h.Show(i, viewer);
                return true;
            }
        }
        return false;
    }

    CRenderHarness h;
};

// One sample item. type is the expected item-info type, and golden names the committed file under
// tests/properties/typed.
struct TypedCase
{
    const char* store;
    const char* folder;
    const char* subject;
    bool viewer;
    const char* type;
    const char* golden;
};

// The same item can appear once per mode; the saving-mode texts come from their own committed
// files.
const TypedCase kTypedCases[] = {
    {"java-libpst/dist-list.pst", "/Contacts", "contact name 1", true, "CONTACT", "dist-list-contact.txt"},
    {"java-libpst/dist-list.pst", "/Contacts", "test dist list", true, "CONTACT", "dist-list-list.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Contacts", "Ed Pfromer", true, "CONTACT",
     "mtnman-contact.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Contacts", "Ed Pfromer", false, "CONTACT",
     "mtnman-contact-saving.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Contacts", "Staff", true, "CONTACT", "mtnman-list.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Tasks", "basic task", true, "TASK", "mtnman-task.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Tasks", "basic task", false, "TASK",
     "mtnman-task-saving.txt"},
    {"pst-extractor-npm/mtnman1965@outlook.com.ost", "/Journal", "called Ed", true, "JOURNAL",
     "mtnman-journal.txt"},
    {"go-pst/32-bit.pst", "/Calendar", "Olympus training", true, "CALENDER", "32-bit-appointment.txt"},
    {"go-pst/32-bit.pst", "/Calendar", "Olympus training", false, "CALENDER", "32-bit-appointment-saving.txt"},
};

// The typed text the item descriptor carries and, in the viewer, the
// preview shows, equals the committed text in both modes.
TEST_F(TypedFixture, TypedTextsOfSampleItems)
{
    for (const TypedCase& c : kTypedCases) {
        // Each case opens its store afresh, so no state from an earlier case carries over.
        h.store.reset();
        ASSERT_TRUE(ShowBySubject(c.store, c.folder, QString::fromUtf8(c.subject), c.viewer)) << c.golden;
        const QString golden = Golden(QString::fromUtf8(c.golden));
        EXPECT_EQ(h.store->m_itemInfo.m_strType, QString::fromUtf8(c.type)) << c.golden;
        EXPECT_EQ(h.store->m_itemInfo.m_strItemText, golden) << c.golden;
        // Only the viewer fills the preview, so in saving mode it stays as ShowBySubject cleared
        // it.
        EXPECT_EQ(h.preview.GetItemText(), c.viewer ? golden : QString()) << c.golden;
    }
}

TEST_F(TypedFixture, ContactInfoTextStartsItsItemLinesAfterLineSeven)
{
    ASSERT_TRUE(ShowBySubject("pst-extractor-npm/mtnman1965@outlook.com.ost", "/Contacts", "Ed Pfromer", false));
    const QStringList lines = h.store->m_itemInfo.FormatInfoText().split(QStringLiteral("\r\n"));
    // More than eight lines are required, so lines[7] exists.
    ASSERT_GT(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("CONTACT"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("IPM.Contact<SUBJECT>"))) << lines[3].toStdString();
    EXPECT_EQ(lines[7], QStringLiteral("<ITEM>FILE UNDER : Pfromer, Ed</ITEM>"));
}

TEST_F(TypedFixture, StickyNoteStaysMailWithoutTypedText)
{
    ASSERT_TRUE(h.Open(Fixture("pst-extractor-npm/mtnman1965@outlook.com.ost")));
    const RenderFolder notes = h.FindFolder(QStringLiteral("/Notes"));
    ASSERT_TRUE(notes.item);
    h.List(notes);
    ASSERT_GE(h.RowCount(), 1u);
    // The preview is seeded so the test can show that a note rendered as EMAIL leaves it
    // untouched.
    h.preview.SetItemText(QStringLiteral("before"));
    h.Show(0);
    EXPECT_EQ(h.store->m_itemInfo.m_strType, QStringLiteral("EMAIL"));
    EXPECT_TRUE(h.store->m_itemInfo.m_strItemText.isEmpty());
    EXPECT_EQ(h.preview.GetItemText(), QStringLiteral("before"));
}

TEST_F(TypedFixture, AppointmentMovesThePlannerToItsStart)
{
    CPlannerCtrl planner;
    ASSERT_TRUE(h.Open(Fixture("go-pst/32-bit.pst")));
    // The planner is attached before ShowBySubject, which reuses this open store and so keeps the
    // pointer.
    h.store->m_pPlanner = &planner;
    ASSERT_TRUE(ShowBySubject("go-pst/32-bit.pst", "/Calendar", "Olympus training", true));
    EXPECT_EQ(planner.GetDate(), QDate(2004, 8, 19));
    // A save run leaves the planner alone.
    planner.SetDate(QDate(2020, 1, 1), false);
    ASSERT_TRUE(ShowBySubject("go-pst/32-bit.pst", "/Calendar", "Olympus training", false));
    EXPECT_EQ(planner.GetDate(), QDate(2020, 1, 1));
}

// Cards of a listed contact folder carry the full text, and the list's
// member files are gone afterwards.
TEST_F(TypedFixture, ContactCardsShowTheFullTextAndLeaveNoFile)
{
    CContactCardGrid cards;
    ASSERT_TRUE(h.Open(Fixture("java-libpst/dist-list.pst")));
    h.store->m_pCardGrid = &cards;
    const RenderFolder contacts = h.FindFolder(QStringLiteral("/Contacts"));
    ASSERT_TRUE(contacts.item);
    // Viewer mode is set before listing, so the cards are made with the full typed text.
    h.store->SetPreviewMode(&h.grid);
    h.store->LoadFolderMessages(contacts.item, &h.grid, contacts.image, 0, nullptr);
    QStringList texts;
    for (size_t r = 0; r < cards.GetRowCount(); ++r)
        for (int c = 0; c < CContactCardGrid::kColumnCount; ++c)
            texts << cards.GetCardText(r, c);
    // Each golden may sit in any card cell, across all rows and kColumnCount columns.
    EXPECT_TRUE(texts.contains(Golden(QStringLiteral("dist-list-contact.txt"))));
    EXPECT_TRUE(texts.contains(Golden(QStringLiteral("dist-list-list.txt"))));
    // The member files written while the cards were made must all be removed.
    EXPECT_TRUE(QDir(h.store->m_strWorkFolder).entryList(QDir::Files).isEmpty());
}

} // namespace
