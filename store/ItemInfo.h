#pragma once
// Descriptor of the item being shown or saved: its kind and the facts the
// savers and the conversion engine read; the composition fills it.
#include <QString>
#include <cstdint>

class CItemInfo
{
public:
    // Type "EMAIL", every other text empty and every number 0.
    void Reset() { *this = CItemInfo(); }
    // The item info file's text for the conversion engine: seven CR LF lines
    // (type, RTF body file or "NO", delivery FILETIME, class "<SUBJECT>"
    // subject, flags, icon index, importance) and the typed item text as it
    // stands. Line breaks in the subject become blanks, in the field too, so
    // the subject can never start a line of its own.
    QString FormatInfoText();

    // "EMAIL", "CONTACT", "TASK", "JOURNAL" or "CALENDER".
    QString m_strType = QStringLiteral("EMAIL");
    // The decompressed RTF body when the composition took its body from it.
    QString m_strRtfBodyFile;
    // PR_MESSAGE_DELIVERY_TIME as stored (UTC FILETIME).
    uint64_t m_deliveryTime = 0;
    QString m_strMessageClass;
    uint32_t m_nMessageFlags = 0;
    // PR_SUBJECT without its prefix marker.
    QString m_strSubject;
    // The typed text of a contact, task, journal entry or appointment.
    QString m_strItemText;
    // The sender text of the composition.
    QString m_strSender;
    int32_t m_nIconIndex = 0;
    int32_t m_nImportance = 0;
    uint64_t m_nSize = 0;
};
