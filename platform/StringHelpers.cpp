/*
 * Implements the string helpers over QString. Formatting rewrites the Windows "I64" size prefix to
 * "ll" and then hands the text to QString::vasprintf. MakeUpper and UpperAscii upper-case ASCII
 * letters only. The substring and search calls clamp or check their indexes before calling
 * QString's own mid, right and indexOf.
 */
#include "platform/StringHelpers.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

bool IsFlagWidthOrPrecision(char c)
{
    // strchr also finds the terminating '\0' in its set, so without the second test the end of the
    // format would count as a flag and the scan would run past it.
    return std::strchr("-+ #0123456789.*", c) != nullptr && c != '\0';
}

// Rewrites the size prefix "I64" of every conversion (as in "%I64d" or
// "%016I64X") to "ll"; everything else is copied as it stands.
QByteArray TranslateWindowsSizePrefix(const char* format)
{
    // Example: "%016I64X" copies '%', then the flags and width "016", replaces "I64" with "ll" and
    // copies 'X', giving "%016llX". A '%' as the last character ends the loop with nothing after
    // it.
    QByteArray out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        while (IsFlagWidthOrPrecision(*p))
            out += *p++;
        if (std::strncmp(p, "I64", 3) == 0) {
            out += "ll";
            p += 3;
        } else if (*p) {
            out += *p++;  // the conversion itself, or the second '%' of "%%"
        }
    }
    return out;
}

} // namespace

QString FormatV(const char* format, va_list args)
{
    if (!format)
        return {};
    // Formats without "I64" anywhere skip the copy. An "I64" in plain text still takes the slow
    // path, but the translation copies it unchanged because only text after a '%' is rewritten.
    if (!std::strstr(format, "I64"))
        return QString::vasprintf(format, args);
    const QByteArray translated = TranslateWindowsSizePrefix(format);
    return QString::vasprintf(translated.constData(), args);
}

QString Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString result = FormatV(format, args);
    va_end(args);
    return result;
}

void MakeUpper(QString& text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
    }
}

QString UpperAscii(const QString& text)
{
    QString copy = text;
    MakeUpper(copy);
    return copy;
}

QString Mid(const QString& text, qsizetype first)
{
    // Passing the full size as the count is enough because the three-argument Mid trims it to what
    // is left.
    return Mid(text, first, text.size());
}

QString Mid(const QString& text, qsizetype first, qsizetype count)
{
    // Example: Mid("abc", -2, 5) moves first to 0, then trims the count to 3, giving "abc".
    first = std::max<qsizetype>(first, 0);
    if (first >= text.size() || count <= 0)
        return {};
    count = std::min(count, text.size() - first);
    return text.mid(first, count);
}

QString Left(const QString& text, qsizetype count)
{
    return Mid(text, 0, count);
}

QString Right(const QString& text, qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, text.size());
    return text.right(count);
}

qsizetype Find(const QString& text, const QString& what, qsizetype start)
{
    if (start < 0)
        start = 0;
    // A start equal to the size is still searched, so a match at the very end is possible. The
    // QChar overload below returns -1 there.
    if (start > text.size())
        return -1;
    return text.indexOf(what, start);
}

qsizetype Find(const QString& text, QChar what, qsizetype start)
{
    if (start < 0)
        start = 0;
    if (start >= text.size())
        return -1;
    return text.indexOf(what, start);
}

qsizetype ReverseFind(const QString& text, QChar what)
{
    return text.lastIndexOf(what);
}
