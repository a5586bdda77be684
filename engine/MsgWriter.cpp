#include "engine/MsgWriter.h"

#include "engine/ItemWriters.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

namespace {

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
// Readable and writable.
constexpr uint32_t kPropertyFlags = 0x00000006;
constexpr uint16_t kFirstNamedId = 0x8000;
// An attached message inside an attached message inside...: real mail
// stays shallow; a crafted one must not exhaust the stack.
constexpr int kMaxEmbeddingDepth = 16;

// The source store's own references mean nothing in a file of their own.
constexpr uint16_t kDroppedIds[] = {PR_ENTRYID, PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_MESSAGE_SIZE,
                                    PR_MESSAGE_RECIPIENTS, PR_MESSAGE_ATTACHMENTS};

const char kPsMapi[] = "{00020328-0000-0000-C000-000000000046}";
const char kPsPublicStrings[] = "{00020329-0000-0000-C000-000000000046}";

int FixedSize(uint16_t type)
{
    switch (type) {
    case PT_SHORT:
        return 2;
    case PT_LONG:
    case PT_FLOAT:
    case PT_ERROR:
        return 4;
    case PT_BOOLEAN:
        return 1;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
        return 8;
    default:
        return 0;
    }
}

bool IsStreamType(uint16_t type)
{
    switch (type) {
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY:
    case PT_CLSID:
    case MV_FLAG | PT_SHORT:
    case MV_FLAG | PT_LONG:
    case MV_FLAG | PT_FLOAT:
    case MV_FLAG | PT_DOUBLE:
    case MV_FLAG | PT_CURRENCY:
    case MV_FLAG | PT_APPTIME:
    case MV_FLAG | PT_I8:
    case MV_FLAG | PT_SYSTIME:
    case MV_FLAG | PT_CLSID:
        return true;
    default:
        return false;
    }
}

QByteArray Le(uint64_t value, int bytes)
{
    QByteArray out(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text)
        bytes.append(Le(c.unicode(), 2));
    return bytes;
}

uint64_t UnixToFileTime(int64_t seconds)
{
    return static_cast<uint64_t>((seconds + 11644473600LL) * 10000000LL);
}

struct MsgProperty
{
    uint32_t tag;
    QByteArray value;
};

// The properties of one object (message, recipient, attachment) in order;
// the first one of an id wins.
class CMsgProperties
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
    const QList<MsgProperty>& List() const { return m_list; }

private:
    QSet<uint16_t> m_ids;
    QList<MsgProperty> m_list;
};

// The named properties of the file: each (set, LID) gets the next id from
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

    void Write(GsfOutfile* root) const;

private:
    struct Entry
    {
        uint32_t lid;
        uint16_t guidIndex;
        uint16_t propertyIndex;
    };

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

void WriteStream(GsfOutfile* storage, const QString& name, const QByteArray& bytes)
{
    GsfOutput* stream = gsf_outfile_new_child(storage, name.toLatin1().constData(), FALSE);
    if (!bytes.isEmpty())
        gsf_output_write(stream, static_cast<size_t>(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData()));
    gsf_output_close(stream);
    g_object_unref(stream);
}

GsfOutfile* NewStorage(GsfOutfile* parent, const QString& name)
{
    return GSF_OUTFILE(gsf_outfile_new_child(parent, name.toLatin1().constData(), TRUE));
}

void CloseStorage(GsfOutfile* storage)
{
    gsf_output_close(GSF_OUTPUT(storage));
    g_object_unref(storage);
}

QString Hex8(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString SubstorageName(uint32_t tag)
{
    return QStringLiteral("__substg1.0_") + Hex8(tag);
}

void CNameMap::Write(GsfOutfile* root) const
{
    GsfOutfile* storage = NewStorage(root, QStringLiteral("__nameid_version1.0"));
    QByteArray guids;
    for (const QUuid& guid : m_guids)
        guids += Le(guid.data1, 4) + Le(guid.data2, 2) + Le(guid.data3, 2)
               + QByteArray(reinterpret_cast<const char*>(guid.data4), 8);
    QByteArray entries;
    QMap<uint16_t, QByteArray> buckets;
    for (const Entry& entry : m_entries) {
        const QByteArray bytes = Le(entry.lid, 4) + Le(uint32_t(entry.guidIndex) << 1, 2) + Le(entry.propertyIndex, 2);
        entries += bytes;
        // Numeric names are also filed in one of 31 hash streams.
        const uint16_t streamId = static_cast<uint16_t>(0x1000 + ((entry.lid ^ (uint32_t(entry.guidIndex) << 1)) % 0x1F));
        buckets[streamId] += bytes;
    }
    WriteStream(storage, QStringLiteral("__substg1.0_00020102"), guids);
    WriteStream(storage, QStringLiteral("__substg1.0_00030102"), entries);
    WriteStream(storage, QStringLiteral("__substg1.0_00040102"), QByteArray());
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        WriteStream(storage, SubstorageName((uint32_t(it.key()) << 16) | PT_BINARY), it.value());
    CloseStorage(storage);
}

// The property stream (after its header) and the value streams of one
// object. Types the format cannot hold in a stream of their own
// (multi-valued strings and binaries) are left out.
void WriteProperties(GsfOutfile* storage, const QList<MsgProperty>& properties, const QByteArray& header,
                     bool embeddedData)
{
    QByteArray stream = header;
    for (const MsgProperty& property : properties) {
        const uint16_t type = property.tag & 0xFFFF;
        if (const int size = FixedSize(type)) {
            QByteArray value = property.value.left(size);
            value.append(QByteArray(8 - value.size(), 0));
            stream += Le(property.tag, 4) + Le(kPropertyFlags, 4) + value;
        } else if (IsStreamType(type)) {
            QByteArray bytes = property.value;
            if (type == PT_UNICODE)
                bytes.append(QByteArray(2, 0));
            else if (type == PT_STRING8)
                bytes.append('\0');
            stream += Le(property.tag, 4) + Le(kPropertyFlags, 4) + Le(static_cast<uint32_t>(bytes.size()), 4) + Le(0, 4);
            WriteStream(storage, SubstorageName(property.tag), bytes);
        }
    }
    if (embeddedData)
        stream += Le((uint32_t(PR_ATTACH_DATA) << 16) | PT_OBJECT, 4) + Le(kPropertyFlags, 4) + Le(0xFFFFFFFFu, 4) + Le(0, 4);
    WriteStream(storage, QStringLiteral("__properties_version1.0"), stream);
}

QString Extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

QByteArray HeaderBlock(const QByteArray& eml)
{
    qsizetype end = eml.indexOf("\r\n\r\n");
    if (end >= 0)
        return eml.left(end + 2);
    end = eml.indexOf("\n\n");
    return end >= 0 ? eml.left(end + 1) : QByteArray();
}

class CMsgBuilder
{
public:
    explicit CMsgBuilder(CNameMap& names) : m_names(names) {}

    // Writes the message's own properties, recipients and attachments into
    // storage; top is the file's root message.
    void WriteMessage(GsfOutfile* storage, const CEngineItem& item, bool top, int depth)
    {
        CMsgProperties properties;
        if (top)
            AddDumpProperties(item, properties);
        AddItemProperties(item, properties);
        const uint32_t recipients = static_cast<uint32_t>(item.recipients.size());
        const uint32_t attachments = static_cast<uint32_t>(item.attachments.size());
        QByteArray header = QByteArray(8, 0) + Le(recipients, 4) + Le(attachments, 4) + Le(recipients, 4)
                          + Le(attachments, 4);
        if (top)
            header += QByteArray(8, 0);
        WriteProperties(storage, properties.List(), header, false);
        for (uint32_t i = 0; i < recipients; ++i)
            WriteRecipient(storage, item.recipients[int(i)], i);
        for (uint32_t i = 0; i < attachments; ++i)
            WriteAttachment(storage, item.attachments[int(i)], i, depth);
    }

private:
    void AddDumpProperties(const CEngineItem& item, CMsgProperties& properties)
    {
        for (const CDumpProperty& property : item.properties) {
            if (std::find(std::begin(kDroppedIds), std::end(kDroppedIds), property.id) != std::end(kDroppedIds))
                continue;
            uint16_t id = property.id;
            if (property.named) {
                id = m_names.IdFor(property.guid, property.id);
                if (id == 0)
                    continue;
            }
            properties.Add(id, property.type, property.value);
        }
    }

    void AddItemProperties(const CEngineItem& item, CMsgProperties& properties)
    {
        const QString messageClass = item.hasInfo && !item.info.messageClass.isEmpty() ? item.info.messageClass
                                                                                        : QStringLiteral("IPM.Note");
        properties.AddString(PR_MESSAGE_CLASS, messageClass);
        properties.AddString(PR_SUBJECT, item.subject.isEmpty() && item.hasInfo ? item.info.subject : item.subject);
        properties.AddString(PR_BODY, ItemPlainBody(item));
        if (!item.htmlBody.isEmpty())
            properties.Add(PR_HTML, PT_BINARY, item.htmlBody.toUtf8());
        properties.AddString(PR_SENDER_NAME, item.fromName.isEmpty() ? item.fromAddress : item.fromName);
        properties.AddString(PR_SENDER_EMAIL_ADDRESS, item.fromAddress);
        properties.AddString(PR_SENT_REPRESENTING_NAME, item.fromName.isEmpty() ? item.fromAddress : item.fromName);
        properties.AddString(PR_SENT_REPRESENTING_EMAIL_ADDRESS, item.fromAddress);
        if (!item.fromAddress.isEmpty()) {
            properties.AddString(PR_SENDER_ADDRTYPE, QStringLiteral("SMTP"));
            properties.AddString(PR_SENT_REPRESENTING_ADDRTYPE, QStringLiteral("SMTP"));
        }
        properties.AddString(PR_DISPLAY_TO, DisplayList(item, RecipientType::To));
        properties.AddString(PR_DISPLAY_CC, DisplayList(item, RecipientType::Cc));
        properties.AddString(PR_DISPLAY_BCC, DisplayList(item, RecipientType::Bcc));
        properties.AddString(PR_INTERNET_MESSAGE_ID, item.messageId.isEmpty() ? QString()
                                                                                : QLatin1Char('<') + item.messageId + QLatin1Char('>'));
        properties.AddString(PR_TRANSPORT_MESSAGE_HEADERS, QString::fromUtf8(HeaderBlock(item.eml)));
        properties.AddTime(PR_MESSAGE_DELIVERY_TIME, item.SentTime());
        properties.AddTime(PR_CLIENT_SUBMIT_TIME, item.SentTime());
        if (item.hasInfo) {
            properties.AddLong(PR_MESSAGE_FLAGS, static_cast<uint32_t>(item.info.messageFlags));
            properties.AddLong(PR_IMPORTANCE, static_cast<uint32_t>(item.info.importance));
            properties.AddLong(PR_ICON_INDEX, static_cast<uint32_t>(item.info.iconIndex));
        } else {
            properties.AddLong(PR_MESSAGE_FLAGS, 1);  // read
        }
        properties.Add(PR_HASATTACH, PT_BOOLEAN, QByteArray(1, item.attachments.isEmpty() ? 0 : 1));
        properties.AddLong(PR_STORE_SUPPORT_MASK, kStoreUnicodeOk);
    }

    static QString DisplayList(const CEngineItem& item, RecipientType type)
    {
        QStringList names;
        for (const CEngineRecipient& recipient : item.recipients)
            if (recipient.type == type)
                names.append(recipient.name.isEmpty() ? recipient.address : recipient.name);
        return names.join(QStringLiteral("; "));
    }

    void WriteRecipient(GsfOutfile* parent, const CEngineRecipient& recipient, uint32_t index)
    {
        GsfOutfile* storage = NewStorage(parent, QStringLiteral("__recip_version1.0_#") + Hex8(index));
        CMsgProperties properties;
        properties.AddLong(PR_ROWID, index);
        properties.AddLong(PR_RECIPIENT_TYPE, static_cast<uint32_t>(recipient.type));
        properties.AddLong(PR_OBJECT_TYPE, kMapiMailUser);
        properties.AddLong(PR_DISPLAY_TYPE, 0);
        properties.AddString(PR_DISPLAY_NAME, recipient.name.isEmpty() ? recipient.address : recipient.name);
        properties.AddString(PR_ADDRTYPE, QStringLiteral("SMTP"));
        properties.AddString(PR_EMAIL_ADDRESS, recipient.address);
        properties.AddString(PR_SMTP_ADDRESS, recipient.address);
        WriteProperties(storage, properties.List(), QByteArray(8, 0), false);
        CloseStorage(storage);
    }

    void WriteAttachment(GsfOutfile* parent, const CEngineAttachment& attachment, uint32_t index, int depth)
    {
        GsfOutfile* storage = NewStorage(parent, QStringLiteral("__attach_version1.0_#") + Hex8(index));
        const bool embedded = attachment.embedded && depth < kMaxEmbeddingDepth;
        CMsgProperties properties;
        properties.AddLong(PR_ATTACH_NUM, index);
        properties.AddLong(PR_OBJECT_TYPE, kMapiAttach);
        properties.AddLong(PR_ATTACH_METHOD, embedded ? kAttachEmbeddedMsg : kAttachByValue);
        properties.AddLong(PR_RENDERING_POSITION, 0xFFFFFFFFu);
        properties.AddLong(PR_ATTACH_SIZE, static_cast<uint32_t>(attachment.data.size()));
        properties.AddString(PR_DISPLAY_NAME, attachment.name);
        if (!embedded) {
            properties.AddString(PR_ATTACH_FILENAME, attachment.name);
            properties.AddString(PR_ATTACH_LONG_FILENAME, attachment.name);
            properties.AddString(PR_ATTACH_EXTENSION, Extension(attachment.name));
            properties.AddString(PR_ATTACH_MIME_TAG, attachment.mimeType);
            properties.AddString(PR_ATTACH_CONTENT_ID, attachment.contentId);
            properties.Add(PR_ATTACH_DATA, PT_BINARY, attachment.data);
        }
        WriteProperties(storage, properties.List(), QByteArray(8, 0), embedded);
        if (embedded) {
            GsfOutfile* message = NewStorage(storage, SubstorageName((uint32_t(PR_ATTACH_DATA) << 16) | PT_OBJECT));
            WriteMessage(message, *attachment.embedded, false, depth + 1);
            CloseStorage(message);
        }
        CloseStorage(storage);
    }

    CNameMap& m_names;
};

} // namespace

bool FormatItemMsg(const CEngineItem& item, QByteArray& out, QString& reason)
{
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(memory);
    if (!root) {
        g_object_unref(memory);
        reason = QStringLiteral("Unable to make the message file");
        return false;
    }
    // The class id of a message file's root storage.
    static const guint8 kMessageClsid[16] = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), kMessageClsid);
    CNameMap names;
    CMsgBuilder(names).WriteMessage(root, item, true, 0);
    names.Write(root);
    const bool closed = gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const gsf_off_t size = gsf_output_size(memory);
    if (closed && size > 0)
        out = QByteArray(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
                         static_cast<qsizetype>(size));
    g_object_unref(memory);
    if (!closed || out.isEmpty()) {
        reason = QStringLiteral("Unable to make the message file");
        return false;
    }
    return true;
}
