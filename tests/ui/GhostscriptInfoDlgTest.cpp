/*
 * Checks the information dialog's texts and default button. It also checks that its link hands the
 * download address to QDesktopServices without leaving the dialog, and that Escape rejects it
 * while OK accepts it.
 */
#include "UiTestSupport.h"

#include "ui/GhostscriptInfoDlg.h"
#include "ui/LinkButton.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>

namespace {

// Takes the addresses QDesktopServices hands to a handler for their scheme.
class CUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> m_urls;
public Q_SLOTS:
    // Called by name through QDesktopServices, hence a slot.
    void Open(const QUrl& url) { m_urls << url; }
};

TEST(GhostscriptInfoDlgTest, ShowsItsTextsOpensTheDownloadPageAndEndsOnEscape)
{
    UiTestApp();
    CUrlCatcher catcher;
    // Routes every https address to the catcher so no browser starts; it is unset right after the
    // click.
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    CGhostscriptInfoDlg dlg;
    dlg.show();
    FlushEvents();

    EXPECT_EQ(dlg.windowTitle(), QString("Information"));
    EXPECT_EQ(dlg.m_wndNeeds->text(), QString("Ghostscript needs to be installed to convert PST file(s) to PDF. "
                                              "Download the Ghostscript from the following url :"));
    EXPECT_EQ(dlg.m_wndAgain->text(), QString("Start the conversion again after installing Ghostscript."));
    EXPECT_EQ(dlg.m_wndLink->text(), QString("https://ghostscript.com/releases/gsdnld.html"));
    EXPECT_EQ(dlg.m_wndOk->text(), QString("OK"));
    EXPECT_TRUE(dlg.m_wndOk->isDefault());

    dlg.m_wndLink->click();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.m_urls, QList<QUrl>{QUrl("https://ghostscript.com/releases/gsdnld.html")});
    EXPECT_TRUE(dlg.isVisible());

    // exec blocks, so Escape is queued to arrive inside the dialog's own event loop.
    QTimer::singleShot(0, &dlg, [&dlg] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &escape);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    // The same dialog is run again after being rejected, now ended by OK.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.m_wndOk->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
}

} // namespace

#include "GhostscriptInfoDlgTest.moc"
