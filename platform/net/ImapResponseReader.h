#pragma once
// Splits what an IMAP server sends into whole responses, however the bytes
// arrive. Server output is outside input: every line, every literal and every
// response has a bound, and a response that breaks one is an error, not a
// reason to keep buffering.
#include <QByteArray>
#include <QString>

struct CImapResponse
{
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;     // tagged responses only
    QByteArray status;  // upper case: OK, NO, BAD, BYE, PREAUTH, CAPABILITY, or the word after a number (EXISTS)
    QByteArray text;    // the rest after the status, literal contents left out
};

class CImapResponseReader
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr qsizetype kMaxResponse = 1024 * 1024;
    static constexpr qint64 kMaxLiteral = 64LL * 1024 * 1024;

    enum class Result { Response, NeedMore, Error };

    void Feed(const QByteArray& bytes);
    Result Next(CImapResponse& response);
    QString Error() const { return m_strError; }
    // Bytes received and not yet part of a whole response.
    qsizetype Pending() const { return m_buffer.size() + m_current.size(); }
    // Starts afresh for a new connection; the counters below run on.
    void Reset();

    // Over the reader's whole life: the whole responses it gave, and the
    // most bytes it held at once.
    qint64 ResponsesRead() const { return m_nResponses; }
    qsizetype PeakPending() const { return m_nPeakPending; }

private:
    Result Fail(const QString& text);
    static void Parse(const QByteArray& joined, CImapResponse& response);

    QByteArray m_buffer;
    QByteArray m_current;
    qint64 m_literalLeft = 0;
    qint64 m_literalTotal = 0;
    bool m_bFailed = false;
    QString m_strError;
    qint64 m_nResponses = 0;
    qsizetype m_nPeakPending = 0;
};
