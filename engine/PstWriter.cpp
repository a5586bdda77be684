#include "engine/PstWriter.h"

#include "MailStoreWriter.h"
#include "NamedPropStreams.h"
#include "StoreBuilder.h"
#include "StoreFileWriter.h"
#include "TableContent.h"

#include "platform/FullDisk.h"
#include "platform/NewFileFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

constexpr uint32_t kRecipientTableNid = 0x692;
constexpr uint32_t kAttachmentTableNid = 0x671;
constexpr uint32_t kNidTypeAttachment = 0x05;
constexpr uint32_t kFirstAttachmentIndex = 0x401;
// The subnode of an attachment that holds its attached message.
constexpr uint32_t kEmbeddedMessageNid = (0x400u << 5) | 0x04;
constexpr uint16_t kPropAttachNum = 0x0E21;
// The map must not be empty for other readers; the contacts' "file under"
// is the first name a store's own map holds.
const char kPsetidAddress[] = "{00062004-0000-0000-C000-000000000046}";
constexpr uint16_t kLidFileUnder = 0x8005;
const QString kUnableToWritePst = QStringLiteral("Unable to write the PST file");
constexpr uint32_t kNameMapBuckets = 251;

const char* const kKindClasses[] = {"IPF.Note", "IPF.Task", "IPF.Contact", "IPF.Appointment", "IPF.StickyNote",
                                    "IPF.Journal"};

bool IsInlineType(uint16_t type)
{
    return type == PT_SHORT || type == PT_LONG || type == PT_FLOAT || type == PT_ERROR || type == PT_BOOLEAN;
}

// Types a property context can hold as they come from a store's dump; an
// object or an unknown type refers to what only the source store holds.
bool IsWritableType(uint16_t type)
{
    switch (type & ~MV_FLAG) {
    case PT_SHORT: case PT_LONG: case PT_FLOAT: case PT_DOUBLE: case PT_CURRENCY: case PT_APPTIME:
    case PT_ERROR: case PT_BOOLEAN: case PT_I8: case PT_STRING8: case PT_UNICODE: case PT_SYSTIME:
    case PT_CLSID: case PT_BINARY:
        return (type & MV_FLAG) == 0 || (type & ~MV_FLAG) != PT_BOOLEAN;
    default:
        return false;
    }
}

std::vector<uint8_t> Bytes(const QByteArray& bytes)
{
    // As unsigned bytes from the start: copying char into uint8_t went one
    // byte at a time, over every body and attachment.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    return std::vector<uint8_t>(data, data + bytes.size());
}

// Values held in work files are written to the store here, a block at a
// time, and the node names their data tree; false (with reason) when one
// cannot be read back, so the item fails instead of losing its attachment.
bool SetProperties(CNodeContent& node, const CObjectProperties& properties, CStoreBuilder* builder, QString& reason)
{
    for (const CObjectProperty& property : properties.List()) {
        const uint16_t id = static_cast<uint16_t>(property.tag >> 16);
        const uint16_t type = static_cast<uint16_t>(property.tag & 0xFFFF);
        if (!IsWritableType(type))
            continue;
        if (property.file && builder) {
            const CAttachmentFile& file = *property.file;
            const uint64_t bid = builder->AddDataFrom(file.Size(), [&file](uint64_t offset, uint8_t* bytes, size_t count) {
                return file.ReadAt(offset, bytes, count);
            });
            if (bid == 0) {
                reason = QStringLiteral("Unable to read an attachment back from its work file");
                return false;
            }
            node.SetSubnodeValue(id, type, bid);
            continue;
        }
        std::vector<uint8_t> value = Bytes(property.value);
        if (IsInlineType(type))
            value.resize(4, 0);
        node.SetProperty(id, type, std::move(value));
    }
    return true;
}

// Properties without values in work files (a recipient's, a table row's).
void SetProperties(CNodeContent& node, const CObjectProperties& properties)
{
    QString unused;
    SetProperties(node, properties, nullptr, unused);
}

// One column per property any row has, with the row's own type. The rows'
// values move into the table: a recipient table of many rows is held once,
// not once more for each step on its way into the message.
CTableContent TableOf(const std::vector<std::pair<uint32_t, CNodeContent*>>& rows)
{
    CTableContent table;
    for (const auto& [rowId, row] : rows)
        for (const CNodeProperty& property : row->properties) {
            bool known = false;
            for (const CTableColumn& column : table.columns)
                known = known || column.id == property.id;
            if (!known && property.subnodeData == 0)
                table.AddColumn(property.id, property.type);
        }
    for (const auto& [rowId, row] : rows) {
        CNodeContent& cells = table.AddRow(rowId);
        for (CNodeProperty& property : row->properties)
            for (const CTableColumn& column : table.columns)
                if (column.id == property.id && column.type == property.type)
                    cells.SetProperty(property.id, property.type, std::move(property.value));
        row->properties.clear();
    }
    return table;
}

class CMessageNodeBuilder
{
public:
    CMessageNodeBuilder(CNameMap& names, CStoreBuilder& builder) : m_names(names), m_builder(builder) {}

    // False (with reason) when an attachment held in a work file could not
    // be written whole.
    bool Failed(QString& reason) const
    {
        if (!m_failure.isEmpty())
            reason = m_failure;
        return !m_failure.isEmpty();
    }

    CNodeContent Build(const CEngineItem& item, bool top, int depth)
    {
        CObjectProperties properties;
        if (top)
            AddDumpProperties(item, m_names, properties, &IsWritableType);
        AddItemProperties(item, properties);
        CNodeContent message;
        SetProperties(message, properties);
        AddRecipients(message, item);
        AddAttachments(message, item, depth);
        return message;
    }

private:
    static void AddRecipients(CNodeContent& message, const CEngineItem& item)
    {
        std::vector<CNodeContent> recipients;
        for (qsizetype i = 0; i < item.recipients.size(); ++i) {
            CNodeContent row;
            SetProperties(row, RecipientProperties(item.recipients[i], static_cast<uint32_t>(i)));
            recipients.push_back(std::move(row));
        }
        std::vector<std::pair<uint32_t, CNodeContent*>> rows;
        for (size_t i = 0; i < recipients.size(); ++i)
            rows.emplace_back(static_cast<uint32_t>(i), &recipients[i]);
        message.AddTableSubnode(kRecipientTableNid, TableOf(rows));
    }

    void AddAttachments(CNodeContent& message, const CEngineItem& item, int depth)
    {
        if (item.attachments.isEmpty())
            return;
        std::vector<std::pair<uint32_t, const CNodeContent*>> rows;
        for (qsizetype i = 0; i < item.attachments.size(); ++i) {
            const CEngineAttachment& attachment = item.attachments[i];
            const bool embedded = attachment.embedded && depth < kMaxEmbeddingDepth;
            const uint32_t nid = ((kFirstAttachmentIndex + static_cast<uint32_t>(i)) << 5) | kNidTypeAttachment;
            CNodeContent& node = message.AddChildNode(nid);
            QString reason;
            if (!SetProperties(node, AttachmentProperties(attachment, static_cast<uint32_t>(i), embedded), &m_builder,
                               reason) && m_failure.isEmpty())
                m_failure = reason;
            if (embedded) {
                const CNodeContent inner = Build(*attachment.embedded, false, depth + 1);
                node.SetProperty(PR_ATTACH_DATA, PT_OBJECT,
                                 Bytes(Le(kEmbeddedMessageNid, 4) + Le(attachment.Size(), 4)));
                node.AddChildNode(kEmbeddedMessageNid) = inner;
            }
        }
        for (const CNodeContent::Child& child : message.children)
            if (child.node && (child.nid & 0x1F) == kNidTypeAttachment)
                rows.emplace_back(child.nid, child.node.get());
        message.AddTableSubnode(kAttachmentTableNid, AttachmentTable(rows));
    }

    // The attachment table lists what a reader shows before it opens an
    // attachment; the data itself stays in the attachment.
    static CTableContent AttachmentTable(const std::vector<std::pair<uint32_t, const CNodeContent*>>& rows)
    {
        std::vector<CNodeContent> slim;
        for (const auto& [nid, node] : rows) {
            CNodeContent row;
            for (const CNodeProperty& property : node->properties)
                if (property.id != PR_ATTACH_DATA && property.id != kPropAttachNum)
                    row.SetProperty(property.id, property.type, property.value);
            slim.push_back(std::move(row));
        }
        std::vector<std::pair<uint32_t, CNodeContent*>> slimRows;
        for (size_t i = 0; i < slim.size(); ++i)
            slimRows.emplace_back(rows[i].first, &slim[i]);
        return TableOf(slimRows);
    }

    CNameMap& m_names;
    CStoreBuilder& m_builder;
    QString m_failure;
};

std::array<uint8_t, 16> StoredGuid(const QUuid& guid)
{
    std::array<uint8_t, 16> bytes{};
    const QByteArray head = Le(guid.data1, 4) + Le(guid.data2, 2) + Le(guid.data3, 2);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(std::begin(guid.data4), std::end(guid.data4), bytes.begin() + 8);
    return bytes;
}

CNodeContent NameToIdMap(const CNameMap& names)
{
    CNamedPropStreams streams;
    for (const QUuid& guid : names.Guids())
        streams.AddGuid(StoredGuid(guid));
    for (const CNameMap::Entry& entry : names.Entries())
        streams.AddNumeric(entry.lid, entry.guidIndex, entry.propertyIndex);
    CNodeContent map = streams.Content();
    map.SetInt32(0x0001, kNameMapBuckets);
    return map;
}

} // namespace

QString ContainerClassOfKind(int folderKind)
{
    if (folderKind < 1 || folderKind > static_cast<int>(std::size(kKindClasses)))
        folderKind = 1;
    return QString::fromLatin1(kKindClasses[folderKind - 1]);
}

CPstWriter::CPstWriter() = default;
CPstWriter::~CPstWriter() = default;

bool CPstWriter::Open(const QString& folder, const QString& name, QString& path, bool& made, QString& reason)
{
    made = false;
    path.clear();
    // The name is one file in the chosen folder, never a way out of it.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        reason = QStringLiteral("The PST file name is not a file name");
        return false;
    }
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode;
    options.crypt = 1;
    auto file = std::make_unique<CStoreFileWriter>();
    // Numbered as every output the program writes: "ARCHIVE.2019(1).PST".
    QString stem;
    QString extension;
    SplitExtension(name, stem, extension);
    QString candidate;
    for (int n = 0; n < kMaxNumberedTries; ++n) {
        candidate = QDir(folder).filePath(NumberedName(stem, extension, n));
        path = candidate;
        if (file->Create(candidate))
            break;
        if (file->IsOpen()) {
            made = true;
            reason = WriteFailureCauseText(file->Error(), CWritePlace::Destination, kUnableToWritePst);
            return false;
        }
        if (errno != EEXIST) {
            reason = WriteFailureCauseText(errno, CWritePlace::Destination,
                                           QStringLiteral("Unable to create the PST file"));
            return false;
        }
    }
    if (!file->IsOpen()) {
        reason = QStringLiteral("No free name for the PST file");
        return false;
    }
    m_file = std::move(file);
    m_builder = std::make_unique<CStoreBuilder>(options);
    m_builder->SetBlockSink(m_file.get());
    m_mail = std::make_unique<CMailStoreWriter>(*m_builder, QFileInfo(candidate).completeBaseName());
    // The folders' rows wait on the disk beside the file, not in memory, so
    // a long save's memory does not grow with every item.
    m_mail->SpillRowsInto(QFileInfo(candidate).absolutePath());
    m_names = CNameMap();
    m_names.IdFor(QLatin1String(kPsetidAddress), kLidFileUnder);
    m_folders.clear();
    // The new store has its own Deleted Items; a saved folder of that name
    // fills it rather than becoming a second folder of the same name.
    m_folders[std::make_pair(kMailIpmSubtreeNid, QStringLiteral("Deleted Items"))] = kMailDeletedItemsNid;
    m_folderNid = 0;
    m_path = candidate;
    path = candidate;
    return true;
}

uint32_t CPstWriter::FolderFor(uint32_t parentNid, const QString& name, int folderKind)
{
    const auto key = std::make_pair(parentNid, name);
    if (const auto found = m_folders.find(key); found != m_folders.end())
        return found->second;
    const uint32_t nid = m_mail->AddFolder(parentNid, name, ContainerClassOfKind(folderKind));
    m_folders[key] = nid;
    return nid;
}

void CPstWriter::SelectFolder(const QString& folderPath, int folderKind)
{
    if (!m_mail)
        return;
    uint32_t nid = kMailIpmSubtreeNid;
    // Empty parts (a trailing "\" included) name no folder.
    for (const QString& part : folderPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        nid = FolderFor(nid, part, folderKind);
    m_folderNid = nid;
}

bool CPstWriter::AddItem(const CEngineItem& item, QString& reason)
{
    if (!m_mail) {
        reason = QStringLiteral("No PST file is open");
        return false;
    }
    if (m_folderNid == 0) {
        reason = QStringLiteral("No folder is selected in the PST file");
        return false;
    }
    CMessageNodeBuilder builder(m_names, *m_builder);
    const CNodeContent message = builder.Build(item, true, 0);
    // An attachment that could not be written whole fails the item before
    // the store holds it.
    if (builder.Failed(reason))
        return false;
    m_mail->AddMessage(m_folderNid, message);
    // The item's blocks are on their way to the disk before it counts as
    // added, and the size reported after it is what the file holds.
    if (!m_file->Flush()) {
        reason = WriteFailureCauseText(m_file->Error(), CWritePlace::Destination, kUnableToWritePst);
        return false;
    }
    return true;
}

int64_t CPstWriter::Size() const
{
    return m_file ? static_cast<int64_t>(m_file->Size()) : 0;
}

bool CPstWriter::Close(QString& reason)
{
    if (!m_mail)
        return true;
    m_mail->SetNameToIdMap(NameToIdMap(m_names));
    m_mail->Finish();
    const bool written = m_file->Finish(*m_builder) && !m_mail->SpillFailed();
    const int error = m_file->Error();
    m_mail.reset();
    m_builder.reset();
    m_file.reset();
    if (!written)
        reason =
            WriteFailureCauseText(error, CWritePlace::Destination, QStringLiteral("Unable to finish the PST file"));
    return written;
}
