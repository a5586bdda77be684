// The preview's views over their models: where the body, the attachment list
// and the item text go, the two halves of the advanced view, the keys the
// body ignores, and the hex lines.
#include "UiTestSupport.h"

#include "ui/AdvancePropertyView.h"
#include "ui/MessageBodyDlg.h"
#include "ui/PellurnMailPreviewView.h"
#include "ui/PellurnMailPreviewViewEX.h"
#include "ui/WebBrowser2.h"

#include "platform/ShownText.h"
#include "platform/widgets/HexView.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "platform/MessageBoxService.h"
#include "platform/widgets/DesktopServices.h"
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

TEST(PreviewViews, LayoutFollowsKindRecipientsAndAttachments)
{
    UiTestApp();
    // Each case gives a kind number, whether Cc and Bcc lines get text, whether one attachment is
    // listed, and the geometry expected for the body, the attachment list and the item text in an
    // 800 by 600 view.
    struct Case { const char* name; int kind; bool cc; bool bcc; bool attachments; QRect body; QRect list; QRect text; };
    // Every body ends at y 586, which is 600 less a 14-pixel margin; with no item text its x is 14
    // and its width 772, so 14 + 772 + 14 = 800. In the contact case the item text takes 14 to 407
    // (14 + 393) and the body fills 407 to 786.
    const Case cases[] = {
        {"mail", 0, false, false, false, QRect(14, 130, 772, 456), QRect(0, 0, 0, 0), QRect(14, 110, 0, 476)},
        {"contact", 11, false, false, false, QRect(407, 130, 379, 456), QRect(0, 0, 0, 0), QRect(14, 110, 393, 476)},
        {"task with cc, bcc, attachments", 9, true, true, true, QRect(407, 161, 379, 425), QRect(114, 105, 672, 35),
         QRect(14, 161, 393, 425)},
        {"sticky note", 12, false, true, true, QRect(14, 146, 772, 440), QRect(114, 90, 672, 35), QRect(14, 146, 0, 440)},
    };
    for (const Case& c : cases) {
        CPellurnMailPreviewView view;
        view.resize(800, 600);
        view.SetFromSubjectKind(QStringLiteral("Ann"), QStringLiteral("Hi"), c.kind, QString());
        view.GetModel().ShowPlainText(QStringLiteral("body"));
        // An empty QString passes no Cc or Bcc text, which the first case expects to leave the
        // body's top at 130.
        view.SetHeaderTexts(QStringLiteral("Bob"), c.cc ? QStringLiteral("Cy") : QString(),
                            c.bcc ? QStringLiteral("Di") : QString());
        // An empty list must leave the attachment list at a zero rectangle and HasAttachmentsLine
        // false.
        view.GetModel().FillAttachmentList(c.attachments ? QStringList{QStringLiteral("a.txt")} : QStringList());
        EXPECT_EQ(view.GetBodyDialog()->geometry(), c.body) << c.name;
        EXPECT_EQ(view.GetAttachmentList()->geometry(), c.list) << c.name;
        EXPECT_EQ(view.GetItemTextControl()->geometry(), c.text) << c.name;
        EXPECT_EQ(view.HasAttachmentsLine(), c.attachments) << c.name;
    }
    // A page from a resource drops the header rows: its body fills the view less the 14-pixel
    // margin, 14 + 772 + 14 = 800 and 14 + 572 + 14 = 600.
    CPellurnMailPreviewView page;
    page.resize(800, 600);
    page.ShowPage(QStringLiteral(":/pages/completed.html"));
    EXPECT_EQ(page.GetBodyDialog()->geometry(), QRect(14, 14, 772, 572));
}

TEST(PreviewViews, BeforeAnyItemAndKeysTheBodyIgnores)
{
    UiTestApp();
    CPellurnMailPreviewView view;
    // Before any item is set, the header fields hold their labels.
    EXPECT_EQ(view.GetModel().GetFromText(), QStringLiteral("From"));
    EXPECT_EQ(view.GetModel().GetDateText(), QStringLiteral("Date"));
    EXPECT_EQ(view.GetModel().GetToText(), QStringLiteral("To"));
    view.resize(500, 400);
    view.show();
    // Both "\r\r\n" and "\r\n" are expected to come out as one "\n" each.
    view.GetModel().ShowPlainText(QStringLiteral("one\r\r\ntwo\r\n"));
    QPlainTextEdit* edit = view.GetBodyDialog()->GetEdit();
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("one\ntwo\n"));
    // Each key must be accepted by the edit, yet the text and the body dialog stay as they were
    // afterwards.
    for (const int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        EXPECT_TRUE(press.isAccepted());
    }
    EXPECT_TRUE(view.GetBodyDialog()->isVisible());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("one\ntwo\n"));
}

TEST(PreviewViews, AdvancedViewSplitsInHalfAndShowsTheChosenValue)
{
    UiTestApp();
    CPellurnMailPreviewViewEX tabs;
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Simple View"));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Advanced Properties View"));
    CAdvancePropertyView& view = *tabs.GetPropertyView();
    view.resize(600, 401);
    // OnSize is called directly so the split does not wait on a resize event; a height of 401
    // gives the grid the lower half, 200, and the preview tabs the remaining 201 from y 200.
    view.OnSize(600, 401);
    EXPECT_EQ(view.GetGrid()->geometry(), QRect(0, 0, 600, 200));
    EXPECT_EQ(view.GetPreviewTabs()->geometry(), QRect(0, 200, 600, 201));
    EXPECT_EQ(view.GetPreviewTabs()->tabText(0), QStringLiteral("Hex Preview"));
    EXPECT_EQ(view.GetPreviewTabs()->tabText(2), QStringLiteral("Unicode Txt Preview"));
    // Column 4 is hidden, though AddRow below still fills all five cells.
    EXPECT_TRUE(view.GetGrid()->isColumnHidden(4));
    // A name longer than its column is told whole as the cell's tip.
    view.GetModel().AddRow({QStringLiteral("PR_IMPORTANCE_OF_A_LONG_NAME"), QStringLiteral("0x00170003"),
                            QStringLiteral("32-bit integer"), QStringLiteral("1"), QString()});
    // Only column 0 is checked for the tip; its text is wider than the column at this size.
    const QModelIndex name = view.GetGrid()->model()->index(0, 0);
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString(), QStringLiteral("PR_IMPORTANCE_OF_A_LONG_NAME"));
    // Rows are cleared so the grid is empty before the hex checks.
    view.GetModel().RemoveAll();

    const uint8_t bytes[] = {'A', 'B', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 'z'};
    view.GetHexView()->SetData(sizeof(bytes), bytes);
    EXPECT_EQ(view.GetHexView()->LineCount(), 2);
    EXPECT_TRUE(view.GetHexView()->LineText(0).startsWith(QStringLiteral("00000000  41 42 00 01")));
    EXPECT_TRUE(view.GetHexView()->LineText(1).startsWith(QStringLiteral("00000010  7A ")));
    // A zero size with a null pointer must empty the view rather than keep the last data.
    view.GetHexView()->SetData(0, nullptr);
    EXPECT_EQ(view.GetHexView()->LineCount(), 0);
}

TEST(PreviewViews, MailPagesLoadNothingFromOutside)
{
    UiTestApp();
    CWebBrowser2 browser;
    CPreviewPage page;
    page.kind = CPreviewPage::Kind::Html;
    page.text = QStringLiteral("<img src=\"cid:a\"><img src=\"http://x/y.png\"><img src=\"file:///etc/passwd\">");
    // Only the registered cid resource returns bytes; the http and file images are asked for but
    // must come back as invalid QVariants.
    page.m_resources.insert(QStringLiteral("cid:a"), QByteArray("GIF89a"));
    browser.ShowMailPage(page);
    EXPECT_EQ(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:a"))).toByteArray(),
              QByteArray("GIF89a"));
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://x/y.png"))).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
}

// The page view lays out HTML whose words a line can hold; a word longer than
// that (or HTML too long, or only the start of a part) shows as its source
// text, a page's worth of it in lines it can lay out at once, with a note
// where it stops. Ordinary pages show as they are.
TEST(PreviewViews, MailPagesAreLaidOutOnlyWhereTheirLinesCanBreak)
{
    UiTestApp();
    // A single word of 10,000 characters with no break in it, longer than any line the view can
    // wrap.
    const QString word = QString(10'000, QLatin1Char('w'));
    const QString seeAll = QStringLiteral("Save the item to see all of it.");
    // The flag cut sets m_bCut, which marks the page as only the start of its part; laidOut says
    // whether the HTML is expected to be rendered rather than shown as source.
    struct Case { const char* name; CPreviewPage::Kind kind; QString text; bool cut; bool laidOut; };
    const Case cases[] = {
        {"ordinary", CPreviewPage::Kind::Html, QStringLiteral("<p>Hello <b>world</b></p>"), false, true},
        {"long words in paragraphs", CPreviewPage::Kind::Html, "<p>" + word + "</p><p>" + word + "</p>", false, true},
        {"one long word", CPreviewPage::Kind::Html, "<p>" + word + word + "</p>", false, false},
        {"one long word in inline parts", CPreviewPage::Kind::Html, "<p>" + word + "<b>" + word + "</b></p>", false, false},
        {"words of non-breaking spaces", CPreviewPage::Kind::Html, "<p>" + QString(word + QChar(0xA0)).repeated(2) + "</p>", false, false},
        {"only the start of a part", CPreviewPage::Kind::Html, QStringLiteral("<p>Hello</p>"), true, false},
        {"a long text", CPreviewPage::Kind::Text, QString(word + QChar(0xA0)).repeated(30), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWebBrowser2 browser;
        browser.resize(600, 400);
        browser.show();
        CPreviewPage page;
        page.kind = c.kind;
        page.text = c.text;
        page.m_bCut = c.cut;
        browser.ShowMailPage(page);
        const QString shown = browser.toPlainText();
        // Source text starts with the literal "<p>", so this holds only for HTML that was not laid
        // out; laid-out HTML and text pages start with their words.
        EXPECT_EQ(shown.startsWith(QLatin1String("<p>")), c.kind == CPreviewPage::Kind::Html && !c.laidOut);
        // The 300 extra characters leave room for the closing note after a page's worth of text.
        EXPECT_LE(shown.size(), kShownPageLength + 300);
        for (const QStringView line : QStringView(shown).split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), c.laidOut ? 2 * word.size() + 1 : kShownPageLineLength);
        // The note is due when the part was cut or the text is longer than a page; "only the start
        // of a part" is twelve characters yet noted because m_bCut is set.
        const bool noted = c.cut || c.text.size() > kShownPageLength;
        EXPECT_EQ(shown.endsWith(seeAll + QLatin1Char(']')), noted);
    }
}

namespace {

// A mail in folder whose one attachment is a text file, opened from the
// preview's attachment list into opened (times times) with opener standing
// in for the desktop; the message boxes shown come back.
QStringList OpenOnlyAttachment(const QString& folder, const QByteArray& name, const QByteArray& content,
                               const CUrlOpener& opener, const QString& opened = QString(), int times = 1)
{
    // The helper writes a two-part MIME mail: a plain-text body, then one plain-text part whose
    // disposition names the given file name.
    const QString eml = folder + "item.eml";
    QFile file(eml);
    // A write failure comes back as a box text, so the caller's check on the boxes fails instead
    // of the helper aborting.
    if (!file.open(QIODevice::WriteOnly))
        return {QStringLiteral("cannot write ") + eml};
    file.write("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
               "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n"
               + content + "\r\n--b--\r\n");
    file.close();
    // UrlOpener is shared by all code, so it is set just for these opens and reset to nullptr
    // afterwards so no later test calls the lambda.
    UrlOpener() = opener;
    // The recorder is created before the view so every box the view shows is caught in m_texts.
    CRecordingMessageBoxService boxes;
    CPellurnMailPreviewView view;
    view.GetModel().SetSourceMail(eml);
    view.GetModel().FillAttachmentList({QString::fromUtf8(name)});
    view.GetAttachmentList()->setCurrentRow(0);
    for (int i = 0; i < times; ++i)
        view.OpenSelected(opened.isEmpty() ? folder : opened);
    UrlOpener() = nullptr;
    return boxes.m_texts;
}

} // namespace

// A name from the store never leads outside the folder of opened files: the
// attachment's own bytes are written there, each time into a new private
// folder of its own under its base name, then opened. Opened twice, the
// second copy leaves the first, which a program may still be reading, alone.
TEST(PreviewViews, AnAttachmentOpensFromItsBytesInAFolderOfItsOwn)
{
    UiTestApp();
    QTemporaryDir dir;
    const QString folder = dir.path() + "/work/";
    const QString openedFiles = dir.path() + "/opened/";
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(openedFiles));
    QStringList paths;
    // The name climbs two folders up; the checks below expect only its base name to be used.
    const QStringList boxes = OpenOnlyAttachment(
        folder, "../../evil.txt", "echo evil",
        [&paths](const QUrl& url) { paths << url.toLocalFile(); return true; }, openedFiles, 2);
    if (!boxes.isEmpty()) {
        // The desktop knows no program for ".txt": the copies are written all the same.
        EXPECT_EQ(boxes, QStringList(2, "No application is associated by this file"));
        // The lambda returns true, yet when boxes were shown the opener's paths are not all
        // gathered, so the written copies are found by listing each subfolder of openedFiles.
        for (const QString& own : QDir(openedFiles).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            paths << openedFiles + own + "/evil.txt";
    }
    ASSERT_EQ(paths.size(), 2);
    // Two opens must give two different paths, so the second copy does not overwrite the first.
    EXPECT_NE(paths[0], paths[1]);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo info(path);
        EXPECT_EQ(info.fileName(), "evil.txt");
        // Each copy's folder sits directly under openedFiles, one level down, never above it.
        EXPECT_EQ(QFileInfo(info.path()).absolutePath(), QDir(openedFiles).absolutePath());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                        | QFile::WriteOther | QFile::ExeOther;
        // The folder must grant group and other users nothing: read, write and execute bits are
        // all clear.
        EXPECT_EQ(QFileInfo(info.path()).permissions() & others, QFile::Permissions());
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("echo evil"));
    }
    // The "../.." in the name must not place a file at the top of the temporary folder.
    EXPECT_FALSE(QFile::exists(dir.path() + "/evil.txt"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).contains("item.eml"));
    // The work folder holds only item.eml: no attachment copy is written beside the mail.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

// When the desktop has no program for the attachment, the user is told so.
TEST(PreviewViews, AnAttachmentNoProgramTakesIsReported)
{
    UiTestApp();
    QTemporaryDir dir;
    const QString folder = dir.path() + "/work/";
    ASSERT_TRUE(QDir().mkpath(folder));
    int asked = 0;
    // The opener reports failure, so the one box text is the only result the user sees.
    const QStringList boxes = OpenOnlyAttachment(folder, "notes.txt", "notes", [&asked](const QUrl&) { ++asked; return false; });
    EXPECT_EQ(boxes, QStringList({"No application is associated by this file"}));
    // The opener is allowed to be asked at most once, or not at all, but never retried.
    EXPECT_LE(asked, 1);
}

TEST(PreviewViews, StartPageFillsTheView)
{
    UiTestApp();
    CPellurnMailPreviewView view;
    view.resize(400, 300);
    view.show();
    // A fresh view holds the start page as a full page, with no item shown.
    EXPECT_TRUE(view.GetModel().IsFullPage());
    // As for any full page, the body fills 400 by 300 less the 14-pixel margin on each side.
    EXPECT_EQ(view.GetBodyDialog()->geometry(), QRect(14, 14, 372, 272));
    EXPECT_TRUE(view.GetBodyDialog()->GetBrowser()->toPlainText().contains("Select a folder"));
}
