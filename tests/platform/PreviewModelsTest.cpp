#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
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

} // namespace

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

TEST(PropertyGridModel, LargeValuesShowTheirStartAndSaySo)
{
    CPropertyGridModel grid;
    const QString big = WriteFile(QStringLiteral("big"), QByteArray(CPropertyGridModel::kPageLimit + 10, 'a'));
    grid.AddRow({QString(), QString(), QString(), QString(), big});
    grid.OnPropertyRowChanged(0);
    EXPECT_EQ(grid.GetHexData().size(), CPropertyGridModel::kPageLimit);
    EXPECT_EQ(grid.GetCutLength(), CPropertyGridModel::kPageLimit + 10);
    EXPECT_TRUE(grid.GetText().endsWith(ValueCutNote(CPropertyGridModel::kPageLimit, CPropertyGridModel::kPageLimit + 10)));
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
