#pragma once
// The mail fields of one item as the composition gathers them for the EML
// composer. The store keeps one as well: the top-level item's body files and
// UTF-16 flag stay there for the preview.
#include "store/ItemInfo.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CComposeInput
{
public:
    // The sender as "name<address>", or the From field of the transport headers.
    QString m_strFrom;
    // Display lists of the recipients ("name; name").
    QString m_strTo;
    QString m_strCc;
    QString m_strBcc;
    // Body files in the work folder; empty when the item has no such body.
    QString m_strTextBodyFile;
    QString m_strHtmlBodyFile;
    QString m_strRtfBodyFile;
    // PR_TRANSPORT_MESSAGE_HEADERS as text.
    QString m_strTransportHeaders;
    QString m_strSubject;
    // The delivery time as the listing shows it.
    QString m_strDeliveryTime;
    // Set when the text body file holds a PT_UNICODE value.
    uint8_t m_bTextUtf16 = 0;
    CItemInfo m_itemInfo;

    // The transport headers as bytes: 8-bit ones as stored, UTF-16 ones as
    // UTF-8. Narrowing the text unit by unit would mangle every non-Latin-1
    // character of a Unicode store's headers.
    QByteArray m_headerBlock;
    // PR_MESSAGE_CODEPAGE and PR_INTERNET_CPID (0 when absent): what the
    // item's 8-bit bodies are written in.
    uint32_t m_nCodePage = 0;
    uint32_t m_nInternetCodePage = 0;
    // Set when the HTML body file holds a PT_UNICODE value.
    uint8_t m_bHtmlUtf16 = 0;
};
