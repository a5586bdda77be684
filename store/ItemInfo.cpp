/*
 * Builds the CR LF text of the item info file that the conversion engine reads, taking it from the
 * fields of CItemInfo and escaping recipient fields so that tabs and line breaks inside them
 * cannot split a row.
 */
#include "store/ItemInfo.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");
const QString kRecipientMarker = QStringLiteral("<RECIPIENT>");
const QString kAttachedMarker = QStringLiteral("<ATTACHED>");

// A name or address on its recipient line: nothing in it can end the line
// or a field of it.
QString LineField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Escaping the backslash itself keeps the text reversible: a real tab becomes backslash-t,
        // while a literal backslash followed by t becomes three characters.
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        default: out += c; break;
        }
    }
    return out;
}

void AppendRecipientLines(const QList<CItemRecipient>& recipients, QString& text)
{
    for (const CItemRecipient& recipient : recipients) {
        text += kRecipientMarker + QString::number(recipient.m_nType) + QLatin1Char('\t')
              + LineField(recipient.m_strName) + QLatin1Char('\t') + LineField(recipient.m_strAddress);
        if (!recipient.m_strAddressType.isEmpty())
            text += QLatin1Char('\t') + LineField(recipient.m_strAddressType);
        text += kLineEnd;
    }
}

} // namespace

QString CItemInfo::FormatInfoText()
{
    QString text = m_strType + kLineEnd;
    text += (m_strRtfBodyFile.isEmpty() ? QStringLiteral("NO") : m_strRtfBodyFile) + kLineEnd;
    // Cast through int64_t, so a FILETIME above the signed range prints as a negative number.
    text += QString::number(static_cast<qlonglong>(static_cast<int64_t>(m_deliveryTime))) + kLineEnd;
    // The subject is changed in the member itself, so it stays free of line breaks after the call.
    m_strSubject.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_strSubject.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text += (m_strMessageClass.isEmpty() ? QStringLiteral("IPM.Note") : m_strMessageClass)
          + QStringLiteral("<SUBJECT>") + m_strSubject + kLineEnd;
    text += QString::number(static_cast<int32_t>(m_nMessageFlags)) + kLineEnd;
    text += QString::number(m_nIconIndex) + kLineEnd;
    text += QString::number(m_nImportance) + kLineEnd;
    AppendRecipientLines(m_recipients, text);
    for (const CAttachedRecipients& attached : std::as_const(m_attached)) {
        text += kAttachedMarker + attached.m_strPath + kLineEnd;
        AppendRecipientLines(attached.m_recipients, text);
    }
    // The item text follows the last line with no separator added.
    return text + m_strItemText;
}
