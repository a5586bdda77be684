/*
 * Checks the string helpers against framework behaviour: printf-style Format that accepts the %I64
 * size prefix, uppercasing that touches ASCII letters only, and Mid, Left, Right, Find and
 * ReverseFind, which clamp indexes or answer -1 when they fall outside the string.
 */
#include "platform/StringHelpers.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(StringHelpers, FormatAcceptsTheWindowsSizePrefix)
{
    EXPECT_EQ(Format("Processing : %I64d of %I64d", 5LL, 1234567890123LL),
              "Processing : 5 of 1234567890123");
    EXPECT_EQ(Format("0x%.8X", 0x3001u), "0x00003001");
    // %016I64X pads 0xABCDEF to sixteen hex digits, and %% leaves the following %I64d as literal
    // text.
    EXPECT_EQ(Format("%016I64X|%%I64d", 0xABCDEFull), "0000000000ABCDEF|%I64d");
    EXPECT_EQ(Format("%d.eml", 7), "7.eml");
}

TEST(StringHelpers, MakeUpperChangesOnlyAsciiLetters)
{
    QString text = QStringLiteral("ipm.Note äöü ß é 123 z");
    MakeUpper(text);
    EXPECT_EQ(text, QStringLiteral("IPM.NOTE äöü ß é 123 Z"));
    EXPECT_EQ(UpperAscii(QStringLiteral("ıi")), QStringLiteral("ıI"));  // no Turkish rules
}

TEST(StringHelpers, SubstringsClampLikeTheFramework)
{
    const QString s = QStringLiteral("abcdef");
    // A negative first is taken as 0, so {-2, 3} gives abc; a first at or past the end, or a count
    // of zero or less, gives an empty string.
    struct Case { qsizetype first, count; const char* expected; } cases[] = {
        {0, 3, "abc"}, {4, 10, "ef"}, {-2, 3, "abc"}, {6, 1, ""}, {9, 1, ""}, {2, 0, ""}, {2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mid(s, c.first, c.count), QString::fromLatin1(c.expected)) << c.first << "," << c.count;
    EXPECT_EQ(Mid(s, 3), "def");
    EXPECT_EQ(Left(s, 10), "abcdef");
    EXPECT_EQ(Left(s, -1), "");
    EXPECT_EQ(Right(s, 2), "ef");
    EXPECT_EQ(Right(s, 10), "abcdef");
}

TEST(StringHelpers, FindGivesMinusOneWhenAbsent)
{
    const QString s = QStringLiteral("a/b/c");
    EXPECT_EQ(Find(s, QStringLiteral("/")), 1);
    EXPECT_EQ(Find(s, QStringLiteral("/"), 2), 3);
    EXPECT_EQ(Find(s, QStringLiteral("x")), -1);
    EXPECT_EQ(Find(s, QStringLiteral("/"), 99), -1);
    // A negative start is taken as 0, and a start equal to the length finds nothing.
    EXPECT_EQ(Find(s, QChar('c'), -5), 4);
    EXPECT_EQ(Find(s, QChar('c'), 5), -1);
    EXPECT_EQ(ReverseFind(s, QChar('/')), 3);
    EXPECT_EQ(ReverseFind(s, QChar('x')), -1);
}
