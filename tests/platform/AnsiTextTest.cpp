/*
 * Checks conversion between single bytes and text: each upper-half byte decodes as Windows-1252,
 * undefined positions such as 0x81 keep the same code unit, and all 256 bytes survive the round
 * trip back.
 */
#include "platform/AnsiText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(AnsiText, UpperHalfDecodesAsWindows1252)
{
    struct Case { uint8_t byte; char16_t unit; } cases[] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x93, 0x201C}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
        {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x41, 0x0041},
    };
    for (const Case& c : cases) {
        const char byte = char(c.byte);
        const QString text = AnsiToText(QByteArrayView(&byte, 1));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text[0].unicode(), c.unit) << "byte " << int(c.byte);
    }
}

TEST(AnsiText, EveryByteSurvivesTheRoundTripAndForeignCharactersBecomeQuestionMarks)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(TextToAnsi(AnsiToText(all)), all);
    // The last character has no byte in the code page, so it encodes as '?' while the two before
    // it keep their bytes.
    EXPECT_EQ(TextToAnsi(QStringLiteral("€ Ÿ 中")), QByteArray("\x80 \x9F ?"));
}
