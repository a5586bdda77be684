/*
 * Checks that PlainToolTip escapes a store text so a rich-text document shows it back unchanged,
 * that an empty text gives an empty tip, and that SetPlainText switches a label to plain format.
 */
#include "UiTestSupport.h"

#include "platform/widgets/PlainText.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTextDocument>

TEST(PlainText, StoreTextsInToolTipsAndLabelsAreNeverMarkup)
{
    const QString hostile = "<img src='http://example.com/bug.png'><b>Re: x & y</b>\nline 2";
    QTextDocument shown;
    shown.setHtml(PlainToolTip(hostile));
    EXPECT_EQ(shown.toPlainText(), hostile);
    EXPECT_TRUE(PlainToolTip("").isEmpty());  // no empty tip box

    QLabel label("<i>old</i>");
    SetPlainText(&label, hostile);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), hostile);
}
