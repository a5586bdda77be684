#include "engine/ItemInfoFile.h"

#include <limits>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kSubjectMarker = QStringLiteral("<SUBJECT>");
const QString kItemOpen = QStringLiteral("<ITEM>");
const QString kItemClose = QStringLiteral("</ITEM>");
const QString kRecipientMarker = QStringLiteral("<RECIPIENT>");
const QString kAttachedMarker = QStringLiteral("<ATTACHED>");
constexpr int kFixedLines = 7;

template <typename T>
bool ParseNumber(const QString& text, T& value)
{
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok || number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
        return false;
    value = static_cast<T>(number);
    return true;
}

// A name or address of a recipient line, its escapes undone.
QString FieldText(QStringView field)
{
    QString text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        QChar c = field[i];
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            c = field[++i];
            if (c == QLatin1Char('t'))
                c = QLatin1Char('\t');
            else if (c == QLatin1Char('r'))
                c = QLatin1Char('\r');
            else if (c == QLatin1Char('n'))
                c = QLatin1Char('\n');
        }
        text += c;
    }
    return text;
}

// "type TAB name TAB address", then "TAB address type" for an address of
// another kind, the marker taken off.
bool ParseRecipientLine(QStringView line, CInfoRecipient& recipient)
{
    const QList<QStringView> fields = line.split(QLatin1Char('\t'));
    if (fields.size() != 3 && fields.size() != 4)
        return false;
    bool ok = false;
    recipient.type = fields[0].toInt(&ok);
    if (!ok || recipient.type < 1 || recipient.type > 3)
        return false;
    recipient.name = FieldText(fields[1]);
    recipient.address = FieldText(fields[2]);
    recipient.addressType = fields.size() == 4 ? FieldText(fields[3]) : QString();
    return true;
}

// "1", "2.1": numbers from 1 apart by dots.
bool IsAttachedPath(QStringView path)
{
    for (const QStringView number : path.split(QLatin1Char('.'))) {
        bool ok = false;
        if (number.toInt(&ok) < 1 || !ok)
            return false;
    }
    return true;
}

} // namespace

bool ParseItemInfoFile(const QByteArray& bytes, CItemInfoFile& info, QString& reason)
{
    reason = QStringLiteral("The item information is damaged");
    if (bytes.size() % 2 != 0)
        return false;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i])
                                              | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
    QStringList lines;
    qsizetype start = 0;
    for (int n = 0; n < kFixedLines; ++n) {
        const qsizetype end = text.indexOf(kCrLf, start);
        if (end < 0)
            return false;
        lines.append(text.mid(start, end - start));
        start = end + kCrLf.size();
    }
    const qsizetype marker = lines[3].indexOf(kSubjectMarker);
    if (lines[0].isEmpty() || marker < 0 || !ParseNumber(lines[2], info.deliveryTime)
        || !ParseNumber(lines[4], info.messageFlags) || !ParseNumber(lines[5], info.iconIndex)
        || !ParseNumber(lines[6], info.importance))
        return false;
    info.type = lines[0];
    info.rtfBodyPath = lines[1] == QLatin1String("NO") ? QString() : lines[1];
    info.messageClass = lines[3].left(marker);
    info.subject = lines[3].mid(marker + kSubjectMarker.size());
    // The typed text starts with a label of its own, never with a marker.
    // Recipient lines after an attached message's line are that message's.
    info.recipients.clear();
    info.attached.clear();
    for (;;) {
        const QStringView rest = QStringView(text).mid(start);
        const bool attached = rest.startsWith(kAttachedMarker);
        if (!attached && !rest.startsWith(kRecipientMarker))
            break;
        const qsizetype end = text.indexOf(kCrLf, start);
        if (end < 0)
            return false;
        const qsizetype from = start + (attached ? kAttachedMarker : kRecipientMarker).size();
        const QStringView field = QStringView(text).mid(from, end - from);
        start = end + kCrLf.size();
        if (attached) {
            if (!IsAttachedPath(field))
                return false;
            info.attached.append({field.toString(), {}});
            continue;
        }
        CInfoRecipient recipient;
        if (!ParseRecipientLine(field, recipient))
            return false;
        (info.attached.isEmpty() ? info.recipients : info.attached.last().recipients).append(recipient);
    }
    info.itemText = text.mid(start);
    reason.clear();
    return true;
}

QStringList CItemInfoFile::ItemLines() const
{
    QStringList out;
    const QStringList lines = itemText.split(kCrLf, Qt::SkipEmptyParts);
    for (QString line : lines) {
        if (line.startsWith(kItemOpen))
            line.remove(0, kItemOpen.size());
        if (line.endsWith(kItemClose))
            line.chop(kItemClose.size());
        if (!line.trimmed().isEmpty())
            out.append(line);
    }
    return out;
}
