/*
 * Turns each item into a small plain-text MIME message with its subject, sender and body, writes
 * it into this composer's temporary folder and returns its path. An empty path means the item was
 * refused, either by m_pFilter or because its subject holds m_strFailSubject.
 */
#include "TestComposer.h"

#include "store/OstStore.h"
#include "store/PropertyList.h"

#include <QFile>

namespace {

// Encodes the whole text as one base64 encoded word, for example "Hi" becomes =?UTF-8?B?SGk=?=.
QByteArray EncodedWord(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// Drops every CR and turns each LF into CR LF, so "a\r\nb\rc" becomes "a\r\nbc".
QByteArray CrLfLines(const QByteArray& text)
{
    QByteArray out;
    // Reserves room for about one added CR per 40 bytes of input.
    out.reserve(text.size() + text.size() / 40);
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

} // namespace

QString CTestComposer::ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                                      const CSubnodeList&)
{
    const QString subject = props.GetString(0x0037, true);
    store.m_itemInfo.m_strSubject = subject;
    store.m_itemInfo.m_strSender = props.GetString(0x0C1A, false);
    store.m_itemInfo.m_deliveryTime = 1;
    if (m_pFilter) {
        COleDateTime date;
        uint32_t size = 0;
        const std::vector<uint8_t> time = props.GetValue(0x0E06, size);
        date.SetStatus(COleDateTime::invalid);
        // The eight bytes are read little-endian and split into a low and a high 32-bit half. Any
        // other size leaves the date invalid.
        if (size == 8)
            date = COstStore::FileTimeToDate(time[0] | time[1] << 8 | time[2] << 16 | uint32_t(time[3]) << 24,
                                             time[4] | time[5] << 8 | time[6] << 16 | uint32_t(time[7]) << 24);
        // A filter refusal returns an empty path without setting m_strComposeError, unlike the
        // failSubject case below.
        if (!m_pFilter->CheckItemDescriptor(store.m_itemInfo.m_strSender, props.GetString(0x0E04, false), subject,
                                            date, props.GetString(0x001A, false)))
            return {};
    }
    if (!m_strFailSubject.isEmpty() && subject.contains(m_strFailSubject)) {
        store.m_strComposeError = QStringLiteral("Composition failed on purpose");
        return {};
    }
    QByteArray eml;
    eml += "From: " + EncodedWord(store.m_itemInfo.m_strSender) + " <sender@example.invalid>\r\n";
    eml += "Subject: " + EncodedWord(subject) + "\r\n";
    eml += "Date: Mon, 1 Jan 2001 00:00:00 +0000\r\n";
    eml += "Message-ID: <" + QByteArray::number(qulonglong(row.nid)) + "@test.invalid>\r\n";
    eml += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    eml += CrLfLines(props.GetString(0x1000, false).toUtf8());
    // The running count keeps file names distinct when the same nid is composed more than once.
    const QString path = m_dir.filePath(QStringLiteral("%1-%2.eml").arg(row.nid).arg(++m_nComposed));
    QFile file(path);
    // An open failure or a short write also returns an empty path with no reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(eml) != eml.size())
        return {};
    return path;
}
