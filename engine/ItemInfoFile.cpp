#include "engine/ItemInfoFile.h"

#include "platform/BinaryFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kSubjectMarker = QStringLiteral("<SUBJECT>");
const QString kItemOpen = QStringLiteral("<ITEM>");
const QString kItemClose = QStringLiteral("</ITEM>");
const QString kRecipientMarker = QStringLiteral("<RECIPIENT>");
const QString kAttachedMarker = QStringLiteral("<ATTACHED>");
constexpr int kFixedLines = 7;
// An info file larger than this is not one the program wrote.
constexpr uint64_t kMaxInfoFile = uint64_t(2) << 30;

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

// The info file's UTF-16LE text, decoded a piece at a time as it is read:
// a line is held only up to the most it may hold.
class CInfoTextReader
{
public:
    enum class Result { Line, NoLine, TooLong, Unreadable };

    // read(bytes, size) gives up to size bytes and answers how many, 0 at
    // the end, -1 when the text cannot be read on.
    explicit CInfoTextReader(std::function<qint64(char*, qint64)> read) : m_read(std::move(read)) {}

    // The next line without its CR LF, of at most maxChars characters.
    Result NextLine(QString& line, qsizetype maxChars)
    {
        qsizetype searched = 0;
        for (;;) {
            const qsizetype end = m_text.indexOf(kCrLf, m_at + searched);
            if (end >= 0 && end - m_at <= maxChars) {
                line = m_text.mid(m_at, end - m_at);
                m_at = end + kCrLf.size();
                return Result::Line;
            }
            // One more character may be the CR of the line's end.
            if (end >= 0 || m_text.size() - m_at > maxChars + 1)
                return Result::TooLong;
            searched = std::max<qsizetype>(0, m_text.size() - m_at - 1);
            if (!Fill())
                return m_unreadable ? Result::Unreadable : Result::NoLine;
        }
    }

    bool StartsWith(const QString& marker)
    {
        while (m_text.size() - m_at < marker.size() && Fill()) {
        }
        return QStringView(m_text).mid(m_at).startsWith(marker);
    }

    // Whatever is left, whole; false when it cannot be read or ends in half
    // a character.
    bool Rest(QString& text)
    {
        while (Fill()) {
        }
        text = m_text.mid(m_at);
        m_at = m_text.size();
        return !m_unreadable && !m_hasOddByte;
    }

    bool Unreadable() const { return m_unreadable; }

private:
    // Decodes one more piece after what is left; false at the end.
    bool Fill()
    {
        if (m_end)
            return false;
        char piece[64 * 1024];
        const qint64 got = m_read(piece + 1, sizeof piece - 1);
        if (got <= 0) {
            m_end = true;
            m_unreadable = got < 0;
            return false;
        }
        m_text.remove(0, m_at);
        m_at = 0;
        const char* bytes = piece + 1;
        qint64 count = got;
        if (m_hasOddByte) {
            piece[0] = m_oddByte;
            --bytes;
            ++count;
        }
        m_hasOddByte = count % 2 != 0;
        if (m_hasOddByte)
            m_oddByte = bytes[count - 1];
        char16_t chars[sizeof piece / 2];
        for (qint64 i = 0; i < count / 2; ++i)
            chars[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i])
                                             | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        // The room doubles as a long line grows: its characters are copied a
        // few times, not once for each piece after them.
        const qsizetype size = m_text.size() + static_cast<qsizetype>(count / 2);
        if (size > m_text.capacity())
            m_text.reserve(std::max(size, 2 * m_text.capacity()));
        m_text.append(reinterpret_cast<const QChar*>(chars), static_cast<qsizetype>(count / 2));
        return true;
    }

    std::function<qint64(char*, qint64)> m_read;
    QString m_text;
    qsizetype m_at = 0;
    char m_oddByte = 0;
    bool m_hasOddByte = false;
    bool m_end = false;
    bool m_unreadable = false;
};

const QString kDamaged = QStringLiteral("The item information is damaged");
const QString kUnreadable = QStringLiteral("The item information cannot be read");
constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max() - 1;
// An attached message's path: numbers below a hundred thousand, as deep as
// messages are attached.
constexpr qsizetype kMaxAttachedLine = 4096;
// A recipient line beside its fields' characters: the marker, the type and
// the tabs. Each field's character is at most two (escaped) on the line.
constexpr qsizetype kRecipientLineExtra = 64;

bool Fail(const CInfoTextReader& text, const QString& why, QString& reason)
{
    reason = text.Unreadable() ? kUnreadable : why;
    return false;
}

// The recipient lines after the fixed ones, each attached message's after
// its own line. Counted as they come: a file past the engine's limits is
// refused before more of it is held.
bool ParseRecipientLines(CInfoTextReader& text, CItemInfoFile& info, QString& reason)
{
    info.recipients.clear();
    info.attached.clear();
    qsizetype rows = 0;
    qsizetype characters = 0;
    for (;;) {
        const bool attached = text.StartsWith(kAttachedMarker);
        if (!attached && !text.StartsWith(kRecipientMarker))
            return true;
        QString line;
        const qsizetype maxChars
            = attached ? kMaxAttachedLine : 2 * (kMaxEngineRecipientText - characters) + kRecipientLineExtra;
        const CInfoTextReader::Result got = text.NextLine(line, maxChars);
        if (got == CInfoTextReader::Result::TooLong)
            return Fail(text, attached ? kDamaged : kRecipientTextTooLongText, reason);
        if (got != CInfoTextReader::Result::Line)
            return Fail(text, kDamaged, reason);
        const QStringView field = QStringView(line).mid((attached ? kAttachedMarker : kRecipientMarker).size());
        if (attached) {
            if (!IsAttachedPath(field))
                return Fail(text, kDamaged, reason);
            if (info.attached.size() >= kMaxEngineAttachedMessages)
                return Fail(text, kTooManyAttachedMessagesText, reason);
            info.attached.append({field.toString(), {}});
            continue;
        }
        if (++rows > kMaxEngineRecipients)
            return Fail(text, kTooManyRecipientsText, reason);
        CInfoRecipient recipient;
        if (!ParseRecipientLine(field, recipient))
            return Fail(text, kDamaged, reason);
        characters += recipient.name.size() + recipient.address.size() + recipient.addressType.size();
        if (characters > kMaxEngineRecipientText)
            return Fail(text, kRecipientTextTooLongText, reason);
        (info.attached.isEmpty() ? info.recipients : info.attached.last().recipients).append(recipient);
    }
}

bool ParseInfoText(CInfoTextReader& text, CItemInfoFile& info, QString& reason)
{
    QStringList lines;
    for (int n = 0; n < kFixedLines; ++n) {
        QString line;
        if (text.NextLine(line, kNoLimit) != CInfoTextReader::Result::Line)
            return Fail(text, kDamaged, reason);
        lines.append(line);
    }
    const qsizetype marker = lines[3].indexOf(kSubjectMarker);
    if (lines[0].isEmpty() || marker < 0 || !ParseNumber(lines[2], info.deliveryTime)
        || !ParseNumber(lines[4], info.messageFlags) || !ParseNumber(lines[5], info.iconIndex)
        || !ParseNumber(lines[6], info.importance))
        return Fail(text, kDamaged, reason);
    info.type = lines[0];
    info.rtfBodyPath = lines[1] == QLatin1String("NO") ? QString() : lines[1];
    info.messageClass = lines[3].left(marker);
    info.subject = lines[3].mid(marker + kSubjectMarker.size());
    // The typed text starts with a label of its own, never with a marker.
    if (!ParseRecipientLines(text, info, reason))
        return false;
    if (!text.Rest(info.itemText))
        return Fail(text, kDamaged, reason);
    reason.clear();
    return true;
}

} // namespace

bool ParseItemInfoFile(const QByteArray& bytes, CItemInfoFile& info, QString& reason)
{
    qsizetype at = 0;
    CInfoTextReader text([&bytes, &at](char* piece, qint64 size) {
        const qint64 n = std::min<qint64>(size, bytes.size() - at);
        std::memcpy(piece, bytes.constData() + at, static_cast<size_t>(n));
        at += n;
        return n;
    });
    return ParseInfoText(text, info, reason);
}

bool ReadItemInfoFile(const QString& path, CItemInfoFile& info, QString& reason)
{
    CBinaryFile file;
    uint64_t left = 0;
    if (!file.OpenReadWithLength(path, left) || left > kMaxInfoFile) {
        reason = kUnreadable;
        return false;
    }
    CInfoTextReader text([&file, &left](char* piece, qint64 size) -> qint64 {
        const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(size), left);
        if (wanted == 0)
            return 0;
        const uint64_t got = file.Read(piece, wanted);
        left -= got;
        return got == 0 ? -1 : static_cast<qint64>(got);
    });
    return ParseInfoText(text, info, reason);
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
