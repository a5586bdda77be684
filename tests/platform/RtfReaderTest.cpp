/*
 * Feeds RTF bytes to ReadRtf and checks the CRtfContent it returns: its kind, set by the from-html
 * or from-text marker or by neither, the HTML or text recovered from wrapped content, and
 * drawnText, the text the RTF itself would display. CRichText is checked to give that same drawn
 * text from GetText.
 */
#include "platform/RichText.h"
#include "platform/RtfReader.h"

#include <gtest/gtest.h>

TEST(RtfReader, WrappedHtmlKeepsTagsAndDropsRtfOnlyParts)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
        "{\\*\\htmltag19 <html>}{\\*\\htmltag34 <head>}{\\*\\mhtmltag84 <img src=\"http://x/rewritten\">}"
        "{\\*\\htmltag84 <img src=\"cid:image001.png@01D\">}\\htmlrtf {\\b drawn only}\\htmlrtf0 "
        "caf\\'e9 \\{x\\}\\par{\\*\\htmltag64 </p>}{\\*\\htmltag3 \\par }{\\pict\\pngblip 89504e47}"
        "{\\*\\htmltag27 </html>}}";
    const CRtfContent content = ReadRtf(rtf);
    EXPECT_EQ(content.kind, CRtfContent::Kind::Html);
    // Only htmltag destinations reach the HTML; the mhtmltag copy, the \htmlrtf span and the
    // picture are left out, and \'e9 is read in code page 1252.
    EXPECT_EQ(content.html, QStringLiteral("<html><head><img src=\"cid:image001.png@01D\">caf\u00e9 {x}\r\n</p>\r\n</html>"));
    // The drawn text takes the opposite parts: the \htmlrtf span is kept and the tag destinations
    // are not.
    EXPECT_EQ(content.drawnText, QStringLiteral("drawn onlycaf\u00e9 {x}\r\n"));
}

TEST(RtfReader, TextByCodePagesUnicodeAndSkips)
{
    struct Case { const char* name; QByteArray rtf; QString drawn; };
    const Case cases[] = {
        {"double-byte font", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f1\\fcharset128 MS Gothic;}}"
                             "\\f1 \\'82\\'a0\\'82\\'a2 end}", QStringLiteral("\u3042\u3044 end")},
        {"ansi code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QStringLiteral("\u041f\u0440\u0438")},
        {"unicode with fallback", "{\\rtf1\\uc1 a\\u8364?b\\uc2\\u-3913\\'81\\'40c}", QStringLiteral("a\u20acb\uf0b7c")},
        {"fallback in a group ends with it", "{\\rtf1{\\u233}x}", QStringLiteral("\u00e9x")},
        {"binary data", "{\\rtf1 a{\\*\\blob\\bin4 }}}}}b}", QStringLiteral("ab")},
        {"fields keep their result", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} t\\tab u\\line v}",
         QStringLiteral("link t\tu\r\nv")},
        {"unknown starred destination", "{\\rtf1 a{\\*\\unknownthing hidden}{\\info{\\title t}}b\\~c}",
         QStringLiteral("ab\u00a0c")},
        {"cut short", "{\\rtf1 abc\\'8", QStringLiteral("abc")},
        {"unbalanced closes", "}}}{\\rtf1 x}}}", QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRtf(c.rtf).drawnText, c.drawn) << c.name;
}

TEST(RtfReader, WrappedTextAndRichText)
{
    // \fromtext gives plain text, without the \htmlrtf span and with \par as CRLF.
    const CRtfContent text = ReadRtf("{\\rtf1\\ansi\\fromtext \\htmlrtf {\\b x}\\htmlrtf0 line one\\par line two}");
    EXPECT_EQ(text.kind, CRtfContent::Kind::Text);
    EXPECT_EQ(text.text, QStringLiteral("line one\r\nline two"));

    // With neither marker the content is Rich: \fs40 counts half-points, so 20pt, and \cf1 picks
    // the colour table entry after the empty first one.
    const CRtfContent rich = ReadRtf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}plain {\\b bold}{\\i\\ul it}"
                                     "\\fs40\\cf1 big<red>\\par next}");
    EXPECT_EQ(rich.kind, CRtfContent::Kind::Rich);
    EXPECT_TRUE(rich.html.contains(QStringLiteral("font-weight:bold;\">bold</span>"))) << rich.html.toStdString();
    EXPECT_TRUE(rich.html.contains(QStringLiteral("font-style:italic;text-decoration:underline;\">it")));
    EXPECT_TRUE(rich.html.contains(QStringLiteral("font-size:20pt;color:#ff0000;\">big&lt;red&gt;")));
    EXPECT_TRUE(rich.html.contains(QStringLiteral("<br>")));
    // The HTML escapes the angle brackets, while the drawn text keeps them as written.
    EXPECT_EQ(rich.drawnText, QStringLiteral("plain bolditbig<red>\r\nnext"));
}

TEST(RtfReader, DeepNestingCostsNothingAndStaysBalanced)
{
    const QByteArray rtf = "{\\rtf1 a" + QByteArray(100000, '{') + "b" + QByteArray(100000, '}') + "c}";
    EXPECT_EQ(ReadRtf(rtf).drawnText, QStringLiteral("abc"));
}

TEST(RichText, GetTextIsTheDrawnText)
{
    CRichText control;
    control.SetProperty10(QStringLiteral("{\\rtf1\\fromhtml1 {\\*\\htmltag <p>}\\htmlrtf kept\\htmlrtf0 \\par}"));
    EXPECT_EQ(control.GetText(), QStringLiteral("kept\r\n"));
}
