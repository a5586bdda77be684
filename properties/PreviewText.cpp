/*
 * Reads a file's leading bytes as UTF-16 text, cut at its first NUL and with each line feed
 * written as CR LF. IsControlOnlyText tells whether a text is control characters only.
 */
#include "properties/PreviewText.h"

#include "platform/BinaryFile.h"

#include <algorithm>

QString ReadTextFile(const QString& path, qsizetype maxUnits)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return {};
    // maxUnits counts two-byte units; a negative value reads nothing.
    const uint64_t length = std::min<uint64_t>(file.GetLength(), static_cast<uint64_t>(std::max<qsizetype>(maxUnits, 0)) * 2);
    QByteArray bytes(static_cast<qsizetype>(length), '\0');
    bytes.resize(static_cast<qsizetype>(file.Read(bytes.data(), static_cast<uint64_t>(bytes.size()))));
    // An odd trailing byte is dropped.
    const qsizetype units = bytes.size() / 2;
    QString text(reinterpret_cast<const QChar*>(bytes.constData()), units);
    // A stored string's terminating NUL (and whatever follows it) is no text.
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    QString result;
    // Leaves room for the CR added before each line feed.
    result.reserve(text.size() + text.size() / 32 + 2);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        result += QStringView(text).mid(start, end - start);
        result += QStringLiteral("\r\n");
        // A final line feed ends the loop, so "a\n" gives "a\r\n" with no extra empty line.
        start = end + 1;
    }
    return result;
}

bool IsControlOnlyText(const QString& text)
{
    // An empty text counts as control-only.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}
