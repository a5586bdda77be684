// The text the engine takes from an item's bodies. The HTML body's text is
// held to the regular-expression rules it was first written as (kept here
// as the reference), on hand-picked cases and on generated ones.
#include "engine/ItemWriters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace {

QString ReferencePlainText(const QString& html)
{
    static const QRegularExpression hidden(
        QStringLiteral("<(script|style|head|title)\\b[^>]*>.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    QString text = html;
    text.remove(hidden);
    text.replace(lineEnds, QStringLiteral(" "));
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    QString out;
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        char32_t code = 0;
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
        if (code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            out += QString::fromUcs4(&code, 1);
        else
            out += match.captured(0);
        last = match.capturedEnd();
    }
    out += text.mid(last);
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
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        for (int n = length(random); n > 0; --n)
            html += pieces[pick(random)];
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

} // namespace
