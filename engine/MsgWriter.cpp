#include "engine/MsgWriter.h"

#include "engine/CompoundFileWriter.h"
#include "engine/ItemWriters.h"
#include "engine/MessageProperties.h"
#include "platform/NewFile.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <vector>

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

// The first failure while the file is written, which fails the item, with
// the system's error of that moment (a full disk is told as such).
class CWriteState
{
public:
    void Fail(const QString& reason)
    {
        if (m_reason.isEmpty()) {
            m_reason = reason;
            m_error = errno;
        }
    }
    bool Failed() const { return !m_reason.isEmpty(); }
    const QString& Reason() const { return m_reason; }
    int Error() const { return m_error; }

private:
    QString m_reason;
    int m_error = 0;
};

const QString kUnableToWrite = QStringLiteral("Unable to write the message file");

// A storage of the file being written.
struct CStorage
{
    CCompoundFileWriter& file;
    uint32_t id;
};

void WriteStream(const CStorage& storage, const QString& name, const QByteArray& bytes, CWriteState& state)
{
    if (!storage.file.AddStream(storage.id, name, bytes))
        state.Fail(kUnableToWrite);
}

// A value held in a work file goes into its stream a piece at a time: the
// compound file writes a big stream's sectors straight to its output.
void WriteStream(const CStorage& storage, const QString& name, const CAttachmentFile& file, CWriteState& state)
{
    if (!storage.file.OpenStream(storage.id, name, file.Size())) {
        state.Fail(kUnableToWrite);
        return;
    }
    std::vector<char> piece(size_t(1) << 20);
    for (uint64_t at = 0; at < file.Size() && !state.Failed();) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), file.Size() - at));
        if (!file.ReadAt(at, piece.data(), n))
            state.Fail(QStringLiteral("Unable to read an attachment back from its work file"));
        else if (!storage.file.Write(piece.data(), n))
            state.Fail(kUnableToWrite);
        at += n;
    }
}

CStorage NewStorage(const CStorage& parent, const QString& name)
{
    return {parent.file, parent.file.AddStorage(parent.id, name)};
}

QString Hex8(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString SubstorageName(uint32_t tag)
{
    return QStringLiteral("__substg1.0_") + Hex8(tag);
}

void WriteNameMap(const CStorage& root, const CNameMap& names, CWriteState& state)
{
    const CStorage storage = NewStorage(root, QStringLiteral("__nameid_version1.0"));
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
    WriteStream(storage, QStringLiteral("__substg1.0_00020102"), guids, state);
    WriteStream(storage, QStringLiteral("__substg1.0_00030102"), entries, state);
    WriteStream(storage, QStringLiteral("__substg1.0_00040102"), QByteArray(), state);
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        WriteStream(storage, SubstorageName((uint32_t(it.key()) << 16) | PT_BINARY), it.value(), state);
}

// The property stream (after its header) and the value streams of one
// object. Types the format cannot hold in a stream of their own
// (multi-valued strings and binaries) are left out.
void WriteProperties(const CStorage& storage, const QList<CObjectProperty>& properties, const QByteArray& header,
                     bool embeddedData, CWriteState& state)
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
            uint32_t size = static_cast<uint32_t>(property.file ? property.file->Size() : property.value.size());
            if (type == PT_UNICODE)
                size += 2;
            else if (type == PT_STRING8)
                size += 1;
            stream += Le(property.tag, 4) + Le(kPropertyFlags, 4) + Le(size, 4) + Le(0, 4);
            if (property.file)
                WriteStream(storage, SubstorageName(property.tag), *property.file, state);
            else
                WriteStream(storage, SubstorageName(property.tag), property.value, state);
        }
    }
    if (embeddedData)
        stream += Le((uint32_t(PR_ATTACH_DATA) << 16) | PT_OBJECT, 4) + Le(kPropertyFlags, 4) + Le(0xFFFFFFFFu, 4) + Le(0, 4);
    WriteStream(storage, QStringLiteral("__properties_version1.0"), stream, state);
}

class CMsgBuilder
{
public:
    CMsgBuilder(CNameMap& names, CWriteState& state) : m_names(names), m_state(state) {}

    // Writes the message's own properties, recipients and attachments into
    // storage; top is the file's root message.
    void WriteMessage(const CStorage& storage, const CEngineItem& item, bool top, int depth)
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
        WriteProperties(storage, properties.List(), header, false, m_state);
        for (uint32_t i = 0; i < recipients; ++i)
            WriteRecipient(storage, item.recipients[int(i)], i);
        for (uint32_t i = 0; i < attachments; ++i)
            WriteAttachment(storage, item.attachments[int(i)], i, depth);
    }

private:
    void WriteRecipient(const CStorage& parent, const CEngineRecipient& recipient, uint32_t index)
    {
        const CStorage storage = NewStorage(parent, QStringLiteral("__recip_version1.0_#") + Hex8(index));
        WriteProperties(storage, RecipientProperties(recipient, index).List(), QByteArray(8, 0), false, m_state);
    }

    void WriteAttachment(const CStorage& parent, const CEngineAttachment& attachment, uint32_t index, int depth)
    {
        const CStorage storage = NewStorage(parent, QStringLiteral("__attach_version1.0_#") + Hex8(index));
        const bool embedded = attachment.embedded && depth < kMaxEmbeddingDepth;
        WriteProperties(storage, AttachmentProperties(attachment, index, embedded).List(), QByteArray(8, 0), embedded,
                        m_state);
        if (embedded)
            WriteMessage(NewStorage(storage, SubstorageName((uint32_t(PR_ATTACH_DATA) << 16) | PT_OBJECT)),
                         *attachment.embedded, false, depth + 1);
    }

    CNameMap& m_names;
    CWriteState& m_state;
};

// The whole file into fd, which stays open.
bool WriteMsg(int fd, const CEngineItem& item, QString& reason)
{
    // The class id of a message file's root storage.
    static const uint8_t kMessageClsid[16] = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    CCompoundFileWriter file(fd);
    const CStorage root{file, CCompoundFileWriter::kRoot};
    CWriteState state;
    CNameMap names;
    CMsgBuilder(names, state).WriteMessage(root, item, true, 0);
    WriteNameMap(root, names, state);
    if (!file.Finish(kMessageClsid))
        state.Fail(file.WriteFailed() ? kUnableToWrite : QStringLiteral("Unable to make the message file"));
    if (state.Failed()) {
        reason = state.Reason();
        // Only a write the system refused has a cause of its own to tell.
        errno = file.WriteFailed() ? state.Error() : 0;
    }
    return !state.Failed();
}

} // namespace

bool WriteItemMsgFile(const CEngineItem& item, const QString& path, QString& reason, QString* finalPath)
{
    return WriteNewFileOrNextNumberBy(
        path, [&item](CBinaryFile& file, QString& why) { return WriteMsg(file.GetDescriptor(), item, why); },
        finalPath, &reason);
}
