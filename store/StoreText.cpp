/*
 * Turns the 8-bit and UTF-16LE text held in a store into QString, each decoder stopping at its
 * first zero, and folds a multi-line value onto one line.
 */
#include "store/StoreText.h"

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString DecodeWindows1252(const uint8_t* bytes, size_t length)
{
    QString text;
    text.reserve(static_cast<qsizetype>(length));
    // Bytes below 0x80 and from 0xA0 up keep their own code point; only 0x80..0x9F go through the
    // table, at index b - 0x80.
    for (size_t i = 0; i < length && bytes[i] != 0; ++i) {
        const uint8_t b = bytes[i];
        text.append(QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b)));
    }
    return text;
}

QString DecodeUtf16Le(const uint8_t* bytes, size_t length)
{
    QString text;
    // An odd trailing byte is dropped: a length of 7 gives 3 units.
    const size_t units = length / 2;
    text.reserve(static_cast<qsizetype>(units));
    for (size_t i = 0; i < units; ++i) {
        // Low byte first: the bytes 0x41 0x00 give the unit 0x0041.
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

namespace {

bool IsLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

QString JoinLineBreaks(const QString& value)
{
    QString joined;
    joined.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        if (!IsLineBreak(value[i])) {
            joined += value[i++];
            continue;
        }
        // Blanks before a break are dropped so that no space comes before the separator.
        while (!joined.isEmpty() && (joined.back() == QLatin1Char(' ') || joined.back() == QLatin1Char('\t')))
            joined.chop(1);
        // A whole run of breaks and blanks, such as "\r\n  \n", is consumed at once and yields one
        // separator.
        while (i < value.size() && (IsLineBreak(value[i]) || value[i] == QLatin1Char(' ') || value[i] == QLatin1Char('\t')))
            ++i;
        // No separator at the start (nothing joined yet) or at the end (input used up):
        // "\nA\r\nB\n" becomes "A, B".
        if (!joined.isEmpty() && i < value.size())
            joined += QStringLiteral(", ");
    }
    return joined;
}
