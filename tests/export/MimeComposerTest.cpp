// The composer's message as two readers we did not write see it: GMime and
// Python's email package. Store texts in several scripts come back exact;
// names that try to start header lines or leave the folder start nothing.
#include "export/GMimeSupport.h"
#include "export/MimeComposer.h"
#include "platform/FileTime.h"
#include "store/ComposeInput.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

// Runs read_eml.py on one file and returns the object filed under that path in the JSON the script
// prints. The wait's result is not checked, and output that is not a JSON object gives an empty
// object, so each field read from it comes back empty.
QJsonObject ReadWithPython(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OST_SOURCE_DIR "/tests/export/read_eml.py"), path});
    python.waitForFinished(60000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(path).toObject();
}

// Neither the open nor the write is checked, and the path comes back either way. A name written
// again replaces its earlier contents, as body.txt and data.bin are replaced in each round of the
// script test.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The header lines up to the first CRLF blank line. With no such line, indexOf gives -1 and
// left(-1) returns the whole file.
QByteArray HeaderSection(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    return all.left(all.indexOf("\r\n\r\n"));
}

struct ScriptCase
{
    const char* name;
    QString subject;
    QString sender;
    QString fileName;
};

class MimeComposerTest : public testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString Folder() const { return m_dir.path() + QLatin1Char('/'); }
};

TEST_F(MimeComposerTest, TextsInEveryScriptReadBackExact)
{
    // Latin-1 letters, Cyrillic and Japanese, each used in the subject, the sender name and the
    // attachment name, so each of these headers must carry text beyond ASCII.
    const ScriptCase cases[] = {
        {"latin-1", QString::fromUtf16(u"Caf\u00e9 cr\u00e8me"), QString::fromUtf16(u"J\u00f6rn K\u00f6ttmann"),
         QString::fromUtf16(u"r\u00e9sum\u00e9.pdf")},
        {"cyrillic", QString::fromUtf16(u"\u041f\u0440\u0438\u0432\u0435\u0442"),
         QString::fromUtf16(u"\u0418\u0432\u0430\u043d"), QString::fromUtf16(u"\u043e\u0442\u0447\u0451\u0442.txt")},
        {"japanese", QString::fromUtf16(u"\u65e5\u672c\u8a9e\u306e\u4ef6\u540d"),
         QString::fromUtf16(u"\u5c71\u7530\u592a\u90ce"),
         QString::fromUtf16(u"\u65e5\u672c\u8a9e\u306e\u9577\u3044\u30d5\u30a1\u30a4\u30eb\u540d\u3067\u3059.docx")},
    };
    for (const ScriptCase& c : cases) {
        CComposeInput input;
        input.m_strSubject = c.subject;
        // There is no space before the angle bracket, and the From check below only asks that the
        // name Python reads start with the sender.
        input.m_strFrom = c.sender + QStringLiteral("<sender@example.com>");
        const QString text = WriteFile(m_dir, QStringLiteral("body.txt"), QByteArray("Hello\r\n"));
        // Three bytes, including a NUL and 0xFF; a decoded size of 3 at the attachment check shows
        // they pass through unchanged.
        const QString data = WriteFile(m_dir, QStringLiteral("data.bin"), QByteArray("\x00\x01\xFF", 3));
        CAttachmentLists attachments;
        attachments.Append(QString(), c.fileName, data, QString(), false);
        QString reason;
        const QString path = CMimeComposer().ComposeEml(Folder(), {CBodyKind::Text, text, false, false, {}}, attachments, input,
                                                         reason);
        ASSERT_FALSE(path.isEmpty()) << c.name << reason.toStdString();

        GOwned<GMimeMessage> message = LoadMessageFile(path);
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(QString::fromUtf8(g_mime_message_get_subject(message.get())), c.subject) << c.name;
        const QJsonObject python = ReadWithPython(path);
        EXPECT_EQ(python.value("subject").toString(), c.subject) << c.name;
        EXPECT_TRUE(python.value("from").toString().startsWith(c.sender)) << c.name;
        const QJsonArray parts = python.value("parts").toArray();
        // Part 0 is the text body and part 1 the single attachment.
        ASSERT_EQ(parts.size(), 2) << c.name;
        EXPECT_EQ(parts[1].toObject().value("filename").toString(), c.fileName) << c.name;
        EXPECT_EQ(parts[1].toObject().value("size").toInt(), 3) << c.name;
        EXPECT_TRUE(python.value("crlf_only").toBool()) << c.name;
        EXPECT_TRUE(python.value("head_is_7bit").toBool()) << c.name;
    }
}

// Names are data: they never start a header line, two of one name both
// survive, and a part that cannot be read shifts nothing.
TEST_F(MimeComposerTest, HostileAndRepeatedNamesStayParameters)
{
    const QString names[] = {QStringLiteral("../../x"), QStringLiteral("a b;c.txt"), QStringLiteral("x\r\nBcc: y@z"),
                             QStringLiteral("same.txt"), QStringLiteral("same.txt")};
    CAttachmentLists attachments;
    int n = 0;
    for (const QString& name : names) {
        // Each data file holds its index as text, so the two same.txt parts carry 3 and 4 and
        // their digests must differ.
        const QString data = WriteFile(m_dir, QStringLiteral("d%1.Bin").arg(n), QByteArray::number(n));
        attachments.Append(QString(), name, data, QString(), false);
        // After the third name, a file that does not exist is appended, which gives six
        // attachments of which the fourth cannot be read.
        if (n == 2)
            attachments.Append(QString(), QStringLiteral("missing.txt"), m_dir.filePath("none.Bin"), QString(), false);
        ++n;
    }
    CComposeInput input;
    // This subject would start a Bcc line if its CR LF were written raw; the last checks look for
    // that Bcc both in Python's reading and in the header bytes.
    input.m_strSubject = QStringLiteral("x\r\nBcc: evil@example.com");
    QString reason;
    const QString path = CMimeComposer().ComposeEml(Folder(), {}, attachments, input, reason);
    ASSERT_FALSE(path.isEmpty());
    const QJsonObject python = ReadWithPython(path);
    EXPECT_TRUE(python.value("bcc").toArray().isEmpty());
    const QJsonArray parts = python.value("parts").toArray();
    // The text body plus five parts: the unreadable attachment adds none, and the ones after it
    // keep their order.
    ASSERT_EQ(parts.size(), 6);
    // The CR and LF of the third name are expected back as two spaces; the other names are
    // expected exactly.
    const QStringList expected = {QStringLiteral("../../x"), QStringLiteral("a b;c.txt"), QStringLiteral("x  Bcc: y@z"),
                                  QStringLiteral("same.txt"), QStringLiteral("same.txt")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i + 1].toObject().value("filename").toString(), expected[i]);
        EXPECT_TRUE(parts[i + 1].toObject().value("defects").toArray().isEmpty()) << i;
    }
    EXPECT_NE(parts[4].toObject().value("sha1").toString(), parts[5].toObject().value("sha1").toString());
    EXPECT_FALSE(HeaderSection(path).contains("\nBcc:"));
}

// One HTML body file: its raw bytes, whether they are UTF-16, the input's internet code page (0
// for none), the charset the body must be declared in and the text it must decode to.
struct HtmlCase
{
    const char* name;
    QByteArray bytes;
    bool utf16;
    uint32_t internetCodePage;
    const char* charset;
    QString text;
};

// The HTML body is declared in the charset its bytes are in.
TEST_F(MimeComposerTest, HtmlBodyDeclaredInItsRealCharset)
{
    const QString cafe = QString::fromUtf16(u"<p>caf\u00e9</p>");
    // 0xE9 is é in windows-1252 but is not valid UTF-8 on its own, so code page 65001 (UTF-8) must
    // give way to windows-1252. With no code page, the meta tag names koi8-r, in which the
    // expected text reads 0xC1 as а. UTF-16 input in the host's byte order goes out as UTF-8.
    const HtmlCase cases[] = {
        {"windows-1252 by code page", "<p>caf\xE9</p>", false, 1252, "windows-1252", cafe},
        {"code page the bytes do not fit", "<p>caf\xE9</p>", false, 65001, "windows-1252", cafe},
        {"meta charset", "<meta charset=\"koi8-r\"><p>\xC1</p>", false, 0, "koi8-r",
         QString::fromUtf16(u"<meta charset=\"koi8-r\"><p>\u0430</p>")},
        {"unicode html", QByteArray(reinterpret_cast<const char*>(cafe.utf16()), cafe.size() * 2), true, 0, "utf-8",
         cafe},
    };
    for (const HtmlCase& c : cases) {
        CComposeInput input;
        input.m_nInternetCodePage = c.internetCodePage;
        const QString html = WriteFile(m_dir, QStringLiteral("body.html"), c.bytes);
        QString reason;
        const QString path = CMimeComposer().ComposeEml(Folder(), {CBodyKind::Html, html, c.utf16, false, {}}, {}, input, reason);
        const QJsonObject body = ReadWithPython(path).value("parts").toArray()[0].toObject();
        EXPECT_EQ(body.value("charset").toString(), QLatin1String(c.charset)) << c.name;
        // Trimmed, so line ends the reader leaves around the text do not count.
        EXPECT_EQ(body.value("text").toString().trimmed(), c.text) << c.name;
    }
}

// The Date is the delivery time to the second; an item without transport
// headers still gets its sender as From.
TEST_F(MimeComposerTest, DateFromDeliveryTimeAndFromWithoutHeaders)
{
    CComposeInput input;
    // No header block is set, so From can only come from this sender text, and Python must read
    // its bare address.
    input.m_strFrom = QStringLiteral("Ann Lee<ann@example.com>");
    input.m_strDeliveryTime = QStringLiteral("set");
    const int64_t seconds = 1'600'000'123;
    // Delivery time as ticks since 1601: the Unix seconds shifted by kSecondsFrom1601To1970 and
    // scaled by kFileTimeTicksPerSecond, plus 4,567,890 ticks past that whole second, which the
    // Date is expected to leave out.
    input.m_itemInfo.m_deliveryTime = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond
                                    + 4'567'890;
    QString reason;
    const QString path = CMimeComposer().ComposeEml(Folder(), {}, {}, input, reason);
    const QJsonObject python = ReadWithPython(path);
    EXPECT_EQ(static_cast<int64_t>(python.value("date").toDouble()), seconds);
    EXPECT_EQ(python.value("from_addresses").toArray()[0].toString(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(python.value("defects").toArray().isEmpty());
}

// A message without transport headers has its headers in GMime's usual
// order, the Date in the local zone TZ names at the time.
TEST_F(MimeComposerTest, FreshMessageHeadersInOrderWithTheLocalDate)
{
    const char* const oldTz = std::getenv("TZ");
    // Copied, because the pointer getenv returned may no longer hold the old value after setenv.
    const std::string restore = oldTz ? oldTz : "";
    const int64_t seconds = 1'600'000'123;
    // Two zones on opposite sides of UTC, one with a half-hour offset, so a Date written in UTC or
    // with a wrong offset fails in at least one of them.
    for (const char* tz : {"Asia/Kolkata", "America/Los_Angeles"}) {
        SCOPED_TRACE(tz);
        setenv("TZ", tz, 1);
        CComposeInput input;
        input.m_strSubject = QStringLiteral("Subject");
        input.m_strFrom = QStringLiteral("Ann<ann@example.com>");
        input.m_strDeliveryTime = QStringLiteral("set");
        input.m_itemInfo.m_deliveryTime = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond;
        input.m_strTo = QStringLiteral("Bob<bob@example.com>");
        input.m_strCc = QStringLiteral("Eve<eve@example.com>");
        QString reason;
        // The trailing true is the argument whose effect the last test of this file checks:
        // missing recipients added while composing.
        const QString path = CMimeComposer().ComposeEml(Folder(), {}, {}, input, reason, true);
        QStringList names;
        QByteArray date;
        // Split on LF only, so each line keeps its CR; the name before the colon never contains
        // it, and trimmed() drops it from the Date.
        for (const QByteArray& line : HeaderSection(path).split('\n')) {
            names.append(QString::fromLatin1(line.left(line.indexOf(':'))));
            if (line.startsWith("Date: "))
                date = line.mid(6).trimmed();
        }
        EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("Date From Subject MIME-Version To Cc Content-Type"));
        // The expected Date comes from GMime's own formatter at that zone, so the check follows
        // GMime's format. Each GLib object made here is released in turn.
        GTimeZone* zone = g_time_zone_new_identifier(tz);
        GDateTime* utc = g_date_time_new_from_unix_utc(seconds);
        GDateTime* local = g_date_time_to_timezone(utc, zone);
        char* expected = g_mime_utils_header_format_date(local);
        EXPECT_EQ(date.toStdString(), std::string(expected));
        g_free(expected);
        g_date_time_unref(local);
        g_date_time_unref(utc);
        g_time_zone_unref(zone);
    }
    if (oldTz)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
}

// Recipients are added only where the message lacks them; a bare name
// becomes an empty group, not an address made from its first word. A name
// that ends in a known address in parentheses, as a display list names one
// it has no address of, is no recipient the headers lack.
TEST_F(MimeComposerTest, AddsOnlyMissingRecipients)
{
    CComposeInput input;
    // The block already has Bob in To and has no Cc line.
    input.m_headerBlock = "From: a@example.com\r\nTo: Bob Stone <bob@example.com>\r\nSubject: s\r\n";
    // Bob again with other letter case, Bob in parentheses, a bare name and a new address; only
    // the last two may be added.
    input.m_strTo = QStringLiteral("Bob Stone<BOB@example.com>;Bob Stone (Bob@example.com);Carol Tan;dave@example.com");
    input.m_strCc = QStringLiteral("Eve<eve@example.com>");
    QString reason;
    const QString path = CMimeComposer().ComposeEml(Folder(), {}, {}, input, reason, true);
    const QJsonObject python = ReadWithPython(path);
    const QString to = python.value("to").toArray()[0].toString();
    // Counted without regard to case, so a Bob added beside the one in the block would show up as
    // 2.
    EXPECT_EQ(to.count(QStringLiteral("bob@example.com"), Qt::CaseInsensitive), 1) << to.toStdString();
    EXPECT_TRUE(to.contains(QStringLiteral("Carol Tan:;"))) << to.toStdString();
    EXPECT_TRUE(to.contains(QStringLiteral("dave@example.com"))) << to.toStdString();
    EXPECT_FALSE(to.contains(QStringLiteral("<Carol>"))) << to.toStdString();
    EXPECT_TRUE(python.value("cc").toArray()[0].toString().contains(QStringLiteral("eve@example.com")));
}

// GMime's random multipart boundaries, numbered in order of appearance.
QByteArray NumberedBoundaries(QByteArray bytes)
{
    static const QRegularExpression pattern(QStringLiteral("boundary=\"([^\"]+)\""));
    QStringList boundaries;
    // Quoted boundary values in order of first appearance; a value seen again is not numbered
    // twice.
    for (const QRegularExpressionMatch& match : pattern.globalMatch(QString::fromLatin1(bytes)))
        if (!boundaries.contains(match.captured(1)))
            boundaries.append(match.captured(1));
    // Each occurrence is replaced in the raw bytes, delimiter lines included, so the first
    // boundary becomes BOUNDARY0 and a nested one BOUNDARY1 in both messages alike. Latin-1 keeps
    // each byte as one character, so the values match the bytes.
    for (qsizetype i = 0; i < boundaries.size(); ++i)
        bytes.replace(boundaries[i].toLatin1(), "BOUNDARY" + QByteArray::number(i));
    return bytes;
}

// Saved messages used to get the missing recipients by reading the written
// file back, adding them and writing it again; added while composing, the
// bytes must be the same as that gave: with and without a header block,
// with the field present or new, with attachments.
TEST_F(MimeComposerTest, RecipientsAddedWhileComposingGiveTheBytesOfAddingToTheFileReadBack)
{
    struct Case
    {
        const char* name;
        QByteArray headerBlock;
        bool attachment;
    };
    // The third block ends its lines in bare LF and carries Received, an HTML Content-Type and an
    // X- header; the fourth already has To and a Date.
    const Case cases[] = {
        {"no header block", {}, false},
        {"no header block, attachment", {}, true},
        {"block without recipients", "Received: by x\nFrom: a@example.com\nSubject: s\nContent-Type: text/html\nX-A: 1\n", false},
        {"block with To", "To: Zed <z@example.com>\r\nFrom: a@example.com\r\nDate: Mon, 1 Jan 2001 00:00:00 +0000\r\n", true},
    };
    const QString data = WriteFile(m_dir, QStringLiteral("data.bin"), QByteArray("\x00\x01\xFF", 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComposeInput input;
        input.m_headerBlock = c.headerBlock;
        input.m_strSubject = QStringLiteral("Subject");
        input.m_strFrom = QStringLiteral("Ann<ann@example.com>");
        input.m_strDeliveryTime = QStringLiteral("set");
        input.m_itemInfo.m_deliveryTime = static_cast<uint64_t>(1'600'000'123 + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond;
        input.m_strTo = QStringLiteral("Zed<z@example.com>;Bob Stone<bob@example.com>;Carol Tan");
        input.m_strCc = QStringLiteral("Eve<eve@example.com>");
        input.m_strBcc = QStringLiteral("Mallory<m@example.com>");
        CAttachmentLists attachments;
        if (c.attachment)
            attachments.Append(QString(), QStringLiteral("a.bin"), data, QString(), false);
        QString reason;
        // The reference comes first: compose without adding recipients, read the file back with
        // GMime and add the recipients to that tree.
        const QString plain = CMimeComposer().ComposeEml(Folder(), {}, attachments, input, reason);
        GOwned<GMimeMessage> readBack = LoadMessageFile(plain);
        ASSERT_TRUE(readBack);
        ASSERT_TRUE(AddMissingRecipients(readBack.get(), input.m_strTo, input.m_strCc, input.m_strBcc));
        // Composed again, this time with the recipients added during composing; its bytes must
        // equal the reference's once both are renumbered.
        const QString added = CMimeComposer().ComposeEml(Folder(), {}, attachments, input, reason, true);
        QFile file(added);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared as std::string so a failure prints both texts. Only the boundaries are
        // normalised; every other byte must match.
        EXPECT_EQ(NumberedBoundaries(file.readAll()).toStdString(),
                  NumberedBoundaries(FormatMimeObject(GMIME_OBJECT(readBack.get()))).toStdString());
    }
}

} // namespace
