/*
 * Cuts a widget's text to a bounded start. TextStart cuts only between characters, ShownLine adds
 * the more mark, and ShownPage also breaks overlong lines and notes how much was shown.
 */
#include "platform/ShownText.h"

namespace {

const QString kPageCutNote = QStringLiteral("[Only the first %1 characters are shown. %2]");

// A cut before a low surrogate would leave its high half alone.
qsizetype CharacterBoundary(const QString& text, qsizetype at)
{
    // With at = 10 and a low surrogate at 10, the cut moves to 9, so the pair at 9-10 is dropped
    // whole.
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at - 1 : at;
}

bool IsLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator;
}

} // namespace

QString TextStart(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(CharacterBoundary(text, limit));
}

QString ShownLine(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return TextStart(text, limit) + kMoreMark;
}

QString ShownPage(const QString& text, const QString& seeAll, bool goesOn)
{
    // A text longer than one page line goes through the loop even below the page limit, since that
    // one line could be too long.
    if (text.size() <= kShownPageLineLength && !goesOn)
        return text;
    const QString start = TextStart(text, kShownPageLength);
    QString page;
    page.reserve(start.size() + start.size() / kShownPageLineLength + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < start.size(); ++i) {
        const QChar c = start.at(i);
        if (IsLineEnd(c)) {
            lineStart = i + 1;
        } else if (!c.isLowSurrogate() && i + (c.isHighSurrogate() ? 2 : 1) - lineStart > kShownPageLineLength) {
            page += QLatin1Char('\n');
            lineStart = i;
        }
        page += c;
    }
    // The count in the note is of UTF-16 units, the same units TextStart cut by.
    if (goesOn || start.size() < text.size())
        page += QStringLiteral("\n\n") + kPageCutNote.arg(start.size()).arg(seeAll);
    return page;
}
