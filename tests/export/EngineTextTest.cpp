// The text the engine takes from an item's bodies. A body is the text GMime
// gives for its part, whatever its charset, transfer encoding and bytes.
// The HTML body's text is held to the regular-expression rules it was first
// written as (kept here as the reference), on hand-picked cases and on
// generated ones.
#include "EngineTestSupport.h"

#include "engine/EngineItem.h"
#include "engine/ItemWriters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <random>

#include <gmime/gmime.h>

namespace {

// The rules run in a fixed order: hidden elements are removed, line ends become spaces, break tags
// become newlines, other tags are dropped, entities are decoded and the ends are trimmed.
// Collapsing line ends before inserting breaks keeps the inserted newlines. Removing hidden
// elements before tags drops their content as well as their tags.
QString ReferencePlainText(const QString& html)
{
    // The lazy body and the \1 back-reference end a match at the first closing tag of the same
    // name, and whitespace is allowed before its ">". The \b keeps "<styles>" and "<head_x>" out.
    // An element with no closing tag is not matched, so "<script>never closed" keeps its text once
    // the tag itself goes.
    static const QRegularExpression hidden(
        QStringLiteral("<(script|style|head|title)\\b[^>]*>.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A run such as "\r\n\r\n" becomes one space, not two.
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    // "<br class=x>" and "</H3 x>" match. "<bra>", "</pre>", "</h7>" and "</h12>" do not, because
    // after "h1" the "2" leaves no word boundary.
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Any remaining <...> goes, "<unclosed b>" included. A "<" with no later ">" stays as text.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Decimal references take at most seven digits and hex references at most six, so
    // "&#12345678;" and "&#x1234567;" stay literal. Names take two to six letters.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    QString text = html;
    text.remove(hidden);
    text.replace(lineEnds, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    QString out;
    qsizetype last = 0;
    // Text between matches is copied as it is. Each match is replaced by its decoded character, or
    // kept whole.
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        char32_t code = 0;
        // Names compare case-sensitively and only the six listed ones decode, so "&AMP;" and
        // "&copy;" keep code 0. "&nbsp;" becomes an ordinary space.
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt();
        else if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = ' ';
        // Code 0, values past 0x10FFFF and surrogates keep the reference text, so "&#0;",
        // "&#x110000;" and "&#xD800;" come out unchanged. "&#X1F600;" becomes one character,
        // stored as a surrogate pair in the QString.
        if (code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            out += QString::fromUcs4(&code, 1);
        else
            out += match.captured(0);
        last = match.capturedEnd();
    }
    out += text.mid(last);
    // trimmed() goes by QChar::isSpace, so a leading or trailing U+3000, or a space decoded from a
    // final "&nbsp;", is removed too.
    return out.trimmed();
}

TEST(EngineText, HtmlTextFollowsTheReferenceRulesOnEdgeCases)
{
    const QStringList cases = {
        QString(),
        QStringLiteral("  <p>Hello <b>world</b></p>\r\n<p>next</p>  "),
        QStringLiteral("<html><head><title>T</title></head><body>a<br>b<BR/>c<br class=x>d<bra>e</body></html>"),
        QStringLiteral("<script>x</script >y<SCRIPT type=a>z</Script\t\r\n>w<script>never closed"),
        QStringLiteral("<style>a</styles>b</style>c<styles>d</styles>e"),
        QString::fromUtf8("<\xc5\xbf" "cript>hidden</SCRIPT>shown<script>hidden</\xc5\xbf" "cript>shown"),
        QStringLiteral("<head\x01>h</head>a<head_x>b</head_x><title1>c</title1>"),
        QStringLiteral("<script><style>s</style>t</script>u<title>v"),
        QStringLiteral("a</p>b</P >c</pre>d</div>e</divx>f</tr>g</li>h</h1>i</h6>j</h7>k</h12>l</H3 x>m"),
        QStringLiteral("a<unclosed b>c<d"),
        QStringLiteral("x < y > z << >> <<a>b>"),
        QStringLiteral("&amp;&lt;&gt;&quot;&apos;&nbsp;&AMP;&copy;&a;&abcdefg;&&amp;;&#;&#x;&amp"),
        QStringLiteral("&#65;&#0065;&#00000065;&#12345678;&#1234567;&#x41;&#X1F600;&#x1234567;&#xD800;&#x110000;&#0;&#x0;"),
        QStringLiteral("&#9;tab&#13;&#10;\r\n\r\n<br>\n\n"),
        QStringLiteral("<scr\u00e9ipt>\u00e9<br\u00e9>\u4e2d&#x4e2d;"),
        QStringLiteral("\u3000 text \u3000"),
        QStringLiteral("<b>\x0b\x0c</b>&nbsp;"),
        QStringLiteral("x") + QChar(0xD800) + QStringLiteral("<b>y</b>\r\n&amp; "),
        QStringLiteral("<p>emoji \U0001F600 <br>&#x1F600;</p>"),
    };
    // EXPECT rather than ASSERT, so every differing case is reported together with its input.
    for (const QString& html : cases)
        EXPECT_EQ(HtmlToPlainText(html), ReferencePlainText(html)) << html.toStdString();
}

// Strings made of the pieces the rules turn on, in random order.
TEST(EngineText, HtmlTextFollowsTheReferenceRulesOnGeneratedText)
{
    const QStringList pieces = {
        QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("</"), QStringLiteral("/"), QStringLiteral("script"),
        QStringLiteral("STYLE"), QStringLiteral("Head"), QStringLiteral("title"), QString::fromUtf8("\xc5\xbf"),
        QStringLiteral("br"), QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("tr"), QStringLiteral("li"),
        QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("_"), QStringLiteral(" "),
        QStringLiteral("\t"), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("&"), QStringLiteral("#"),
        QStringLiteral("x"), QStringLiteral(";"), QStringLiteral("amp"), QStringLiteral("nbsp"), QStringLiteral("41"),
        QStringLiteral("fF"), QStringLiteral("\u00e9"), QStringLiteral("\u4e2d"), QStringLiteral("text"),
        QStringLiteral("=\"a>b\""), QStringLiteral("\u00a0"),
    };
    // The fixed seed gives the same 20000 strings on every run, each of 0 to 40 pieces, so a
    // failure repeats.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        for (int n = length(random); n > 0; --n)
            html += pieces[pick(random)];
        // ASSERT ends the test at the first mismatch and prints the string that caused it.
        ASSERT_EQ(HtmlToPlainText(html), ReferencePlainText(html)) << html.toStdString();
    }
}

// A long body passes in one piece as it did, hidden parts and all.
TEST(EngineText, HtmlTextOfALongBodyFollowsTheReferenceRules)
{
    QString html = QStringLiteral("<html><head><style>p { x }</style></head><body>");
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<p>Line %1 &amp; <b>more</b></p>\r\n<script>var a = '<p>';</script>").arg(i);
    html += QStringLiteral("<script>unclosed");
    EXPECT_EQ(HtmlToPlainText(html), ReferencePlainText(html));
}

// What GMime itself gives as the text of the message's (only) part.
QString LibraryText(const QByteArray& eml)
{
    // The message is parsed from a memory stream over the bytes of eml. Only a top-level text part
    // gives text; any other shape gives an empty string.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(eml.constData(), static_cast<size_t>(eml.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    QString text;
    if (GMimeObject* part = message ? g_mime_message_get_mime_part(message) : nullptr; part && GMIME_IS_TEXT_PART(part)) {
        char* bytes = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        text = QString::fromUtf8(bytes ? bytes : "");
        g_free(bytes);
    }
    // message may be null when parsing fails. The parser and the stream are released in every
    // case.
    if (message)
        g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return text;
}

TEST(EngineText, ABodyIsTheTextGMimeGivesForItsPart)
{
    // The 13 bodies, 13 charsets and 3 encodings are crossed to give 507 messages. The explicit
    // size keeps the embedded NUL of "before\0after", where a plain literal would stop.
    const QList<QByteArray> bodies = {
        "plain text\r\nline two\r\n", "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "\xef\xbb\xbf" "after a mark",
        QByteArray("before\0after", 12), "\xff\xfe bad", "\xc0\xaf overlong", "\xed\xa0\x80 surrogate",
        "cut \xe4\xb8", "\xef\xbf\xbe \xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80 past the last", "caf\xe9", "\x01\x1f\x7f",
        "a+AGEA-b ~{c~} d",
    };
    const QList<QByteArray> charsets = {"utf-8", "UTF-8", "utf8", "us-ascii", "US-ASCII", "iso-8859-1", "ISO-8859-15",
                                        "windows-1252", "windows-1250x", "x-unknown", "utf-7", "utf-16", ""};
    const QList<QByteArray> encodings = {"8bit", "base64", "quoted-printable"};
    for (const QByteArray& body : bodies)
        for (const QByteArray& charset : charsets)
            for (const QByteArray& encoding : encodings) {
                QByteArray encoded = body;
                // Quoted-printable is made by percent-encoding every byte except unreserved ones,
                // space, CR and LF, then turning '%' into '='. A byte 0xE9 gives "%E9" and then
                // "=E9", and '=' itself gives "=3D".
                if (encoding == "base64")
                    encoded = body.toBase64();
                else if (encoding == "quoted-printable")
                    encoded = body.toPercentEncoding(" \r\n").replace('%', '=');
                // An empty charset leaves the "; charset=" parameter out, so the part declares no
                // charset.
                const QByteArray eml = "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain"
                                     + (charset.isEmpty() ? QByteArray() : "; charset=" + charset)
                                     + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + encoded + "\r\n";
                CEngineItem item;
                QString reason;
                ASSERT_TRUE(LoadItemFromEml(eml, item, reason)) << reason.toStdString();
                // On a mismatch, the body's hex, the charset and the encoding identify the case.
                EXPECT_EQ(item.textBody, LibraryText(eml)) << body.toHex().toStdString() << " " << charset.toStdString()
                                                           << " " << encoding.toStdString();
            }
}

// The PST and MSG routes leave out the address fields' display texts, which
// only the text formats show; nothing else of the item, nor of an attached
// message, may go with them.
TEST(EngineText, WithoutHeaderTextsOnlyTheAddressTextsAreLeftOut)
{
    // The inner From has a quoted display name with a comma, and the inner To has a group. This
    // gives the attached message address texts of its own to leave out.
    const QByteArray inner = "From: \"Lee, Ann\" <ann@example.com>\r\nTo: bob@example.com, Team: carl@example.com;\r\n"
                             "Subject: inner\r\n\r\ninner body\r\n";
    // The outer To ends with an empty group, "Name Only: ;". As the later check on with.to shows,
    // it is kept by its name alone.
    const QByteArray eml = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>, Name Only: ;\r\nCc: c@example.com\r\n"
                           "Bcc: d@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n--b\r\n"
                           "Content-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n";
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir, QStringLiteral("item.eml"), eml);
    ASSERT_FALSE(path.isEmpty());
    // Every compared field except from, to, cc and bcc is joined, with recipients as
    // type:name<address> and attachment data as hex. Equal descriptions therefore mean only those
    // four texts differ.
    const auto describe = [](const CEngineItem& item) {
        QStringList parts{item.subject, item.fromName, item.fromAddress, item.textBody, item.dateText, item.messageId,
                          QString::fromLatin1(item.eml)};
        for (const CEngineRecipient& recipient : item.recipients)
            parts << QStringLiteral("%1:%2<%3>").arg(static_cast<int>(recipient.type)).arg(recipient.name, recipient.address);
        for (const CEngineAttachment& attachment : item.attachments)
            parts << attachment.name << QString::fromLatin1(attachment.data.toHex());
        return parts.join(QLatin1Char('|'));
    };
    // Both load modes of LoadItemFromEmlFile are checked in the same way.
    for (const bool wholeEml : {false, true}) {
        CEngineItem with, without;
        QString reason;
        ASSERT_TRUE(LoadItemFromEmlFile(path, wholeEml, with, reason)) << reason.toStdString();
        // Apart from the target, the trailing false is the only difference from the call above. It
        // is expected to empty from, to, cc and bcc.
        ASSERT_TRUE(LoadItemFromEmlFile(path, wholeEml, without, reason, false)) << reason.toStdString();
        EXPECT_EQ(with.to, QStringLiteral("Bob <bob@example.com>, Name Only"));
        EXPECT_TRUE(without.from.isEmpty() && without.to.isEmpty() && without.cc.isEmpty() && without.bcc.isEmpty());
        EXPECT_EQ(describe(without).toStdString(), describe(with).toStdString());
        ASSERT_EQ(with.attachments.size(), 1);
        ASSERT_EQ(without.attachments.size(), 1);
        ASSERT_TRUE(with.attachments[0].embedded && without.attachments[0].embedded);
        EXPECT_FALSE(with.attachments[0].embedded->to.isEmpty());
        // The attached message loses its To text too, while its description still matches.
        EXPECT_TRUE(without.attachments[0].embedded->to.isEmpty());
        EXPECT_EQ(describe(*without.attachments[0].embedded).toStdString(),
                  describe(*with.attachments[0].embedded).toStdString());
    }
}

} // namespace
