// An HTML body's text, as the PST and MSG body and the text formats show it.
// One pass per rule over the text, in this order:
//   1. script, style, head and title elements go, with their contents;
//   2. each run of line ends becomes one space;
//   3. br, and the ends of p, div, tr, li and h1 to h6, become a line end;
//   4. every other tag goes;
//   5. numeric and the common named character references are resolved;
// and the result is trimmed. Tag names compare without case (a long s
// counts as an s, as Unicode case folding has it); a name ends where a
// character other than an ASCII letter, digit or underscore follows; a tag
// runs to the first '>' after it, and a tag without one is text.
//
// These rules were regular-expression replacements once; they were walked
// by hand since every HTML-only item paid most of its conversion time here.
// The matcher refuses text with unpaired surrogates outright, and so leaves
// it as it is, but for the trimming: so does this.
#include "engine/ItemWriters.h"

#include <array>
#include <string_view>

namespace {

bool IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool IsTagSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// c is letter (lower-case ASCII, or any other character compared as is)
// when case is not looked at.
bool SameLetter(QChar c, char letter)
{
    const char16_t u = c.unicode();
    if (u == static_cast<char16_t>(letter))
        return true;
    if (letter >= 'a' && letter <= 'z' && u == static_cast<char16_t>(letter - 'a' + 'A'))
        return true;
    return letter == 's' && u == u'\u017F';
}

// Whether name stands at text[at] (case not looked at) and ends a word there.
bool NameAt(const QString& text, qsizetype at, std::string_view name)
{
    if (at + static_cast<qsizetype>(name.size()) > text.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (!SameLetter(text[at + static_cast<qsizetype>(i)], name[i]))
            return false;
    const qsizetype end = at + static_cast<qsizetype>(name.size());
    return end == text.size() || !IsWordChar(text[end]);
}

// Each match [start, end) of the rule at(text, start) -> end (or -1), taken
// left to right without overlap, replaced by with.
template <typename MatchAt>
QString ReplaceTags(const QString& text, QStringView with, MatchAt at)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    qsizetype from = 0;
    for (qsizetype start; (start = text.indexOf(QLatin1Char('<'), from)) >= 0;) {
        const qsizetype end = at(text, start);
        if (end < 0) {
            from = start + 1;
            continue;
        }
        out += QStringView(text).mid(last, start - last);
        out += with;
        last = from = end;
    }
    out += QStringView(text).mid(last);
    return out;
}

// The end of "<name ...>contents</name >" starting at start, or -1.
qsizetype HiddenElementAt(const QString& text, qsizetype start)
{
    static constexpr std::array<std::string_view, 4> kNames{"script", "style", "head", "title"};
    // Most tags are none of these: their first letter says so.
    if (start + 1 >= text.size()
        || !(SameLetter(text[start + 1], 's') || SameLetter(text[start + 1], 'h') || SameLetter(text[start + 1], 't')))
        return -1;
    for (const std::string_view name : kNames) {
        if (!NameAt(text, start + 1, name))
            continue;
        const qsizetype open = text.indexOf(QLatin1Char('>'), start + 1 + static_cast<qsizetype>(name.size()));
        if (open < 0)
            return -1;
        for (qsizetype close = open + 1; (close = text.indexOf(QLatin1String("</"), close)) >= 0; ++close) {
            // The closing name need not end a word: only spaces and '>' may follow.
            qsizetype at = close + 2;
            size_t i = 0;
            for (; i < name.size() && at < text.size() && SameLetter(text[at], name[i]); ++i, ++at) {
            }
            if (i < name.size())
                continue;
            while (at < text.size() && IsTagSpace(text[at]))
                ++at;
            if (at < text.size() && text[at] == QLatin1Char('>'))
                return at + 1;
        }
        return -1;
    }
    return -1;
}

// The end of a line-breaking tag starting at start, or -1.
qsizetype BreakTagAt(const QString& text, qsizetype start)
{
    static constexpr std::array<std::string_view, 5> kNames{"br", "/p", "/div", "/tr", "/li"};
    if (start + 1 >= text.size() || !(SameLetter(text[start + 1], 'b') || text[start + 1] == QLatin1Char('/')))
        return -1;
    qsizetype nameEnd = -1;
    for (const std::string_view name : kNames)
        if (NameAt(text, start + 1, name)) {
            nameEnd = start + 1 + static_cast<qsizetype>(name.size());
            break;
        }
    if (nameEnd < 0 && start + 3 < text.size() && text[start + 1] == QLatin1Char('/')
        && SameLetter(text[start + 2], 'h') && text[start + 3] >= QLatin1Char('1') && text[start + 3] <= QLatin1Char('6')
        && (start + 4 == text.size() || !IsWordChar(text[start + 4])))
        nameEnd = start + 4;
    if (nameEnd < 0)
        return -1;
    const qsizetype close = text.indexOf(QLatin1Char('>'), nameEnd);
    return close < 0 ? -1 : close + 1;
}

qsizetype AnyTagAt(const QString& text, qsizetype start)
{
    const qsizetype close = text.indexOf(QLatin1Char('>'), start + 1);
    return close < 0 ? -1 : close + 1;
}

QString LineEndsToSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const auto isLineEnd = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !isLineEnd(text[end]))
            ++end;
        out += QStringView(text).mid(i, end - i);
        if (end == text.size())
            break;
        while (end < text.size() && isLineEnd(text[end]))
            ++end;
        out += QLatin1Char(' ');
        i = end;
    }
    return out;
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The length of the run of characters from at that pass test, if it is
// between least and most and a ';' follows it; else 0.
template <typename Test>
qsizetype RunBeforeSemicolon(const QString& text, qsizetype at, qsizetype least, qsizetype most, Test test)
{
    qsizetype n = 0;
    while (n < most && at + n < text.size() && test(text[at + n]))
        ++n;
    if (n < least || at + n >= text.size() || text[at + n] != QLatin1Char(';'))
        return 0;
    return n;
}

// The name of "&name;" at amp ("#65", "#x41", "amp"), its length with '&'
// and ';' in whole; false when none stands there.
bool ReferenceAt(const QString& text, qsizetype amp, QStringView& name, qsizetype& length)
{
    const qsizetype at = amp + 1;
    qsizetype n = 0;
    if (at < text.size() && text[at] == QLatin1Char('#')) {
        if (at + 1 < text.size() && (text[at + 1] == QLatin1Char('x') || text[at + 1] == QLatin1Char('X'))) {
            if (const qsizetype digits = RunBeforeSemicolon(text, at + 2, 1, 6, IsHexDigit))
                n = 2 + digits;
        } else if (const qsizetype digits = RunBeforeSemicolon(text, at + 1, 1, 7, IsDigit)) {
            n = 1 + digits;
        }
    } else {
        n = RunBeforeSemicolon(text, at, 2, 6, IsAsciiLetter);
    }
    if (n == 0)
        return false;
    name = QStringView(text).mid(at, n);
    length = n + 2;
    return true;
}

char32_t ReferencedCode(QStringView name)
{
    if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
        return name.mid(2).toUInt(nullptr, 16);
    if (name.startsWith(QLatin1Char('#')))
        return name.mid(1).toUInt();
    static constexpr std::array<std::pair<std::string_view, char32_t>, 6> kNamed{
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}}};
    for (const auto& [known, code] : kNamed)
        if (name == QLatin1String(known.data(), static_cast<qsizetype>(known.size())))
            return code;
    return 0;
}

QString ResolveReferences(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    qsizetype from = 0;
    for (qsizetype amp; (amp = text.indexOf(QLatin1Char('&'), from)) >= 0;) {
        QStringView name;
        qsizetype length = 0;
        if (!ReferenceAt(text, amp, name, length)) {
            from = amp + 1;
            continue;
        }
        out += QStringView(text).mid(last, amp - last);
        const char32_t code = ReferencedCode(name);
        if (code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            out += QString::fromUcs4(&code, 1);
        else
            out += QStringView(text).mid(amp, length);
        last = from = amp + length;
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString HtmlToPlainText(const QString& html)
{
    if (!html.isValidUtf16())
        return html.trimmed();
    QString text = ReplaceTags(html, {}, HiddenElementAt);
    text = LineEndsToSpaces(text);
    text = ReplaceTags(text, u"\n", BreakTagAt);
    text = ReplaceTags(text, {}, AnyTagAt);
    return ResolveReferences(text).trimmed();
}
