/*
 * Turns bytes handed to Feed, in whatever pieces they arrive, into whole IMAP responses taken one
 * at a time from Next. Next cuts complete lines from m_buffer and joins the lines of one response
 * in m_current when a line ends in a literal size. It throws the literal's bytes away, counting
 * them down in m_literalLeft. A broken bound sets a failed state that every later Next returns
 * until Reset. Parse splits the joined text into kind, tag, status and text.
 */
#include "platform/net/ImapResponseReader.h"

#include <algorithm>
#include <limits>

namespace {

// "{123}" or "{123+}" at the end of a line: the size of the literal that follows.
bool LiteralAtEnd(const QByteArray& line, qint64& size)
{
    if (!line.endsWith('}'))
        return false;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return false;
    // For "A {12}" open is 2, so mid(3, 2) gives "12".
    QByteArray digits = line.mid(open + 1, line.size() - open - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    if (digits.isEmpty())
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // More than 18 digits could overflow, so such a size becomes the largest qint64, which Next
    // then refuses as too long.
    size = digits.size() > 18 ? std::numeric_limits<qint64>::max() : digits.toLongLong();
    return true;
}

QByteArray Token(const QByteArray& text, qsizetype& pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    const qsizetype start = pos;
    while (pos < text.size() && text[pos] != ' ')
        ++pos;
    return text.mid(start, pos - start);
}

QByteArray Rest(const QByteArray& text, qsizetype pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return text.mid(pos);
}

} // namespace

void CImapResponseReader::Feed(const QByteArray& bytes)
{
    m_buffer += bytes;
    // Only Feed grows the buffer, so this is where the peak can rise.
    m_nPeakPending = std::max(m_nPeakPending, Pending());
}

void CImapResponseReader::Reset()
{
    m_buffer.clear();
    m_current.clear();
    m_literalLeft = 0;
    m_literalTotal = 0;
    m_bFailed = false;
    m_strError.clear();
}

CImapResponseReader::Result CImapResponseReader::Fail(const QString& text)
{
    m_bFailed = true;
    m_strError = text;
    return Result::Error;
}

CImapResponseReader::Result CImapResponseReader::Next(CImapResponse& response)
{
    if (m_bFailed)
        return Result::Error;
    for (;;) {
        if (m_literalLeft > 0) {
            // Literals of untagged data are skipped; nothing here needs their bytes.
            const qint64 take = std::min<qint64>(m_literalLeft, m_buffer.size());
            // A literal split across several Feeds is skipped in parts, and Next waits for the
            // rest.
            m_buffer.remove(0, static_cast<qsizetype>(take));
            m_literalLeft -= take;
            if (m_literalLeft > 0)
                return Result::NeedMore;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            // With no newline yet, a buffer already beyond kMaxLine cannot end within the bound,
            // so it fails now rather than waiting.
            if (m_buffer.size() > kMaxLine)
                return Fail(QStringLiteral("The server sent a line that is too long"));
            return Result::NeedMore;
        }
        if (end > kMaxLine)
            return Fail(QStringLiteral("The server sent a line that is too long"));
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Lines are joined with nothing between them: "A {3}", the skipped literal, then " x" give
        // "A {3} x".
        if (m_current.size() + line.size() > kMaxResponse)
            return Fail(QStringLiteral("The server sent a response that is too long"));
        m_current += line;
        qint64 literal = 0;
        if (LiteralAtEnd(line, literal)) {
            // The first test also keeps the sum from overflowing, since m_literalTotal never
            // passes kMaxLiteral.
            if (literal > kMaxLiteral || m_literalTotal + literal > kMaxLiteral)
                return Fail(QStringLiteral("The server sent a literal that is too long"));
            m_literalLeft = literal;
            m_literalTotal += literal;
            continue;
        }
        Parse(m_current, response);
        m_current.clear();
        m_literalTotal = 0;
        ++m_nResponses;
        return Result::Response;
    }
}

void CImapResponseReader::Parse(const QByteArray& joined, CImapResponse& response)
{
    // Cleared first, so a tag or text from an earlier response never remains.
    response = CImapResponse();
    qsizetype pos = 0;
    const QByteArray first = Token(joined, pos);
    if (first == "+") {
        response.kind = CImapResponse::Kind::Continuation;
        response.text = Rest(joined, pos);
        return;
    }
    // For "* 5 EXISTS" the number is passed over and status becomes "EXISTS"; for "A1 ok done" the
    // tag is "A1", status "OK" and text "done".
    QByteArray status = Token(joined, pos);
    if (first != "*") {
        response.kind = CImapResponse::Kind::Tagged;
        response.tag = first;
    } else if (!status.isEmpty() && status.front() >= '0' && status.front() <= '9') {
        status = Token(joined, pos);
    }
    response.status = status.toUpper();
    response.text = Rest(joined, pos);
}
