#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/ShownText.h"
#include "platform/WorkFolders.h"

#include <gtest/gtest.h>
#include <QFile>

namespace {

QString WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = GetUserTempFolder() + name;
    QFile::remove(path);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(PropertyGridModel, ChosenRowFillsThePagesOnce)
{
    CPropertyGridModel grid;
    const QString odd = WriteFile(QStringLiteral("0x0037001F"), QByteArray("h\0i\0!", 5));
    grid.AddRow({QStringLiteral("PR_SUBJECT"), QStringLiteral("0x0037001F"), QString(), QString(), odd});
    grid.AddRow({QStringLiteral("no file"), QString(), QString(), QString(), QString()});
    grid.OnPropertyRowChanged(0);
    EXPECT_EQ(grid.GetHexData(), QByteArray("h\0i\0!", 5));
    EXPECT_EQ(grid.GetText(), QStringLiteral("h"));
    EXPECT_EQ(grid.GetUnicodeText(), QStringLiteral("hi!"));  // the odd byte pairs with a zero high byte

    // The same row again does not reread; a row without a file leaves the pages.
    WriteFile(QStringLiteral("0x0037001F"), QByteArray("x", 1));
    grid.OnPropertyRowChanged(0);
    EXPECT_EQ(grid.GetUnicodeText(), QStringLiteral("hi!"));
    grid.OnPropertyRowChanged(1);
    EXPECT_EQ(grid.GetUnicodeText(), QStringLiteral("hi!"));
    // A new item's grid forgets the choice: the same position loads again.
    grid.RemoveAll();
    grid.AddRow({QString(), QString(), QString(), QString(), odd});
    grid.OnPropertyRowChanged(0);
    EXPECT_EQ(grid.GetHexData(), QByteArray("x"));
}

// A line's worth of a field: its start, cut between two characters, and the mark.
void ExpectLineStart(const QString& shown, const QString& whole)
{
    EXPECT_LE(shown.size(), kShownLineLength + 1);
    EXPECT_TRUE(shown.endsWith(kMoreMark));
    EXPECT_TRUE(shown.isValidUtf16());
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_GE(shown.size(), kShownLineLength - 1);
}

// A page's worth: lines no longer than a page takes (broken, not cut: only
// line breaks are added), then the note saying how much is shown.
void ExpectPageStart(const QString& shown, const QString& whole, const QString& seeAll)
{
    const qsizetype cut = whole.at(kShownPageLength).isLowSurrogate() ? kShownPageLength - 1 : kShownPageLength;
    const QString note = QStringLiteral("\n\n[Only the first %1 characters are shown. %2]").arg(cut).arg(seeAll);
    ASSERT_TRUE(shown.endsWith(note)) << shown.right(200).toStdString();
    const QString start = shown.chopped(note.size());
    EXPECT_TRUE(start.isValidUtf16());
    for (const QStringView line : QStringView(start).split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), kShownPageLineLength);
    EXPECT_EQ(QString(start).remove(QLatin1Char('\n')), whole.left(cut).remove(QLatin1Char('\n')));
}

// One unbroken line of many characters outside the 16-bit range: a cut at
// any even place would split one of them.
QString LongLine(qsizetype units)
{
    QString line = QStringLiteral("x");
    while (line.size() < units)
        line += QStringLiteral("\U0001F600");
    return line;
}

} // namespace

// A value's start fills the pages, whatever its size: the hex page up to its
// limit, each text page no more than a page's worth in lines it can lay out
// at once, with a note where they stop. The grid's cells show a line's worth.
TEST(PropertyGridModel, LargeValuesShowTheirStartAndSaySo)
{
    const QString seeBytes = QStringLiteral("The Hex Preview shows the value's bytes.");
    CPropertyGridModel grid;
    const QByteArray longer(CPropertyGridModel::kPageLimit + 10, 'a');
    const QString big = WriteFile(QStringLiteral("big"), longer);
    grid.AddRow({QString(), QString(), QString(), QString(2 * kShownLineLength, QLatin1Char('v')), big});
    ExpectLineStart(grid.GetRow(0)->at(3), QString(2 * kShownLineLength, QLatin1Char('v')));
    grid.OnPropertyRowChanged(0);
    EXPECT_EQ(grid.GetHexData(), longer.left(CPropertyGridModel::kPageLimit));
    EXPECT_EQ(grid.GetCutLength(), CPropertyGridModel::kPageLimit + 10);
    ExpectPageStart(grid.GetText(), QString(CPropertyGridModel::kPageLimit, QLatin1Char('a')), seeBytes);
    ExpectPageStart(grid.GetUnicodeText(), QString(CPropertyGridModel::kPageLimit / 2, QChar(0x6161)), seeBytes);

    // Within the pages' limits the whole value shows, its long line broken.
    const QString unicodeLine = LongLine(100'000);
    const QByteArray utf16(reinterpret_cast<const char*>(unicodeLine.utf16()), 2 * unicodeLine.size());
    grid.AddRow({QString(), QString(), QString(), QString(), WriteFile(QStringLiteral("line"), utf16)});
    grid.OnPropertyRowChanged(1);
    EXPECT_EQ(grid.GetHexData(), utf16);
    QString unbroken = grid.GetUnicodeText();
    unbroken.remove(QLatin1Char('\n'));
    EXPECT_EQ(unbroken, unicodeLine);
    EXPECT_TRUE(grid.GetUnicodeText().isValidUtf16());

    // A text that ends early in a value cut to the hex page's limit says the bytes go on.
    const QString early = WriteFile(QStringLiteral("early"), "ab" + QByteArray(1, '\0') + longer);
    grid.AddRow({QString(), QString(), QString(), QString(), early});
    grid.OnPropertyRowChanged(2);
    EXPECT_EQ(grid.GetText(), QStringLiteral("ab") + ValueCutNote(CPropertyGridModel::kPageLimit, longer.size() + 3));
}

// Fields of a crafted item far longer than a widget needs reach the preview
// as their start with a mark that more follows; the attachment list keeps
// each whole name for opening it, and ordinary texts stay as they are.
TEST(MailPreviewModel, LongFieldsReachTheViewAsTheirStart)
{
    const QString line = LongLine(300'000);
    const QString seeAll = QStringLiteral("Save the item to see all of it.");
    CMailPreviewModel preview;
    preview.SetFromSubjectKind(line, line, 0, QString());
    preview.SetDateText(line);
    preview.FillAttachmentList({line, QStringLiteral("note.txt")});
    preview.SetItemText(line);
    ExpectLineStart(preview.GetFromText(), line);
    ExpectLineStart(preview.GetSubjectText(), line);
    ExpectLineStart(preview.GetDateText(), line);
    ExpectLineStart(preview.GetAttachmentRows()[1], line);
    EXPECT_EQ(preview.GetAttachmentNames()[1], line);
    ExpectPageStart(preview.GetItemText(), line, seeAll);

    const QString lines = QStringLiteral("A line of a long body.\r\n").repeated(20'000);
    preview.ShowPlainText(lines);
    ExpectPageStart(preview.GetPlainText(), lines, seeAll);
    preview.ShowPlainText(lines.left(100'000));
    EXPECT_EQ(preview.GetPlainText(), lines.left(100'000));

    // A header line of recipients says how many it holds.
    QStringList recipients;
    for (int i = 0; i < 20'000; ++i)
        recipients << QStringLiteral("Reader %1<reader%1@example.com>").arg(i);
    const QString all = recipients.join(QLatin1Char(';'));
    preview.SetHeaderTexts(all, QStringLiteral("Cy<cy@example.com>"), all);
    for (const QString& shown : {preview.GetToText(), preview.GetBccText()}) {
        const qsizetype mark = shown.indexOf(kMoreMark);
        ASSERT_GE(mark, 0);
        ExpectLineStart(shown.left(mark + 1), all);
        EXPECT_EQ(shown.mid(mark + 1), QStringLiteral(" (20000 recipients)"));
    }
    EXPECT_EQ(preview.GetCcText(), QStringLiteral("Cy<cy@example.com>"));
}

TEST(MailPreviewModel, AttachmentsListLastFirstWithMsgForDotlessNames)
{
    CMailPreviewModel preview;
    EXPECT_EQ(preview.GetFromText(), QStringLiteral("From"));
    EXPECT_EQ(preview.GetToText(), QStringLiteral("To"));
    EXPECT_EQ(preview.GetDateText(), QStringLiteral("Date"));
    preview.FillAttachmentList({QStringLiteral("a.txt"), QStringLiteral("Forwarded mail"), QStringLiteral("c.pdf")});
    EXPECT_EQ(preview.GetAttachmentRows(),
              (QStringList{QStringLiteral("c.pdf"), QStringLiteral("Forwarded mail.msg"), QStringLiteral("a.txt")}));
    EXPECT_EQ(preview.GetAttachmentNames()[1], QStringLiteral("Forwarded mail"));
    EXPECT_TRUE(preview.HasAttachments());
    preview.ShowPage(QStringLiteral(":/pages/progress.html"));
    EXPECT_TRUE(preview.IsFullPage());
    preview.ShowPage(QStringLiteral("/work/x.eml"));
    EXPECT_FALSE(preview.IsFullPage());
}
