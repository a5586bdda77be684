#include "engine/MsgWriter.h"

#include "engine/ItemWriters.h"
#include "engine/MessageProperties.h"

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

// Readable and writable.
constexpr uint32_t kPropertyFlags = 0x00000006;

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

void WriteNameMap(GsfOutfile* root, const CNameMap& names)
{
    GsfOutfile* storage = NewStorage(root, QStringLiteral("__nameid_version1.0"));
    QByteArray guids;
    for (const QUuid& guid : names.Guids())
        guids += Le(guid.data1, 4) + Le(guid.data2, 2) + Le(guid.data3, 2)
               + QByteArray(reinterpret_cast<const char*>(guid.data4), 8);
    QByteArray entries;
    QMap<uint16_t, QByteArray> buckets;
    for (const CNameMap::Entry& entry : names.Entries()) {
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
void WriteProperties(GsfOutfile* storage, const QList<CObjectProperty>& properties, const QByteArray& header,
                     bool embeddedData)
{
    QByteArray stream = header;
    for (const CObjectProperty& property : properties) {
        const uint16_t type = property.tag & 0xFFFF;
        if (const int size = FixedSize(type)) {
            QByteArray value = property.value.left(size);
            value.append(QByteArray(8 - value.size(), 0));
            stream += Le(property.tag, 4) + Le(kPropertyFlags, 4) + value;
        } else if (IsStreamType(type)) {
            // A string's stream holds no terminator, but its size counts one.
            uint32_t size = static_cast<uint32_t>(property.value.size());
            if (type == PT_UNICODE)
                size += 2;
            else if (type == PT_STRING8)
                size += 1;
            stream += Le(property.tag, 4) + Le(kPropertyFlags, 4) + Le(size, 4) + Le(0, 4);
            WriteStream(storage, SubstorageName(property.tag), property.value);
        }
    }
    if (embeddedData)
        stream += Le((uint32_t(PR_ATTACH_DATA) << 16) | PT_OBJECT, 4) + Le(kPropertyFlags, 4) + Le(0xFFFFFFFFu, 4) + Le(0, 4);
    WriteStream(storage, QStringLiteral("__properties_version1.0"), stream);
}

class CMsgBuilder
{
public:
    explicit CMsgBuilder(CNameMap& names) : m_names(names) {}

    // Writes the message's own properties, recipients and attachments into
    // storage; top is the file's root message.
    void WriteMessage(GsfOutfile* storage, const CEngineItem& item, bool top, int depth)
    {
        CObjectProperties properties;
        // The store keeps a subject with its prefix marker (0x01 and the
        // prefix length) in front, which only a store reader strips: a MSG
        // takes the message's own subject, even an empty one, before the
        // dumped one.
        properties.Add(PR_SUBJECT, PT_UNICODE,
                       Utf16(item.subject.isEmpty() && item.hasInfo ? item.info.subject : item.subject));
        if (top)
            AddDumpProperties(item, m_names, properties);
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
    void WriteRecipient(GsfOutfile* parent, const CEngineRecipient& recipient, uint32_t index)
    {
        GsfOutfile* storage = NewStorage(parent, QStringLiteral("__recip_version1.0_#") + Hex8(index));
        WriteProperties(storage, RecipientProperties(recipient, index).List(), QByteArray(8, 0), false);
        CloseStorage(storage);
    }

    void WriteAttachment(GsfOutfile* parent, const CEngineAttachment& attachment, uint32_t index, int depth)
    {
        GsfOutfile* storage = NewStorage(parent, QStringLiteral("__attach_version1.0_#") + Hex8(index));
        const bool embedded = attachment.embedded && depth < kMaxEmbeddingDepth;
        WriteProperties(storage, AttachmentProperties(attachment, index, embedded).List(), QByteArray(8, 0), embedded);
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
    WriteNameMap(root, names);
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
