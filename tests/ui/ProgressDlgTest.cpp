/*
 * Tests CProgressDlg against an owner that counts the cancel requests it is sent. Cancel and
 * reject both ask through the recorded message box, and a request goes out only on a yes answer.
 * OnTimer hides the dialog unless m_bKeepVisible is set, and in skip mode it blinks the detail
 * line, which SetSkipPresentation(false) restores. The status labels must show store texts as
 * plain text.
 */
#include "UiTestSupport.h"

#include "ui/ProgressDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/MessageMap.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

namespace {

// Stands in for the dialog's owner: its message map counts WMU_CANCEL_REQUEST messages and keeps
// their parameters.
class CCancelCounter : public QObject
{
public:
    CCancelCounter()
    {
        m_map.Add(WMU_CANCEL_REQUEST, [this](WPARAM w, LPARAM l) {
            ++m_requests;
            // The two parameters are summed, so 0 means both were 0 and -1 means no request came.
            m_lastParams = int(w) + int(l);
            return LRESULT(1);
        });
    }
    // Messages the map handles stop here; all other events go on to QObject.
    bool event(QEvent* e) override { return m_map.Dispatch(e) || QObject::event(e); }

    CMessageMap m_map;
    int m_requests = 0;
    int m_lastParams = -1;
};

class ProgressDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { UiTestApp(); }

    CCancelCounter m_owner;
    // Declared after m_owner, the dialog is built after its owner and destroyed before it.
    CProgressDlg m_dlg{&m_owner};
    CRecordingMessageBoxService m_boxes;
};

QColor DetailColor(const CProgressDlg& dlg)
{
    return dlg.m_staticDetail->palette().color(QPalette::WindowText);
}

} // namespace

TEST_F(ProgressDlgTest, CancelAsksAndOnlyYesSendsOneRequestWhileTheWindowStays)
{
    m_dlg.m_bKeepVisible = true;
    m_dlg.show();
    m_boxes.m_yesNoAnswer = IDNO;
    m_dlg.m_btnCancel->click();
    EXPECT_EQ(m_boxes.m_texts, QStringList({"Do you really want to stop current process?"}));
    EXPECT_EQ(m_owner.m_requests, 0);

    m_boxes.m_yesNoAnswer = IDYES;
    m_dlg.m_btnCancel->click();
    EXPECT_EQ(m_owner.m_requests, 1);
    EXPECT_EQ(m_owner.m_lastParams, 0);
    m_dlg.reject();  // Escape asks the same question
    // Three questions were asked, for the No, the Yes and the reject, and only the two yes answers
    // sent requests.
    EXPECT_EQ(m_boxes.m_texts.size(), 3);
    EXPECT_EQ(m_owner.m_requests, 2);
    EXPECT_TRUE(m_dlg.isVisible());
}

TEST_F(ProgressDlgTest, TimerHidesTheWindowUnlessItIsMeantToBeVisible)
{
    m_dlg.show();
    // The flag is set after show(), so OnTimer reads it on each tick rather than at showing.
    m_dlg.m_bKeepVisible = true;
    m_dlg.OnTimer();
    EXPECT_TRUE(m_dlg.isVisible());
    m_dlg.m_bKeepVisible = false;
    m_dlg.OnTimer();
    EXPECT_FALSE(m_dlg.isVisible());
}

TEST_F(ProgressDlgTest, SkipPresentationBlinksTheDetailLineAndRestoresIt)
{
    m_dlg.SetSkipPresentation(true);
    EXPECT_EQ(m_dlg.m_btnCancel->text(), "Skip");
    EXPECT_TRUE(m_dlg.m_staticDetail->font().bold());
    // Three ticks in skip mode give black, red, black: the colour alternates each tick.
    const QColor expected[] = {Qt::black, QColor(255, 0, 0), Qt::black};
    for (const QColor& color : expected) {
        m_dlg.OnTimer();
        EXPECT_EQ(DetailColor(m_dlg), color);
    }
    m_dlg.SetSkipPresentation(false);
    m_dlg.OnTimer();
    // Leaving skip mode puts the colour back to black, the bold font off and the button text back
    // to "Cancel".
    EXPECT_EQ(DetailColor(m_dlg), QColor(Qt::black));
    EXPECT_EQ(m_dlg.m_btnCancel->text(), "Cancel");
    EXPECT_FALSE(m_dlg.m_staticDetail->font().bold());
    // The next blink goes on from the phase where the last one stopped.
    m_dlg.SetSkipPresentation(true);
    m_dlg.OnTimer();
    EXPECT_EQ(DetailColor(m_dlg), QColor(255, 0, 0));
}

TEST_F(ProgressDlgTest, StatusLinesShowStoreTextsAsPlainText)
{
    for (QLabel* line : {m_dlg.m_staticStep, m_dlg.m_staticInfo, m_dlg.m_staticDetail}) {
        line->setText("<b>Inbox</b><img src='http://example.com/x.png'>");
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(m_dlg.windowTitle(), "Processing...");
}
