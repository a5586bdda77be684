/*
 * Checks four shell-style widgets on their own: the rich-text browser loads only local files and
 * Qt resources and leaves links inert, the path edit turns pipe-separated chooser filters into Qt
 * dialog filters, the system image list picks icons by file type, and the caption control moves
 * its text right only when it has an icon. Each GUI test calls UiTestApp first so that a Qt
 * application exists before any widget is built.
 */
#include "UiTestSupport.h"

#include "ui/BrowsePathEdit.h"
#include "ui/CaptionStatic.h"
#include "ui/SystemImageList.h"
#include "ui/WebBrowser2.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTextDocument>

TEST(WebBrowser2, ReadsOnlyLocalFilesAndResourcesAndFollowsNoLinks)
{
    UiTestApp();
    CWebBrowser2 browser;
    EXPECT_FALSE(browser.openLinks());
    EXPECT_FALSE(browser.openExternalLinks());

    // InvokeDispid500 loads a page by path; a path starting with ':/' names a Qt resource.
    browser.InvokeDispid500(":/pages/completed.html");
    EXPECT_TRUE(browser.toPlainText().contains("Completed"));

    // Remote schemes, a scheme-relative URL and a file URL with a host all load nothing, so an
    // image named in a page never reaches the network.
    const char* refused[] = {"http://example.com/bug.png", "https://example.com/a.css",
                             "ftp://example.com/x", "//example.com/bug.png",
                             "file://example.com/share/x.png"};
    for (const char* url : refused)
        EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl(url)).isValid()) << url;
    EXPECT_TRUE(browser.loadResource(QTextDocument::HtmlResource, QUrl("qrc:/pages/progress.html")).isValid());

    QTemporaryDir dir;
    QFile page(dir.filePath("mail.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page embeds a remote image, yet its text still shows, because the refused image does not
    // stop the page from loading.
    page.write("<html><body>local <img src='http://example.com/bug.png'> body</body></html>");
    page.close();
    browser.InvokeDispid500(page.fileName());
    EXPECT_TRUE(browser.toPlainText().contains("local"));

    browser.InvokeDispid500("http://example.com/page.html");  // never fetched
    // The http address leaves the document empty rather than keeping the text of the previous
    // local page.
    EXPECT_TRUE(browser.toPlainText().isEmpty());
}

TEST(BrowsePathEdit, FileChooserFiltersBecomeQtFilters)
{
    struct Case { const char* filter; const char* expected; };
    // The double pipe ends the list, and each description and pattern pair becomes 'desc
    // (pattern)', with pairs joined by ';;'. A ';' between patterns becomes a space, as the third
    // case shows.
    const Case cases[] = {
        {"Snp File(*.qsnonp)|*.QSNONP||", "Snp File(*.qsnonp) (*.QSNONP)"},
        {"OST File(*.ost)|*.ost|PST File(*.pst)|*.pst||", "OST File(*.ost) (*.ost);;PST File(*.pst) (*.pst)"},
        {"Stores|*.ost;*.pst||", "Stores (*.ost *.pst)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBrowsePathEdit::ToDialogFilter(c.filter), c.expected) << c.filter;
}

TEST(SystemImageList, IndexDependsOnTheFileTypeAloneNotOnTheFile)
{
    UiTestApp();
    QTemporaryDir dir;
    QFile existing(dir.filePath("x.ost"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    CSystemImageList icons;
    const int ost = icons.GetFileIconIndex("x.ost", true);
    EXPECT_EQ(icons.GetFileIconIndex(existing.fileName(), true), ost);
    // The file need not exist and the case of the extension is ignored: a missing
    // '/nowhere/y.OST', passed with false, still gets the index of x.ost.
    EXPECT_EQ(icons.GetFileIconIndex("/nowhere/y.OST", false), ost);
    const int text = icons.GetFileIconIndex("notes.txt", true);
    EXPECT_EQ(icons.GetFileIconIndex("other.txt", true), text);
    EXPECT_NE(icons.GetFileIconIndex("picture.png", true), text);
    EXPECT_LT(text, icons.GetImageCount());
}

TEST(CaptionStatic, TextStartsAfterTheIconRoomOnlyWithAnIcon)
{
    UiTestApp();
    CCaptionStatic caption;
    caption.resize(200, 21);
    caption.SetText("Folder List");
    EXPECT_EQ(caption.TextRect().left(), 0);
    caption.SetIcon(QIcon(QPixmap(16, 16)));
    // The 16-pixel icon moves the left edge of the text to x = 20, which leaves 4 pixels beyond
    // the icon width.
    EXPECT_EQ(caption.TextRect().left(), 20);
    EXPECT_FALSE(caption.grab().isNull());  // paints without a store or a frame
}
