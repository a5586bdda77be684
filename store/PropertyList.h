#pragma once
// The properties of one folder or item, in the order of the heap's records.
// Small values are held in memory; values that lie in subnodes are held in a
// temporary ".Bin" file whose path the item keeps, or, where only the
// composer reads them, in memory beside it (held).
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

constexpr uint16_t kPtypString8 = 0x001E;
constexpr uint16_t kPtypString = 0x001F;
constexpr uint16_t kPropMessageCodePage = 0x3FFD;

class CPropertyItem
{
public:
    CPropertyItem() = default;
    ~CPropertyItem() = default;
    CPropertyItem(const CPropertyItem&) = delete;
    CPropertyItem& operator=(const CPropertyItem&) = delete;

    uint16_t PropID = 0;
    uint16_t PropType = 0;
    uint32_t cb = 0;
    // cb + 2 bytes, the last two zero, so in-memory text is always terminated.
    std::vector<uint8_t> value;
    CPropertyItem* next = nullptr;
    QString path;
    // A subnode value kept in memory instead of its file: cb stays 0 and
    // path empty, as the readers of in-heap values alone must not see it.
    QByteArray held;
    // Set by the reader where the value is not data but the 4-byte NID of
    // the subnode holding it (an attachment's bytes): only the reader knows,
    // a 4-byte attachment held inline looks the same.
    bool bSubnodeRef = false;
};

class CPropertyList
{
public:
    CPropertyList() = default;
    ~CPropertyList();
    CPropertyList(const CPropertyList&) = delete;
    CPropertyList& operator=(const CPropertyList&) = delete;

    CPropertyItem* head = nullptr;
    CPropertyItem* tail = nullptr;
    // Attachments and recipient rows carry no code page of their own; their
    // 8-bit texts are in the message's.
    uint32_t m_nParentCodePage = 0;

    void Add(uint16_t propId, uint16_t propType, const QString& path);
    void AddValue(uint16_t propId, uint16_t propType, const uint8_t* bytes, uint32_t cb);
    void AddHeld(uint16_t propId, uint16_t propType, const QByteArray& bytes);
    const CPropertyItem* Find(uint16_t propId) const;
    // PT_UNICODE as stored; PT_STRING8 through DecodeString8. Only the
    // value's first maxBytes are read: where only a string's start is shown,
    // a body of many megabytes is not read and decoded whole.
    QString GetString(uint16_t propId, bool strip, uint64_t maxBytes = UINT64_MAX) const;
    // The item's code page (PR_MESSAGE_CODEPAGE), else the one of the message
    // it belongs to (m_nParentCodePage); 0 when neither is known.
    uint32_t GetCodePage() const;
    // 8-bit text of this item, up to its first zero byte. Every reader of an
    // item's 8-bit text comes here, so one item never shows two spellings:
    // the item's code page when it names a charset we know, else
    // fallbackCharset when the bytes are valid in it, else Windows-1252.
    QString DecodeString8(QByteArrayView bytes, QByteArrayView fallbackCharset = {}) const
    {
        return DecodeString8(bytes, GetCodePage(), fallbackCharset);
    }
    // The same for bytes whose item is no longer at hand (a body file).
    static QString DecodeString8(QByteArrayView bytes, uint32_t codePage, QByteArrayView fallbackCharset);
    // The value's bytes followed by two zero bytes; empty (size 0) when missing.
    std::vector<uint8_t> GetValue(uint16_t propId, uint32_t& size) const;
    // The 32-bit value of the first item with the id's low 16 bits, when that
    // item is exactly 4 bytes long; 0 otherwise.
    uint32_t GetLong(uint32_t propId) const;
    // The first item with the id read as a FILETIME (UTC, exactly 8 bytes) in
    // local time as "%a %m/%d/%Y %H:%M %p", or as its 64-bit number when raw
    // is asked; empty when absent, of another length, not convertible or not
    // after the year 1900.
    QString GetTimeText(uint16_t propId, bool raw) const;
    static bool HasSubjectPrefixMarker(const uint8_t* bytes, uint32_t length);
    // Deletes every item's temporary file and every item.
    void RemoveAll();

private:
    void Append(CPropertyItem* item);
    CPropertyItem* AppendNew(uint16_t propId, uint16_t propType);
    QString StringFromBytes(uint16_t propType, const uint8_t* bytes, uint32_t length, bool strip) const;
};
