/*
 * Tests CHistoryCombo against a scratch profile section, with entries stored under keys such as
 * "History Test/Path0" and the current text under "History Test/Path". It covers loading until the
 * first missing number, sorting, restoring the current text, trimming added text, replacing
 * entries that differ only in letter case, the item cap, saving back, and inline completion while
 * typing. Every test that adds or saves first calls LoadHistory, because SaveHistory is given no
 * section or prefix and so writes where the last load read.
 */
#include "ui/HistoryCombo.h"

#include "WizardTestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

constexpr char kSection[] = "History Test";
constexpr char kPrefix[] = "Path";

// Key(3) gives "History Test/Path3": the first arg fills %1 and %2 and the second fills %3.
QString Key(int n)
{
    return QString("%1/%2%3").arg(kSection, kPrefix).arg(n);
}

// Item texts in list order, so tests can compare the whole list at once.
QStringList Entries(const CHistoryCombo& combo)
{
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i)
        entries << combo.itemText(i);
    return entries;
}

// Sends only a key press with no release; the text is what the line edit inserts, so key 0 with a
// character types that character.
void TypeKey(QLineEdit* edit, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
}

class HistoryComboTest : public ::testing::Test
{
protected:
    ScratchProfile profile{{kSection}};
    CHistoryCombo combo{false};
};

// Keys 0 and 1 exist and key 2 does not, so loading stops there and "beyond the gap" is never
// read; sorting puts "Alpha" before "zeta".
TEST_F(HistoryComboTest, LoadStopsAtFirstGapSortsAndRestoresCurrentText)
{
    profile.Write(Key(0), "zeta");
    profile.Write(Key(1), "Alpha");
    profile.Write(Key(3), "beyond the gap");
    profile.Write(QString("%1/%2").arg(kSection, kPrefix), "ALPHA");
    combo.SetSortedStyle(true);

    EXPECT_EQ(combo.LoadHistory(kSection, kPrefix), "ALPHA");
    EXPECT_EQ(Entries(combo), QStringList({"Alpha", "zeta"}));
    // The stored current text matches an entry whatever its letter case.
    EXPECT_EQ(combo.currentIndex(), 0);

    // A current text that matches no entry becomes the edit text without being added, so the count
    // stays 2.
    profile.Write(QString("%1/%2").arg(kSection, kPrefix), "not listed");
    combo.LoadHistory(kSection, kPrefix);
    EXPECT_EQ(combo.currentText(), "not listed");
    EXPECT_EQ(combo.count(), 2);
}

// An empty section or prefix returns an empty string and leaves existing items as they are.
TEST_F(HistoryComboTest, LoadWithoutSectionOrPrefixDoesNothing)
{
    combo.addItem("kept");
    EXPECT_TRUE(combo.LoadHistory(QString(), kPrefix).isEmpty());
    EXPECT_TRUE(combo.LoadHistory(kSection, QString()).isEmpty());
    EXPECT_EQ(Entries(combo), QStringList({"kept"}));
}

TEST_F(HistoryComboTest, AddTrimsBlanksReplacesCaseVariantAndKeepsTheNewestTen)
{
    combo.LoadHistory(kSection, kPrefix);
    // The blanks on both sides are trimmed and the new entry goes to index 0.
    EXPECT_EQ(combo.AddToHistory("  C:\\Temp  "), 0);
    EXPECT_EQ(Entries(combo), QStringList({"C:\\Temp"}));

    combo.AddToHistory("other");
    // The case variant replaces "C:\\Temp" and moves to the top rather than being added as a third
    // entry.
    combo.AddToHistory("c:\\temp");
    EXPECT_EQ(Entries(combo), QStringList({"c:\\temp", "other"}));

    // Twelve entries are added against a cap of ten, so "c:\\temp" and "other" fall off and the
    // newest is first.
    for (int i = 0; i < 10; ++i)
        combo.AddToHistory(QString("entry %1").arg(i));
    ASSERT_EQ(combo.count(), combo.GetMaxHistoryItems());
    EXPECT_EQ(combo.itemText(0), "entry 9");
    EXPECT_EQ(combo.itemText(9), "entry 0");
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(HistoryComboTest, SaveWritesListInOrderAndClearsStaleEntriesUpToTheFirstGap)
{
    for (int i = 0; i < 7; ++i)
        profile.Write(Key(i), QString("old %1").arg(i));
    profile.Write(Key(8), "after the gap");
    combo.LoadHistory(kSection, kPrefix);
    // Clearing the items keeps the section and prefix from the load, so the save below still
    // writes under kSection.
    combo.clear();
    combo.AddToHistory("first");
    combo.AddToHistory("second");
    // The edit text is not an item yet, but the save writes it first, ahead of the items newest
    // first.
    combo.setEditText("third");

    combo.SaveHistory(true);

    EXPECT_EQ(profile.Read(Key(0)), "third");
    EXPECT_EQ(profile.Read(Key(1)), "second");
    EXPECT_EQ(profile.Read(Key(2)), "first");
    // Keys 3 to 6 held stale entries and are removed; clearing stops at missing key 7, so key 8
    // survives.
    for (int i = 3; i < 7; ++i)
        EXPECT_FALSE(profile.Has(Key(i))) << i;
    EXPECT_EQ(profile.Read(Key(8)), "after the gap");
    EXPECT_EQ(profile.Read(QString("%1/%2").arg(kSection, kPrefix)), "third");
}

TEST_F(HistoryComboTest, SaveRoundTripsThroughLoadAndUsesSeparateCurrentKey)
{
    // With "Current" as the fourth argument, the current text lives under its own key, and the
    // prefix key is left unwritten.
    combo.LoadHistory(kSection, kPrefix, true, "Current");
    combo.AddToHistory("b");
    combo.AddToHistory("a");
    combo.SaveHistory(false);
    EXPECT_EQ(profile.Read(QString(kSection) + "/Current"), "a");
    EXPECT_FALSE(profile.Has(QString("%1/%2").arg(kSection, kPrefix)));

    // A fresh combo reads back the saved order, newest first, and the current text from the same
    // separate key.
    CHistoryCombo reloaded(false);
    reloaded.LoadHistory(kSection, kPrefix, true, "Current");
    EXPECT_EQ(Entries(reloaded), QStringList({"a", "b"}));
    EXPECT_EQ(reloaded.currentText(), "a");
}

TEST_F(HistoryComboTest, TypingCompletesFromHistoryAndBackspaceDoesNotComplete)
{
    combo.LoadHistory(kSection, kPrefix);
    combo.AddToHistory("C:\\Temp");
    combo.setEditText(QString());
    QLineEdit* edit = combo.lineEdit();

    // After "C:\\" the rest of the entry is filled in and selected, so the next typed character
    // replaces the suggestion.
    TypeKey(edit, Qt::Key_C, "C");
    TypeKey(edit, Qt::Key_Colon, ":");
    TypeKey(edit, Qt::Key_Backslash, "\\");
    EXPECT_EQ(edit->text(), "C:\\Temp");
    EXPECT_EQ(edit->selectedText(), "Temp");

    // Backspace removes only the selected suggestion and does not complete again, or the user
    // could never delete back past a match.
    TypeKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "C:\\");
    EXPECT_FALSE(edit->hasSelectedText());

    // No entry starts with "C:\\x", so the typed text stands alone.
    TypeKey(edit, Qt::Key_X, "x");
    EXPECT_EQ(edit->text(), "C:\\x");
}

// Completion never changes a typed character: an entry that differs from
// the typed prefix only in letter case is another path.
TEST_F(HistoryComboTest, CompletionMatchesLetterCaseExactly)
{
    combo.LoadHistory(kSection, kPrefix);
    combo.AddToHistory("/data/PST.pst");
    combo.AddToHistory("/data/Passworded.pst");
    combo.setEditText(QString());
    QLineEdit* edit = combo.lineEdit();

    // Lower-case "p" matches neither entry, which both start with "/data/P".
    for (const QChar c : QString("/data/p"))
        TypeKey(edit, 0, c);
    EXPECT_EQ(edit->text(), "/data/p");
    EXPECT_FALSE(edit->hasSelectedText());
    for (const QChar c : QString("st.pst"))
        TypeKey(edit, 0, c);
    EXPECT_EQ(edit->text(), "/data/pst.pst");

    edit->clear();
    // Both entries start with "/data/P"; the one added last sits at index 0 and is offered.
    for (const QChar c : QString("/data/P"))
        TypeKey(edit, 0, c);
    EXPECT_EQ(edit->text(), "/data/Passworded.pst");
    EXPECT_EQ(edit->selectedText(), "assworded.pst");
    // Only "/data/PST.pst" still matches "/data/PS", so the suggestion switches to it.
    TypeKey(edit, 0, "S");
    EXPECT_EQ(edit->text(), "/data/PST.pst");
    EXPECT_EQ(edit->selectedText(), "T.pst");
}

} // namespace
