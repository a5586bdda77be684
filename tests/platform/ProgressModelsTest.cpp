/*
 * Checks two control models through their calls and Qt signals: a progress bar that keeps its
 * position inside its range and wraps when a step passes the top, and a static text that signals
 * only real changes of its text or style.
 */
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"

#include <QSignalSpy>
#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(ProgressCtrl, PositionIsClampedAndStepsWrapToTheStart)
{
    CProgressCtrl bar;
    QSignalSpy moved(&bar, &CProgressCtrl::posChanged);
    int lower = -1, upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(bar.SetPos(40), 0);
    // Set calls return the old value, and 250 is clamped to the upper bound 100.
    EXPECT_EQ(bar.SetPos(250), 40);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetPos(-5);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(moved.count(), 3);

    bar.SetPos(95);
    // StepIt returns the old position; with the default step 10, 95 becomes 105, which wraps to 5.
    EXPECT_EQ(bar.StepIt(), 95);
    EXPECT_EQ(bar.GetPos(), 5);  // 105 starts over
    EXPECT_EQ(bar.SetStep(1), 10);
    bar.StepIt();
    EXPECT_EQ(bar.GetPos(), 6);
    EXPECT_FALSE(bar.SetRange(10, 10));
    EXPECT_TRUE(bar.SetRange(50, 60));
    // Narrowing the range pulls the position 6 up to the new lower bound 50.
    EXPECT_EQ(bar.GetPos(), 50);
}

TEST(StaticText, TextColourAndBoldAreKeptAndAnnounced)
{
    CStaticText line;
    QSignalSpy text(&line, &CStaticText::textChanged);
    QSignalSpy style(&line, &CStaticText::styleChanged);
    line.SetWindowText("Step 1 of 6...");
    line.SetWindowText("Step 1 of 6...");
    EXPECT_EQ(line.GetWindowText(), "Step 1 of 6...");
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(line.GetTextColor(), RGB(0, 0, 0));
    line.SetTextColor(0x0000FF);
    line.SetBold(true);
    // 0x0000FF holds red in its low byte, the layout the Win32 RGB macro builds.
    EXPECT_EQ(line.GetTextColor(), RGB(255, 0, 0));
    EXPECT_TRUE(line.IsBold());
    EXPECT_EQ(style.count(), 2);
    line.SetWindowText("");
    EXPECT_EQ(line.GetWindowText(), "");
}
