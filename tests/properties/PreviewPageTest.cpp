/*
 * Checks how a stored MIME mail becomes a preview page and how its attachments are listed and
 * saved. MailBuilder builds and serialises mails with GMime, and UnpackMimePage turns them into a
 * CPreviewPage. The page gives a kind and decoded text, and Resource gives the bytes behind a URL
 * used in the page. DecodeHtmlBytes is checked on its own for the order in which it picks a
 * charset. GetEmlAttachmentNames and SaveEmlAttachment work on a mail that is first written to
 * disk.
 */
#include "properties/PreviewPage.h"
#include "platform/WorkFolders.h"

#include <gtest/gtest.h>
#include <gmime/gmime.h>
#include <QFile>
#include <QUrl>

namespace {

// The comma operator runs g_mime_init during static initialisation, before any test builds a mail.
const bool kGMimeReady = (g_mime_init(), true);

// Mails for the unpacker are written by GMime's own writer, not by hand.
class MailBuilder
{
public:
    // The builder holds one reference to its message, which the destructor drops.
    MailBuilder()
    {
        m_message = g_mime_message_new(TRUE);
        g_mime_message_set_subject(m_message, "test", nullptr);
    }
    ~MailBuilder() { g_object_unref(m_message); }

    // Each static helper returns a new object holding one reference, which the caller passes on to
    // Multipart, Attached or Bytes.
    static GMimeObject* Text(const char* subtype, const char* utf8)
    {
        GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
        g_mime_text_part_set_text(part, utf8);
        return GMIME_OBJECT(part);
    }
    static GMimeObject* Binary(const char* type, const char* subtype, const QByteArray& bytes)
    {
        GMimePart* part = g_mime_part_new_with_type(type, subtype);
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
        // The stream holds the raw bytes, so the wrapper is marked as not encoded; base64 applies
        // only to the serialised transfer.
        GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(part, wrapper);
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
        // The part and the wrapper hold their own references, so the local ones are dropped here.
        g_object_unref(wrapper);
        g_object_unref(stream);
        return GMIME_OBJECT(part);
    }
    // Marks the part as an attachment in place and returns the same object; a null name leaves out
    // the filename parameter.
    static GMimeObject* Attached(GMimeObject* part, const char* name)
    {
        g_mime_object_set_disposition(part, "attachment");
        if (name)
            g_mime_object_set_content_disposition_parameter(part, "filename", name);
        return part;
    }
    static GMimeObject* Multipart(const char* subtype, std::initializer_list<GMimeObject*> parts)
    {
        GMimeMultipart* multipart = g_mime_multipart_new_with_subtype(subtype);
        for (GMimeObject* part : parts) {
            g_mime_multipart_add(multipart, part);
            // The multipart keeps its own reference, so the one passed in is released here and the
            // caller needs no further cleanup.
            g_object_unref(part);
        }
        return GMIME_OBJECT(multipart);
    }
    // Takes over the body's reference, then serialises the whole message with the default format
    // options.
    QByteArray Bytes(GMimeObject* body)
    {
        g_mime_message_set_mime_part(m_message, body);
        g_object_unref(body);
        char* text = g_mime_object_to_string(GMIME_OBJECT(m_message), nullptr);
        QByteArray bytes(text);
        g_free(text);
        return bytes;
    }

private:
    GMimeMessage* m_message;
};

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

} // namespace

TEST(PreviewPage, HtmlMailShowsItsOwnPartsAndNothingOutside)
{
    GMimeObject* image = MailBuilder::Binary("image", "png", kPng);
    // This Content-ID differs in letter case from the cid: URL in the HTML, so the lookup must
    // ignore case.
    g_mime_object_set_content_id(image, "Image001.PNG@01D");
    GMimeObject* located = MailBuilder::Binary("image", "gif", "GIF89a");
    g_mime_object_set_header(located, "Content-Location", "pics/a.gif", nullptr);
    const QByteArray mail = MailBuilder().Bytes(MailBuilder::Multipart(
        "alternative", {MailBuilder::Text("plain", "plain words"),
                        MailBuilder::Multipart("related", {MailBuilder::Text("html", "<p>caf\u00e9 <img src=\"cid:image001.png@01D\"></p>"),
                                                           image, located})}));
    const CPreviewPage page = UnpackMimePage(mail);
    ASSERT_EQ(page.kind, CPreviewPage::Kind::Html);
    // The é in the HTML part must come through decoded, not as raw UTF-8 bytes.
    EXPECT_TRUE(page.text.contains(QStringLiteral("caf\u00e9"))) << page.text.toStdString();

    struct Case { const char* url; QByteArray bytes; };
    // Only the mail's own parts and inline image data resolve; a text/html data URL, web and file
    // URLs, and an unknown cid all give empty bytes.
    const Case cases[] = {
        {"cid:image001.png@01D", kPng},
        {"pics/a.gif", "GIF89a"},
        {"data:image/png;base64,iVBORw0KGgo=", QByteArray::fromHex("89504e470d0a1a0a")},
        {"data:text/html,<script>x</script>", {}},
        {"http://example.com/pics/a.gif", {}},
        {"https://example.com/track.png", {}},
        {"file:///etc/passwd", {}},
        {"cid:missing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.Resource(QUrl(QString::fromLatin1(c.url))), c.bytes) << c.url;
}

// Older mail programs name a mail's images by file name, or by a location
// of which only the file name matches: such a relative name finds the part
// (any letter case), a full address still finds nothing.
TEST(PreviewPage, RelativeImageNamesFindTheMailsOwnParts)
{
    // Only Logo.gif, the last segment of this absolute location, is open to a match by a relative
    // name.
    GMimeObject* byLocation = MailBuilder::Binary("image", "gif", "GIF89a-logo");
    g_mime_object_set_header(byLocation, "Content-Location", "file:///C:/Mail/Images/Logo.gif", nullptr);
    const QByteArray mail = MailBuilder().Bytes(MailBuilder::Multipart(
        "mixed", {MailBuilder::Text("html", "<img src=\"welcome.gif\"><img src=\"images/logo.GIF\">"),
                  MailBuilder::Attached(MailBuilder::Binary("image", "gif", "GIF89a-welcome"), "Welcome.GIF"),
                  byLocation}));
    const CPreviewPage page = UnpackMimePage(mail);
    ASSERT_EQ(page.kind, CPreviewPage::Kind::Html);
    struct Case { const char* url; QByteArray bytes; };
    // images/logo.GIF reaches the part through its file name, logo.GIF against Logo.gif, ignoring
    // case.
    const Case cases[] = {
        {"welcome.gif", "GIF89a-welcome"},
        {"WELCOME.gif", "GIF89a-welcome"},
        {"images/logo.GIF", "GIF89a-logo"},
        {"http://example.com/welcome.gif", {}},
        {"file:///tmp/welcome.gif", {}},
        {"other.gif", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.Resource(QUrl(QString::fromLatin1(c.url))), c.bytes) << c.url;
}

TEST(PreviewPage, TextMailIsDecodedByItsCharset)
{
    // Each text is set as UTF-8, serialised by GMime, and must read back unchanged.
    for (const char* text : {"caf\u00e9 cr\u00e8me", "\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", "plain ascii"}) {
        const QByteArray mail = MailBuilder().Bytes(MailBuilder::Text("plain", text));
        const CPreviewPage page = UnpackMimePage(mail);
        EXPECT_EQ(page.kind, CPreviewPage::Kind::Text);
        // trimmed drops the line ends that serialisation adds to the body.
        EXPECT_EQ(page.text.trimmed(), QString::fromUtf8(text)) << mail.constData();
    }
    // A charset label the system does not know still shows the bytes.
    const QByteArray odd = "Content-Type: text/plain; charset=x-nonesuch\r\n\r\nna\xefve\r\n";
    // With the label unknown, byte 0xEF must still come out as U+00EF, one character per byte.
    EXPECT_EQ(UnpackMimePage(odd).text.trimmed(), QStringLiteral("na\u00efve"));
}

TEST(PreviewPage, DamagedOrEmptyMailsGiveAnEmptyPage)
{
    const QByteArray attachedOnly = MailBuilder().Bytes(MailBuilder::Multipart(
        "mixed", {MailBuilder::Attached(MailBuilder::Text("html", "<p>attached</p>"), "a.html")}));
    // Empty input, text without headers, a multipart cut off after its first boundary, one with no
    // boundary parameter, a mail holding only an attachment, and 5000 zero bytes.
    const QByteArray inputs[] = {
        {},
        "no headers, no body",
        "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n",
        "Content-Type: multipart/mixed\r\n\r\n",
        attachedOnly,
        QByteArray(5000, '\0'),
    };
    for (const QByteArray& input : inputs) {
        const CPreviewPage page = UnpackMimePage(input);
        EXPECT_NE(page.kind, CPreviewPage::Kind::Html) << input.left(40).constData();
    }
    // An HTML part marked as an attachment is not taken as the page, which stays Empty.
    EXPECT_EQ(UnpackMimePage(attachedOnly).kind, CPreviewPage::Kind::Empty);
}

TEST(PreviewPage, HtmlBytesDecodeByMarkThenMetaThenWindows1252)
{
    struct Case { QByteArray bytes; QString text; };
    // In order: a UTF-8 mark, a UTF-16LE mark, a meta charset, an http-equiv meta, and no hint at
    // all, where 0x93 and 0x94 become curly quotes under Windows-1252.
    const Case cases[] = {
        {"\xEF\xBB\xBF<p>\xC3\xA9</p>", QStringLiteral("<p>\u00e9</p>")},
        {QByteArray("\xFF\xFE<\0p\0>\0", 8), QStringLiteral("<p>")},
        {"<meta charset=\"shift_jis\"><p>\x82\xa0</p>", QStringLiteral("<meta charset=\"shift_jis\"><p>\u3042</p>")},
        {"<META http-equiv=Content-Type content=\"text/html; charset=utf-8\">\xE2\x82\xAC",
         QStringLiteral("<META http-equiv=Content-Type content=\"text/html; charset=utf-8\">\u20ac")},
        {"<p>\x93quoted\x94</p>", QStringLiteral("<p>\u201cquoted\u201d</p>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeHtmlBytes(c.bytes), c.text) << c.bytes.constData();
}

TEST(PreviewPage, AttachmentNamesAreNamedAttachmentsInOrder)
{
    GMimeMessage* inner = g_mime_message_new(TRUE);
    g_mime_message_set_mime_part(inner, MailBuilder::Multipart("mixed", {MailBuilder::Attached(
                                            MailBuilder::Binary("application", "pdf", "%PDF"), "inner.pdf")}));
    // Wraps the inner mail as a message/rfc822 part; the part keeps its own reference, so inner is
    // released next.
    GMimeMessagePart* attachedMail = g_mime_message_part_new_with_message("rfc822", inner);
    g_object_unref(inner);
    GMimeObject* inlineImage = MailBuilder::Binary("image", "png", kPng);
    g_mime_part_set_filename(GMIME_PART(inlineImage), "inline.png");
    // A file name but an inline disposition, so this part must not count as an attachment.
    g_mime_object_set_disposition(inlineImage, "inline");

    const QByteArray mail = MailBuilder().Bytes(MailBuilder::Multipart(
        "mixed", {MailBuilder::Text("plain", "body"),
                  MailBuilder::Attached(MailBuilder::Binary("application", "zip", "PK"), "first.zip"),
                  MailBuilder::Attached(MailBuilder::Binary("application", "octet-stream", "x"), nullptr),
                  inlineImage,
                  MailBuilder::Attached(GMIME_OBJECT(attachedMail), "Fwd message"),
                  MailBuilder::Attached(MailBuilder::Text("plain", "t"), "\u00fcber.txt")}));
    const QString path = GetUserTempFolder() + QStringLiteral("names.eml");
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mail);
    file.close();

    // Names are appended after whatever the list already holds.
    QStringList names{QStringLiteral("kept")};
    GetEmlAttachmentNames(path, names);
    // Order follows the parts; the body, the unnamed attachment, the inline image and the pdf
    // inside the attached mail are left out.
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("first.zip"), QStringLiteral("Fwd message"),
                                  QStringLiteral("\u00fcber.txt")}));
    QStringList none;
    // A path that cannot be read leaves the list untouched.
    GetEmlAttachmentNames(path + QStringLiteral(".missing"), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(PreviewPage, AnAttachmentOpensFromItsOwnBytesInsideTheWorkFolder)
{
    // Longer than a file system takes a name (255 bytes; 'é' takes two).
    const QString longStart = QString(300, QChar(0xE9));
    // 300 é plus .pdf comes to 604 bytes in UTF-8.
    const QByteArray longName = (longStart + QStringLiteral(".pdf")).toUtf8();
    const QByteArray mail = MailBuilder().Bytes(MailBuilder::Multipart(
        "mixed", {MailBuilder::Text("plain", "body"),
                  MailBuilder::Attached(MailBuilder::Binary("application", "x-sh", "echo evil"), "../../evil.sh"),
                  MailBuilder::Attached(MailBuilder::Binary("application", "pdf", "%PDF-1.4"), "C:\\docs\\report.pdf"),
                  MailBuilder::Attached(MailBuilder::Binary("application", "octet-stream", "x"), ".."),
                  MailBuilder::Attached(MailBuilder::Binary("application", "pdf", "%PDF-1.7"), longName.constData())}));
    const QString folder = GetUserTempFolder() + QStringLiteral("open-work/");
    DeleteFolderTree(folder);
    ASSERT_TRUE(CreateFolderPath(folder));
    const QString eml = folder + QStringLiteral("item.eml");
    QFile file(eml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mail);
    file.close();

    struct Case { int index; QString name; QByteArray bytes; };
    // Indexes count attachments from 0 after the body. Leading path parts in either slash style
    // are dropped, a bare .. becomes attachment, and the long name is cut to 125 é (250 bytes)
    // plus .pdf, 254 bytes in all.
    const Case cases[] = {{0, QStringLiteral("evil.sh"), "echo evil"},
                          {1, QStringLiteral("report.pdf"), "%PDF-1.4"},
                          {2, QStringLiteral("attachment"), "x"},
                          {3, longStart.left(125) + QStringLiteral(".pdf"), "%PDF-1.7"}};
    for (const Case& c : cases) {
        const QString path = SaveEmlAttachment(eml, c.index, folder);
        EXPECT_EQ(path, folder + c.name);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), c.bytes);
        // Saved files give no read access to the group or to others.
        EXPECT_EQ(written.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    // No evil.sh appears in the temp folder above the work folder either.
    EXPECT_FALSE(QFile::exists(GetUserTempFolder() + QStringLiteral("evil.sh")));
    // Index 4 lies past the four attachments, so nothing is saved and the path comes back empty.
    EXPECT_TRUE(SaveEmlAttachment(eml, 4, folder).isEmpty());
}
