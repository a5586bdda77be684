#pragma once
// Descriptor of the item being saved; the export side fills and reads it.
#include <QString>
#include <cstdint>

class CItemInfo
{
public:
    QString m_strType = QStringLiteral("EMAIL");
    QString m_strMessageClass;
    uint64_t m_nSize = 0;
    QString m_strSender;
    QString m_strSubject;
    uint64_t m_deliveryTime = 0;
    QString m_strItemText;
};
