// The From field of a message's transport headers, unfolded and with its
// RFC 2047 encoded words decoded, as a mail parser would give it.
#include "store/MessageSummary.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The headers end at the first empty line; a line that starts with a blank
// continues the field before it.
QByteArray FromFieldValue(const QByteArray& headers)
{
    const QList<QByteArray> lines = headers.split('\n');
    QByteArray value;
    bool inFrom = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (inFrom && continuation) {
            // Appended in place: a field folded into many lines costs in step
            // with its length.
            const QByteArray part = line.trimmed();
            if (!part.isEmpty() && !value.isEmpty())
                value += ' ';
            value += part;
            continue;
        }
        if (inFrom)
            break;
        if (line.size() >= 5 && line.left(5).toLower() == "from:") {
            inFrom = true;
            value = line.mid(5).trimmed();
        }
    }
    return value;
}

QByteArray DecodeQEncoding(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += static_cast<char>(byte);
                i += 2;
            } else {
                out += '=';
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

QString DecodeEncodedWord(const QByteArray& charset, char encoding, const QByteArray& text)
{
    const QByteArray bytes = (encoding == 'B' || encoding == 'b') ? QByteArray::fromBase64(text) : DecodeQEncoding(text);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

// Blanks between two encoded words belong to neither.
QString DecodeEncodedWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    const QString text = QString::fromLatin1(value);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        out += DecodeEncodedWord(m.captured(1).toLatin1(), m.captured(2).at(0).toLatin1(), m.captured(3).toLatin1());
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    return out + text.mid(pos);
}

} // namespace

QString ParseMimeText(const QString& mimeText)
{
    if (mimeText.isEmpty())
        return {};
    QByteArray bytes(mimeText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < mimeText.size(); ++i)
        bytes[i] = static_cast<char>(mimeText[i].unicode() & 0xFF);
    return DecodeEncodedWords(FromFieldValue(bytes));
}
