/*
 * Cleans one output name: refused code points become "_", the ends are trimmed, the name is cut to
 * the byte limit and device names get a "_" in front, with the limit checked again after that
 * prefix.
 */
#include "export/OutputNames.h"

#include <QList>
#include <QStringList>
#include <QStringView>

namespace {

bool IsRefused(char32_t c)
{
    // C0 controls (NUL included), DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case '/': case '\\': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
    default:
        return false;
    }
}

bool IsDeviceName(const QString& name)
{
    // Only the part before the first dot counts, trimmed and upper-cased: "nul .txt" gives "NUL".
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    // Only COM1 to COM9 and LPT1 to LPT9: "COM0" and "COM10" pass.
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

QString TrimEnds(QString text)
{
    int begin = 0;
    while (begin < text.size() && text[begin].isSpace())
        ++begin;
    int end = text.size();
    // Trailing blanks and dots go in any mix ("a. ." gives "a"); leading dots stay.
    while (end > begin && (text[end - 1].isSpace() || text[end - 1] == QLatin1Char('.')))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString CleanOutputName(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (IsRefused(c))
            cleaned += QLatin1Char('_');
        else
            cleaned += QString::fromUcs4(&c, 1);
    }
    // Trimming turns "." and ".." into empty text, which then becomes "_".
    cleaned = TrimEnds(cleaned);
    // The cut may leave a trailing blank or dot, hence the second trim.
    if (cleaned.toUtf8().size() > kMaxOutputNameBytes)
        cleaned = TrimEnds(LeftUtf8Bytes(cleaned, kMaxOutputNameBytes));
    if (cleaned.isEmpty())
        return QStringLiteral("_");
    if (IsDeviceName(cleaned))
        cleaned.prepend(QLatin1Char('_'));
    // The added "_" may pass the limit by one byte; a name never ends up over it.
    if (cleaned.toUtf8().size() > kMaxOutputNameBytes)
        cleaned = TrimEnds(LeftUtf8Bytes(cleaned, kMaxOutputNameBytes));
    return cleaned;
}
