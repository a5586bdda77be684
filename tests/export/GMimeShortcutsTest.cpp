// What the composer works out itself instead of asking GMime (the transfer
// encoding of a text part, the Date header's text, an address's IDN form)
// must be GMime's own answer: each case is put to GMime as well.
#include "export/GMimeSupport.h"
#include "export/MimeHeaderText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryFile>

#include <algorithm>
#include <random>
#include <string>

namespace {

GMimeContentEncoding GMimeBestEncoding(const QByteArray& content)
{
    EnsureGMime();
    GOwned<GMimePart> part(g_mime_part_new_with_type("text", "plain"));
    GOwned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(content.constData(), static_cast<size_t>(content.size())));
    GOwned<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), wrapper.get());
    return g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT);
}

QByteArray Lines(int count, int length, char fill = 'a')
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(length, fill) + '\n';
    return bytes;
}

// n bytes of which the first eightBit are 8-bit.
QByteArray EightBitShare(int n, int eightBit)
{
    return QByteArray(eightBit, '\xE9') + QByteArray(n - eightBit, 'a');
}

TEST(GMimeShortcutsTest, TextEncodingIsGMimesWhereTheBytesSettleIt)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        bool settled; // the bytes alone give the answer, GMime is not asked
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"short ascii", "Hello,\nsee you.\n", true},
        {"ascii without final newline", "Hello", true},
        {"many lines of 100", Lines(40, 100), true},
        {"line of 998", QByteArray(998, 'a') + '\n', true},
        {"line of 999", QByteArray(999, 'a') + '\n', true},
        {"last line of 999 without newline", "a\n" + QByteArray(999, 'a'), true},
        {"998 and a CR", QByteArray(998, 'a') + "\r\n", true},
        {"lone CRs", "a\rb\rc\n", true},
        {"NUL", QByteArray("a\0b\n", 4), true},
        {"NUL and 8-bit", QByteArray("\xE9\0\n", 3), true},
        {"utf-8 text", QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln,\nbis bald.\n").toUtf8(), true},
        {"cyrillic text", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440\n").toUtf8(), true},
        {"8-bit with a long line", QByteArray(2000, 'a') + "\xE9\n", true},
        {"8-bit 16 of 100", EightBitShare(100, 16), false},
        {"8-bit 17 of 100", EightBitShare(100, 17), true},
        {"8-bit 15 of 100", EightBitShare(100, 15), true},
        {"8-bit 33 of 200", EightBitShare(200, 33), false},
        {"8-bit 34 of 200", EightBitShare(200, 34), true},
        {"8-bit 1 of 7", EightBitShare(7, 1), true},
        {"one 8-bit byte of 3", EightBitShare(3, 1), true},
        {"From at the start", "From me\nhi\n", false},
        {"From after a newline", "hi\nFrom me\n", false},
        {"From mid-line", "hi From me\n", false},
        {"From at GMime's 4 KiB step", Lines(81, 49) + QByteArray(45, 'a') + "\nFrom x\n", false},
        {"lower-case from", "hi\nfrom me\n", true},
        {"From without the blank", "hi\nFrom:me\n", true},
        {"8-bit and From", "From \xE9t\xE9\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GMimeContentEncoding> ours = SevenBitEncodingOf(c.content);
        EXPECT_EQ(ours.has_value(), c.settled);
        if (ours) {
            EXPECT_EQ(*ours, GMimeBestEncoding(c.content));
        }
    }
}

// Random bodies of the bytes that steer the choice, up to a few pieces of
// GMime's copying long.
TEST(GMimeShortcutsTest, TextEncodingAgreesWithGMimeOnRandomBodies)
{
    std::mt19937 random(51);
    const char alphabet[] = {'a', ' ', '\n', '\r', '\0', '\xC3', '\xA9', 'F', 'r', 'o', 'm'};
    int settled = 0;
    for (int round = 0; round < 400; ++round) {
        const int size = std::uniform_int_distribution<int>(0, round % 4 == 0 ? 9000 : 300)(random);
        // Each body draws from its own mix, from plain ASCII to mostly 8-bit.
        std::discrete_distribution<int> pick({80.0, 10, 6, round % 3 == 0 ? 0.5 : 0, round % 5 == 0 ? 0.2 : 0,
                                              static_cast<double>(round % 7), static_cast<double>(round % 7), 1, 1, 1, 1});
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content += alphabet[pick(random)];
        if (round % 6 == 0)
            content += QByteArray(std::uniform_int_distribution<int>(990, 1010)(random), 'a');
        const std::optional<GMimeContentEncoding> ours = SevenBitEncodingOf(content);
        if (ours) {
            ++settled;
            EXPECT_EQ(*ours, GMimeBestEncoding(content)) << "round " << round;
        }
    }
    EXPECT_GT(settled, 300);
}

// GMime's text of the instant in the zone, through the dates GLib makes;
// empty where GLib makes none.
std::string GMimeDateText(int64_t unixSeconds, GTimeZone* zone)
{
    EnsureGMime();
    GDateTime* utc = g_date_time_new_from_unix_utc(unixSeconds);
    if (!utc)
        return {};
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    if (!local)
        return {};
    char* text = g_mime_utils_header_format_date(local);
    g_date_time_unref(local);
    std::string result(text);
    g_free(text);
    return result;
}

TEST(GMimeShortcutsTest, DateTextIsGMimesInEveryZone)
{
    const char* zones[] = {
        "UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Asia/Kathmandu", "Australia/Adelaide",
        "America/St_Johns", "Pacific/Chatham", "Pacific/Kiritimati", "America/Adak",
        "Africa/Monrovia",  // -00:44:30 until 1972: seconds in the offset
        "Europe/Amsterdam", // +00:19:32 before 1937
        "Etc/GMT+12", "Etc/GMT-14",
    };
    const int64_t last = 253402300799; // 9999-12-31 23:59:59 UTC
    const int64_t instants[] = {
        -11644473600, // 1601-01-01, the earliest delivery time
        -2208988800,  // 1900-01-01
        -1, 0, 86399, 86400,
        -1000000000,           // 1938
        63072000,              // 1972-01-01
        951782400,             // 2000-02-29
        1615705199, 1615705200, // around New York's spring change of 2021
        1636264799, 1636264800, // and its autumn one
        1600000123, 2147483647, 2147483648, 4102444800,
        last - 86400 * 2, last - 3600 * 14, last, last + 1,
    };
    for (const char* name : zones) {
        GTimeZone* zone = g_time_zone_new_identifier(name);
        ASSERT_NE(zone, nullptr) << name;
        for (const int64_t instant : instants) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(instant));
            EXPECT_EQ(MimeDateText(instant, zone).toStdString(), GMimeDateText(instant, zone));
        }
        // Every hour of one year, to cross each of the zone's changes.
        for (int64_t instant = 1672531200; instant < 1672531200 + 366 * 86400; instant += 3599)
            ASSERT_EQ(MimeDateText(instant, zone).toStdString(), GMimeDateText(instant, zone)) << name << " " << instant;
        g_time_zone_unref(zone);
    }
}

std::string AddressText(InternetAddress* address)
{
    char* text = internet_address_to_string(address, nullptr, TRUE);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

// An address written with its IDN lookup skipped reads as GMime's lookup
// writes it, and one with other bytes in its domain still gets the lookup.
TEST(GMimeShortcutsTest, SkippedIdnLookupWritesWhatTheLookupGives)
{
    EnsureGMime();
    const std::string long63(63, 'd');
    const std::string long64(64, 'd');
    const std::string addresses[] = {
        "ann@example.com", "Ann.Lee@Example.COM", "x@xn--bcher-kva.example", "x@XN--BCHER-KVA.example",
        "x@xn--zz--.example", "x@xn--.example", "x@a_b.example", "x@-lead.example", "x@trail-.example",
        "x@trail.", "x@a..b", "x@" + long63 + ".example", "x@" + long64 + ".example", "x@localhost",
        "x@123.45.67.89", "x@[10.0.0.1]", "x!y#z$@ex~am^ple.com", "x@ex=am*ple.com", "\"a b\"@example.com",
        "x@b\xC3\xBC" "cher.example", "x@\xE2\x84\xA1" ".example",
    };
    for (const std::string& addr : addresses) {
        SCOPED_TRACE(addr);
        GOwned<InternetAddress> looked(internet_address_mailbox_new("Name", addr.c_str()));
        GOwned<InternetAddress> skipped(internet_address_mailbox_new("Name", addr.c_str()));
        SkipIdnLookup(INTERNET_ADDRESS_MAILBOX(skipped.get()));
        EXPECT_EQ(AddressText(skipped.get()), AddressText(looked.get()));
    }
    // Through a display list's entry, as the composer makes them.
    GOwned<InternetAddress> entry(AddressFromEntry(QStringLiteral("Ann Lee<Ann@Example.COM>")));
    GOwned<InternetAddress> looked(internet_address_mailbox_new("Ann Lee", "Ann@Example.COM"));
    EXPECT_EQ(AddressText(entry.get()), AddressText(looked.get()));
}

// Word openings ("=?utf-8?B?QUJD") that nothing closes, folded every few,
// about size bytes.
QByteArray UnclosedOpenings(qsizetype size)
{
    QByteArray value;
    for (int n = 1; value.size() < size; ++n)
        value += n % 4 == 0 ? "=?utf-8?B?QUJD\r\n " : "=?utf-8?B?QUJD ";
    return value.trimmed();
}

// Headers GMime's lenient reading takes in step with their length keep it:
// ordinary words, words run into text or holding blanks, thousands of words
// each closed, openings in a body, a few left open. A header of many
// openings that nothing closes is read strictly, in a message given whole,
// in pieces or from a file, and its text comes back as it stands.
TEST(GMimeShortcutsTest, OnlyHeadersThatWouldCostTheSquareOfTheirLengthAreReadStrictly)
{
    const QByteArray unclosed = UnclosedOpenings(64 * 1024);
    QByteArray closedWords;
    for (int i = 0; i < 5000; ++i)
        closedWords += "=?utf-8?B?QUI=?=\r\n ";
    const auto message = [](const QByteArray& subject, const QByteArray& body = "body\r\n") {
        return "From: a@example.com\r\nSubject: " + subject + "\r\nContent-Type: text/plain\r\n\r\n" + body;
    };
    const struct {
        QByteArray bytes;
        bool strict;
    } cases[] = {
        {message("=?utf-8?q?a?= b =?utf-8?B?w6k=?="), false},
        {message("x=?utf-8?q?a?=y =?utf-8?q?a b?="), false},
        {message(closedWords.trimmed()), false},
        {message(QByteArray(200, 'x') + "=?utf-8?B?QUJD =?utf-8?B?QUJD =?utf-8?B?QUJD"), false},
        {message("x", unclosed.left(8 * 1024).replace("\r\n ", "\r\n") + "\r\n"), false},
        {message(unclosed), true},
        {message(unclosed + "\r\n =?utf-8?B?w6k=?="), true},
        {"To: " + unclosed + " <a@example.com>\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.left(60).toStdString());
        EXPECT_EQ(ParserOptionsFor(c.bytes) != nullptr, c.strict);
        // In pieces of 64 KB a value cut at a piece's end counts as two.
        CEncodedWordCost pieces;
        for (qsizetype at = 0; at < c.bytes.size(); at += 64 * 1024)
            pieces.Add(c.bytes.constData() + at, static_cast<size_t>(std::min<qsizetype>(64 * 1024, c.bytes.size() - at)));
        EXPECT_EQ(pieces.ParserOptions() != nullptr, c.strict);
    }

    // Read from bytes and from a file, the text comes back as it stands.
    const QByteArray unfolded = QByteArray(unclosed).replace("\r\n", "");
    GOwned<GMimeMessage> parsed = ParseMessageBytes(message(unclosed));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(QByteArray(g_mime_message_get_subject(parsed.get())) == unfolded);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(message(unclosed)), message(unclosed).size());
    ASSERT_TRUE(file.flush());
    GOwned<GMimeMessage> loaded = LoadMessageFile(file.fileName());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(QByteArray(g_mime_message_get_subject(loaded.get())) == unfolded);

    // A file is reckoned in pieces of a megabyte: a header of 3 MB of
    // openings, cut by them, still counts, and one of closed words does not.
    for (const bool strict : {true, false}) {
        QTemporaryFile big;
        ASSERT_TRUE(big.open());
        const QByteArray bytes = strict ? message(UnclosedOpenings(3 * 1024 * 1024)) : message(closedWords.repeated(40));
        ASSERT_EQ(big.write(bytes), bytes.size());
        ASSERT_TRUE(big.flush());
        EXPECT_EQ(ParserOptionsForFile(big.handle()) != nullptr, strict);
    }
}

} // namespace
