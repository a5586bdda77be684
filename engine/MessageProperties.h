#pragma once
// The properties of an item as the engine's file writers (message file and
// PST) set them: the item's dump, what its EML says, its recipients and
// attachments. Named properties get new ids in each output file.
#include "engine/EngineItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>

// Property types.
constexpr uint16_t PT_SHORT = 0x0002;
constexpr uint16_t PT_LONG = 0x0003;
constexpr uint16_t PT_FLOAT = 0x0004;
constexpr uint16_t PT_DOUBLE = 0x0005;
constexpr uint16_t PT_CURRENCY = 0x0006;
constexpr uint16_t PT_APPTIME = 0x0007;
constexpr uint16_t PT_ERROR = 0x000A;
constexpr uint16_t PT_BOOLEAN = 0x000B;
constexpr uint16_t PT_OBJECT = 0x000D;
constexpr uint16_t PT_I8 = 0x0014;
constexpr uint16_t PT_STRING8 = 0x001E;
constexpr uint16_t PT_UNICODE = 0x001F;
constexpr uint16_t PT_SYSTIME = 0x0040;
constexpr uint16_t PT_CLSID = 0x0048;
constexpr uint16_t PT_BINARY = 0x0102;
constexpr uint16_t MV_FLAG = 0x1000;

// Property ids the writer sets from the item.
constexpr uint16_t PR_IMPORTANCE = 0x0017;
constexpr uint16_t PR_MESSAGE_CLASS = 0x001A;
constexpr uint16_t PR_SUBJECT = 0x0037;
constexpr uint16_t PR_CLIENT_SUBMIT_TIME = 0x0039;
constexpr uint16_t PR_SENT_REPRESENTING_NAME = 0x0042;
constexpr uint16_t PR_SENT_REPRESENTING_ADDRTYPE = 0x0064;
constexpr uint16_t PR_SENT_REPRESENTING_EMAIL_ADDRESS = 0x0065;
constexpr uint16_t PR_TRANSPORT_MESSAGE_HEADERS = 0x007D;
constexpr uint16_t PR_SENDER_NAME = 0x0C1A;
constexpr uint16_t PR_SENDER_ADDRTYPE = 0x0C1E;
constexpr uint16_t PR_SENDER_EMAIL_ADDRESS = 0x0C1F;
constexpr uint16_t PR_RECIPIENT_TYPE = 0x0C15;
constexpr uint16_t PR_DISPLAY_BCC = 0x0E02;
constexpr uint16_t PR_DISPLAY_CC = 0x0E03;
constexpr uint16_t PR_DISPLAY_TO = 0x0E04;
constexpr uint16_t PR_MESSAGE_DELIVERY_TIME = 0x0E06;
constexpr uint16_t PR_MESSAGE_FLAGS = 0x0E07;
constexpr uint16_t PR_MESSAGE_SIZE = 0x0E08;
constexpr uint16_t PR_PARENT_ENTRYID = 0x0E09;
constexpr uint16_t PR_MESSAGE_RECIPIENTS = 0x0E12;
constexpr uint16_t PR_MESSAGE_ATTACHMENTS = 0x0E13;
constexpr uint16_t PR_HASATTACH = 0x0E1B;
constexpr uint16_t PR_ATTACH_SIZE = 0x0E20;
constexpr uint16_t PR_ATTACH_NUM = 0x0E21;
constexpr uint16_t PR_STORE_ENTRYID = 0x0FFB;
constexpr uint16_t PR_OBJECT_TYPE = 0x0FFE;
constexpr uint16_t PR_ENTRYID = 0x0FFF;
constexpr uint16_t PR_BODY = 0x1000;
constexpr uint16_t PR_HTML = 0x1013;
constexpr uint16_t PR_INTERNET_MESSAGE_ID = 0x1035;
constexpr uint16_t PR_ICON_INDEX = 0x1080;
constexpr uint16_t PR_ROWID = 0x3000;
constexpr uint16_t PR_DISPLAY_NAME = 0x3001;
constexpr uint16_t PR_ADDRTYPE = 0x3002;
constexpr uint16_t PR_EMAIL_ADDRESS = 0x3003;
constexpr uint16_t PR_STORE_SUPPORT_MASK = 0x340D;
constexpr uint16_t PR_ATTACH_DATA = 0x3701;
constexpr uint16_t PR_ATTACH_EXTENSION = 0x3703;
constexpr uint16_t PR_ATTACH_FILENAME = 0x3704;
constexpr uint16_t PR_ATTACH_METHOD = 0x3705;
constexpr uint16_t PR_ATTACH_LONG_FILENAME = 0x3707;
constexpr uint16_t PR_RENDERING_POSITION = 0x370B;
constexpr uint16_t PR_ATTACH_MIME_TAG = 0x370E;
constexpr uint16_t PR_ATTACH_CONTENT_ID = 0x3712;
constexpr uint16_t PR_DISPLAY_TYPE = 0x3900;
constexpr uint16_t PR_SMTP_ADDRESS = 0x39FE;

constexpr uint32_t kStoreUnicodeOk = 0x00040000;
constexpr uint32_t kMapiMailUser = 6;
constexpr uint32_t kMapiAttach = 7;
constexpr uint32_t kAttachByValue = 1;
constexpr uint32_t kAttachEmbeddedMsg = 5;
constexpr uint16_t kFirstNamedId = 0x8000;
// An attached message inside an attached message inside...: real mail
// stays shallow; a crafted one must not exhaust the stack.
constexpr int kMaxEmbeddingDepth = 16;

// The source store's own references mean nothing in a file of their own.
constexpr uint16_t kDroppedIds[] = {PR_ENTRYID, PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_MESSAGE_SIZE,
                                    PR_MESSAGE_RECIPIENTS, PR_MESSAGE_ATTACHMENTS};

const char kPsMapi[] = "{00020328-0000-0000-C000-000000000046}";
const char kPsPublicStrings[] = "{00020329-0000-0000-C000-000000000046}";


QByteArray Le(uint64_t value, int bytes);
QByteArray Utf16(const QString& text);
uint64_t UnixToFileTime(int64_t seconds);
QString Extension(const QString& name);
// The EML's header block, up to and with the line end before the blank line.
QByteArray HeaderBlock(const QByteArray& eml);

struct CObjectProperty
{
    uint32_t tag;
    QByteArray value;
    // A value too big for memory (an attachment's data): in this file
    // instead, written from there in pieces.
    std::shared_ptr<const CAttachmentFile> file = nullptr;
};

// The properties of one object (message, recipient, attachment) in order;
// the first one of an id wins.
class CObjectProperties
{
public:
    bool Has(uint16_t id) const { return m_ids.contains(id); }
    void Add(uint16_t id, uint16_t type, const QByteArray& value)
    {
        if (Has(id))
            return;
        m_ids.insert(id);
        m_list.append({(uint32_t(id) << 16) | type, value});
    }
    void AddFile(uint16_t id, uint16_t type, const std::shared_ptr<const CAttachmentFile>& file)
    {
        if (Has(id))
            return;
        m_ids.insert(id);
        m_list.append({(uint32_t(id) << 16) | type, QByteArray(), file});
    }
    void AddString(uint16_t id, const QString& text)
    {
        if (!text.isEmpty())
            Add(id, PT_UNICODE, Utf16(text));
    }
    void AddLong(uint16_t id, uint32_t value) { Add(id, PT_LONG, Le(value, 4)); }
    void AddTime(uint16_t id, const QDateTime& time)
    {
        if (time.isValid())
            Add(id, PT_SYSTIME, Le(UnixToFileTime(time.toSecsSinceEpoch()), 8));
    }
    const QList<CObjectProperty>& List() const { return m_list; }

private:
    QSet<uint16_t> m_ids;
    QList<CObjectProperty> m_list;
};

// The named properties of one output file: each (set, LID) gets the next id from
// 0x8000, whatever id it had in the source store.
class CNameMap
{
public:
    uint16_t IdFor(const QString& guidText, uint16_t lid)
    {
        const QUuid guid = QUuid::fromString(guidText);
        const QString key = guid.toString(QUuid::WithBraces).toUpper() + QLatin1Char('/') + QString::number(lid);
        if (const auto it = m_ids.constFind(key); it != m_ids.cend())
            return it.value();
        if (m_entries.size() >= 0x7FFF)
            return 0;
        const uint16_t id = static_cast<uint16_t>(kFirstNamedId + m_entries.size());
        m_ids.insert(key, id);
        m_entries.append({lid, GuidIndex(guid), static_cast<uint16_t>(id - kFirstNamedId)});
        return id;
    }

    struct Entry
    {
        uint32_t lid;
        uint16_t guidIndex;  // 1 PS_MAPI, 2 PS_PUBLIC_STRINGS, 3 on: Guids()[guidIndex - 3]
        uint16_t propertyIndex;
    };
    const QList<Entry>& Entries() const { return m_entries; }
    const QList<QUuid>& Guids() const { return m_guids; }

private:

    uint16_t GuidIndex(const QUuid& guid)
    {
        if (guid == QUuid::fromString(QLatin1String(kPsMapi)))
            return 1;
        if (guid == QUuid::fromString(QLatin1String(kPsPublicStrings)))
            return 2;
        const qsizetype at = m_guids.indexOf(guid);
        if (at >= 0)
            return static_cast<uint16_t>(3 + at);
        m_guids.append(guid);
        return static_cast<uint16_t>(2 + m_guids.size());
    }

    QHash<QString, uint16_t> m_ids;
    QList<Entry> m_entries;
    QList<QUuid> m_guids;
};


// The dump's properties, bar the source store's own references; named ones
// under the ids names gives them.
// A dumped property comes first and wins over the one the item's own fields
// would give; `accept`, when given, keeps out types the writer cannot store,
// so such a property cannot take the place of the item's own.
void AddDumpProperties(const CEngineItem& item, CNameMap& names, CObjectProperties& properties,
                       bool (*accept)(uint16_t type) = nullptr);
// What the item's EML and info file say.
void AddItemProperties(const CEngineItem& item, CObjectProperties& properties);
CObjectProperties RecipientProperties(const CEngineRecipient& recipient, uint32_t index);
// An attached message's own properties are written by the caller.
CObjectProperties AttachmentProperties(const CEngineAttachment& attachment, uint32_t index, bool embedded);
