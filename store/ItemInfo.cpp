#include "store/ItemInfo.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

QString CItemInfo::FormatInfoText()
{
    QString text = m_strType + kLineEnd;
    text += (m_strRtfBodyFile.isEmpty() ? QStringLiteral("NO") : m_strRtfBodyFile) + kLineEnd;
    text += QString::number(static_cast<qlonglong>(static_cast<int64_t>(m_deliveryTime))) + kLineEnd;
    m_strSubject.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_strSubject.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text += (m_strMessageClass.isEmpty() ? QStringLiteral("IPM.Note") : m_strMessageClass)
          + QStringLiteral("<SUBJECT>") + m_strSubject + kLineEnd;
    text += QString::number(static_cast<int32_t>(m_nMessageFlags)) + kLineEnd;
    text += QString::number(m_nIconIndex) + kLineEnd;
    text += QString::number(m_nImportance) + kLineEnd;
    return text + m_strItemText;
}
