// GLib's headers use "signals" as a name, so they come before Qt's.
#include <gmime/gmime.h>

#include "export/ImapUpload.h"

#include "export/GMimeSupport.h"

#include "platform/FileTime.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr uint32_t kMsgFlagRead = 0x1;
constexpr quint16 kImplicitTlsPort = 993;
constexpr qint64 kReadPiece = 64 * 1024;
// Where the header block is looked for; a Subject further down is left alone.
constexpr qint64 kHeaderLimit = 1024 * 1024;

struct GFreeDeleter
{
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

void InitGMime()
{
    static const bool done = [] {
        g_mime_init();
        return true;
    }();
    (void)done;
}

// A subject from a store is outside input: a line break in it must not start
// a header of its own.
QString OneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString DecodedSubject(const QByteArray& raw)
{
    return DecodeHeaderText(raw).trimmed();
}

QByteArray EncodedSubjectHeader(const QString& subject)
{
    InitGMime();
    GString encoded(g_mime_utils_header_encode_text(nullptr, subject.toUtf8().constData(), "utf-8"));
    const QByteArray header = QByteArrayLiteral("Subject: ") + encoded.get();
    GString folded(g_mime_utils_unstructured_header_fold(nullptr, nullptr, header.constData()));
    QByteArray out(folded.get());
    if (!out.endsWith('\n'))
        out += '\n';
    return out;
}

QDateTime DeliveryTime(uint64_t fileTime)
{
    if (fileTime == 0)
        return {};
    const qint64 seconds = static_cast<qint64>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

bool CImapUploadMessage::Open(const QString& emlPath, const QString& subject, QString& reason)
{
    m_file.setFileName(emlPath);
    if (!m_file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("The composed message could not be read");
        return false;
    }
    m_nFileSize = m_file.size();
    const QByteArray head = m_file.read(std::min(m_nFileSize, kHeaderLimit));
    qsizetype start = 0;
    qsizetype end = 0;
    QByteArray value;
    const QString wanted = OneLine(subject).trimmed();
    m_nCutStart = m_nCutEnd = 0;
    m_replacement.clear();
    if (FindSubjectHeader(head, start, end, value)) {
        if (DecodedSubject(value) != wanted) {
            m_nCutStart = start;
            m_nCutEnd = end;
            m_replacement = EncodedSubjectHeader(wanted);
        }
    } else if (!wanted.isEmpty() && end > 0) {
        // No Subject at all: one goes at the end of the header block.
        m_nCutStart = m_nCutEnd = end;
        m_replacement = EncodedSubjectHeader(wanted);
    }
    m_nUploadSize = 0;
    if (!Rewind()) {
        reason = QStringLiteral("The composed message could not be read");
        return false;
    }
    char buffer[kReadPiece];
    for (;;) {
        const qint64 n = read(buffer, sizeof buffer);
        if (n < 0) {
            reason = QStringLiteral("The composed message could not be read");
            close();
            return false;
        }
        if (n == 0)
            break;
        m_nUploadSize += n;
    }
    return Rewind();
}

bool CImapUploadMessage::FindSubjectHeader(const QByteArray& head, qsizetype& start, qsizetype& end,
                                           QByteArray& value)
{
    end = 0;
    qsizetype pos = 0;
    qsizetype found = -1;
    while (pos < head.size()) {
        const qsizetype eol = head.indexOf('\n', pos);
        if (eol < 0)
            return false;
        const qsizetype next = eol + 1;
        const bool empty = eol == pos || (eol == pos + 1 && head[pos] == '\r');
        const bool continuation = !empty && (head[pos] == ' ' || head[pos] == '\t');
        if (found >= 0 && !continuation) {
            start = found;
            end = pos;
            value = head.mid(found + 8, pos - found - 8);
            return true;
        }
        if (empty) {
            end = pos;
            return false;
        }
        if (found < 0 && head.mid(pos, 8).compare("subject:", Qt::CaseInsensitive) == 0)
            found = pos;
        pos = next;
    }
    return false;
}

bool CImapUploadMessage::Rewind()
{
    m_nFilePos = 0;
    m_bReplacementDone = false;
    m_bPendingCr = false;
    m_bFinished = false;
    m_bReadFailed = false;
    m_out.clear();
    if (!m_file.seek(0))
        return false;
    // Reopening drops what QIODevice itself had buffered of the last pass.
    if (isOpen())
        QIODevice::close();
    return QIODevice::open(QIODevice::ReadOnly);
}

qint64 CImapUploadMessage::bytesAvailable() const
{
    return m_out.size() + QIODevice::bytesAvailable();
}

bool CImapUploadMessage::FillBuffer()
{
    QByteArray raw;
    if (!m_bReplacementDone && m_nFilePos >= m_nCutStart) {
        raw = m_replacement;
        m_bReplacementDone = true;
        m_nFilePos = std::max(m_nFilePos, m_nCutEnd);
        if (!m_file.seek(m_nFilePos))
            return false;
    } else {
        qint64 want = kReadPiece;
        if (!m_bReplacementDone)
            want = std::min(want, m_nCutStart - m_nFilePos);
        raw = m_file.read(want);
        if (raw.isEmpty() && m_nFilePos < m_nFileSize)
            return false;
        m_nFilePos += raw.size();
    }
    if (raw.isEmpty() && m_bReplacementDone && m_nFilePos >= m_nFileSize) {
        if (m_bPendingCr)
            m_out += "\r\n";
        m_bPendingCr = false;
        m_bFinished = true;
        return true;
    }
    // CR LF throughout: a lone LF or a lone CR becomes CR LF.
    m_out.reserve(m_out.size() + raw.size() + raw.size() / 16 + 2);
    for (char c : raw) {
        if (m_bPendingCr) {
            m_out += "\r\n";
            m_bPendingCr = false;
            if (c == '\n')
                continue;
        }
        if (c == '\r')
            m_bPendingCr = true;
        else if (c == '\n')
            m_out += "\r\n";
        else
            m_out += c;
    }
    return true;
}

qint64 CImapUploadMessage::readData(char* data, qint64 maxSize)
{
    while (m_out.isEmpty() && !m_bFinished)
        if (!FillBuffer()) {
            m_bReadFailed = true;
            return -1;
        }
    const qint64 n = std::min<qint64>(maxSize, m_out.size());
    memcpy(data, m_out.constData(), static_cast<size_t>(n));
    m_out.remove(0, static_cast<qsizetype>(n));
    return n;
}

ImapOpenResult OpenImapAccount(CImapClient& client, const QString& server, int port, const QString& login,
                               const QString& password, QString* reason)
{
    const auto p = static_cast<quint16>(port);
    const ImapTlsMode first = p == kImplicitTlsPort ? ImapTlsMode::Implicit : ImapTlsMode::StartTls;
    if (port <= 0 || port > 65535 || !client.ConnectEitherMode(server, p, first)) {
        if (reason)
            *reason = client.LastError();
        return ImapOpenResult::ConnectFailed;
    }
    if (!client.Login(login, password)) {
        if (reason)
            *reason = client.LastError();
        client.Logout();
        return ImapOpenResult::LoginFailed;
    }
    return ImapOpenResult::Ok;
}

namespace {

const QString kConnectionLost = QStringLiteral("The connection to the IMAP server was lost: ");
// Stopped once the item had gone out whole, and stopped before it had: only
// the first may be on the server.
const QString kStoppedText =
    QStringLiteral("Saving was stopped before the server confirmed the item (the server may still have stored it)");
const QString kStoppedUnsentText = QStringLiteral("Saving was stopped before the item was sent to the server");
// A failure after the item went out whole with no answer from the server:
// it may hold the item, which a second run would then add again.
const QString kUnconfirmedText = QStringLiteral("%1 (the item was sent whole: the server may still have stored it)");

// While an item waits on the server, the run's window stays alive and the
// run's cancel (or stop) ends the wait at once; the pump the client had
// before (the account's own) is back afterwards.
class CItemPump
{
public:
    CItemPump(CImapClient& client, COstStore& store)
        : m_client(client), m_before(client.SetPump([&store] { return store.PollCancel(); }))
    {
    }
    ~CItemPump() { m_client.SetPump(std::move(m_before)); }
    CItemPump(const CItemPump&) = delete;
    CItemPump& operator=(const CItemPump&) = delete;

private:
    CImapClient& m_client;
    std::function<bool()> m_before;
};

// Why the item is not saved, with the caveat once the item went out whole.
QString ItemReason(const QString& text, bool sentWhole)
{
    return sentWhole ? kUnconfirmedText.arg(text) : text;
}

// The item the run was stopped on: once it went out whole the server may or
// may not have it. The connection it leaves is not used again.
bool Stopped(COstStore& store, bool sentWhole)
{
    store.ReportItemFailure(sentWhole ? kStoppedText : kStoppedUnsentText);
    return false;
}

// A new connection for the item in hand (sentWhole: it went out whole on the
// connection before). When none can be made, or the login fails on it,
// every later item would fail the same way: the run stops.
bool Reopen(COstStore& store, CImapClient& client, const QString& lost, bool sentWhole)
{
    if (client.Reconnect())
        return true;
    if (client.Stopped())
        return Stopped(store, sentWhole);
    store.ReportItemFailure(ItemReason(client.LastError(), sentWhole));
    store.StopSaveRun(kConnectionLost + lost + QStringLiteral("; reconnecting failed: ") + client.LastError());
    return false;
}

// The item was refused, could not be read, or got no answer in time; it is
// not sent again (sentBefore: it went out whole on a connection the server
// dropped). Several items in a row without an answer stop the run: each
// would wait the whole reply limit.
bool NotTaken(COstStore& store, const CImapClient& client, bool sentBefore)
{
    // A refusal is an answer; silence after the whole item leaves it open.
    store.ReportItemFailure(ItemReason(client.LastError(), sentBefore || (client.TimedOut() && client.SentWhole())));
    if (client.TimedOut() && client.StalledAppends() >= kMaxStalledImapItems)
        store.StopSaveRun(QStringLiteral("The IMAP server stopped answering (%1 items in a row): %2")
                              .arg(client.StalledAppends())
                              .arg(client.LastError()));
    return false;
}

} // namespace

bool UploadItemToImap(COstStore& store, const QString& emlPath)
{
    CImapClient* client = store.m_pImap;
    if (!client) {
        store.ReportItemFailure(QStringLiteral("Not connected to the IMAP server"));
        return false;
    }
    CImapUploadMessage message;
    QString reason;
    if (!message.Open(emlPath, store.m_itemInfo.m_strSubject, reason)) {
        store.ReportItemFailure(reason);
        return false;
    }
    const bool seen = (store.m_itemInfo.m_nMessageFlags & kMsgFlagRead) != 0;
    const QDateTime date = DeliveryTime(store.m_itemInfo.m_deliveryTime);
    const QString mailbox = store.m_strImapMailbox.isEmpty() ? kRunImapMailbox : store.m_strImapMailbox;
    const CItemPump pump(*client, store);
    // A connection given up during the item before is never used again: the
    // server may still be reading that item.
    if (!client->IsConnected()
        && !Reopen(store, *client,
                   client->ConnectionDropped() ? client->LastError() : QStringLiteral("The server closed the connection"),
                   false))
        return false;
    // Whether the item went out whole on any connection so far.
    bool sentWhole = false;
    // The item's APPEND on the connection there is: its outcome, or none
    // when the server dropped the connection on it.
    const auto append = [&]() -> std::optional<bool> {
        const bool sentBefore = sentWhole;
        const bool stored = client->Append(mailbox, seen, date, message, message.UploadSize());
        sentWhole = sentWhole || client->SentWhole();
        if (stored)
            return true;
        if (client->Stopped())
            return Stopped(store, sentWhole);
        if (client->IsConnected() || client->TimedOut() || message.ReadFailed())
            return NotTaken(store, *client, sentBefore);
        return std::nullopt;
    };
    if (const std::optional<bool> outcome = append())
        return *outcome;
    // The server dropped the connection: the item goes once more on a new one.
    const QString dropped = client->LastError();
    if (!Reopen(store, *client, dropped, sentWhole))
        return false;
    if (!message.Rewind()) {
        store.ReportItemFailure(ItemReason(QStringLiteral("The composed message could not be read"), sentWhole));
        return false;
    }
    if (const std::optional<bool> outcome = append())
        return *outcome;
    store.ReportItemFailure(ItemReason(client->LastError(), sentWhole));
    store.StopSaveRun(kConnectionLost + dropped + QStringLiteral("; lost again after reconnecting: ")
                      + client->LastError());
    return false;
}
