// The code page table and the charset decoding beneath every 8-bit text.
#include "platform/CodePageText.h"

#include <gtest/gtest.h>

// Each sample pins one code page's charset name, and an empty name means nothing is mapped. The
// loop then walks all 65536 code pages, so any name the table gives must also pass IsKnownCharset.
TEST(CodePageText, TableNamesOnlyCharsetsWeDecode)
{
    const std::pair<uint32_t, const char*> samples[] = {
        {37, "IBM037"},         {932, "shift_jis"}, {1251, "windows-1251"}, {1252, "windows-1252"},
        {20866, "koi8-r"},      {65001, "utf-8"},   {1200, ""},             {12000, ""},
        {0, ""},                {65002, ""},
    };
    for (const auto& [codePage, charset] : samples)
        EXPECT_EQ(CharsetFromCodePage(codePage), QByteArray(charset)) << codePage;
    // The counter is uint32_t, so the inclusive bound 65535 ends the loop without wrapping.
    for (uint32_t codePage = 0; codePage <= 65535; ++codePage) {
        const QByteArray charset = CharsetFromCodePage(codePage);
        if (!charset.isEmpty()) {
            EXPECT_TRUE(IsKnownCharset(charset)) << codePage << " " << charset.constData();
        }
    }
}

TEST(CodePageText, InvalidBytesAreReportedAndReplaced)
{
    struct Case
    {
        const char* charset;
        QByteArray bytes;
        QString text;
        bool clean;
    };
    const Case cases[] = {
        {"windows-1251", "\xC0\xC1", QString::fromUtf16(u"\u0410\u0411"), true},
        {"utf-8", "a\xFF", QString::fromUtf16(u"a\uFFFD"), false},
        {"Johab", "\x88\x61", QString::fromUtf16(u"\uAC00"), true},
        {"Johab", "\x88\x61\xFF", QString::fromUtf16(u"\uAC00\uFFFD"), false},
    };
    for (const Case& c : cases) {
        QString text;
        // Starts true so each case shows whether DecodeCharset cleared it. An invalid byte becomes
        // U+FFFD and is reported here, while the call still succeeds.
        bool clean = true;
        ASSERT_TRUE(DecodeCharset(c.bytes, c.charset, text, &clean)) << c.charset;
        EXPECT_EQ(text, c.text) << c.charset;
        EXPECT_EQ(clean, c.clean) << c.charset;
    }
    QString text;
    // An unknown or empty charset name makes the call fail instead of decoding.
    EXPECT_FALSE(DecodeCharset("a", "no-such-charset", text));
    EXPECT_FALSE(DecodeCharset("a", "", text));
}
