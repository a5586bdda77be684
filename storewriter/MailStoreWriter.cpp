/*
 * Builds a mail store's nodes on a CStoreBuilder. The constructor records the root,
 * top-of-folders, search root and deleted items folders; AddFolder and AddMessage hand out
 * numbered NIDs, write each message node at once and keep its contents-table row per folder, in
 * memory or, after SpillRowsInto, in a spill file by offset. Finish comes last: it writes the
 * store node, name-to-ID map, table templates and search nodes, then each folder node with its
 * hierarchy, contents and associated contents tables, whose counts and rows come from the folder
 * records built up so far.
 */
#include "MailStoreWriter.h"

#include "NamedPropStreams.h"
#include "platform/LittleEndian.h"

namespace {

// The low five bits of a NID are its type; the bits above are its index.
constexpr uint32_t kNidTypeMask = 0x1F;
constexpr uint32_t kNidTypeNormalFolder = 0x02;
constexpr uint32_t kNidTypeMessage = 0x04;
constexpr uint32_t kNidTypeHierarchyTable = 0x0D;
constexpr uint32_t kNidTypeContentsTable = 0x0E;
constexpr uint32_t kNidTypeAssocContentsTable = 0x0F;

constexpr uint32_t kHierarchyTemplateNid = 0x60D;
constexpr uint32_t kContentsTemplateNid = 0x60E;
constexpr uint32_t kAssocContentsTemplateNid = 0x60F;
constexpr uint32_t kSearchContentsTemplateNid = 0x610;
// Search management: queue, activity list, domain object; empty until a
// search is run.
constexpr uint32_t kSearchNodeNids[] = {0x1E1, 0x201, 0x261};

constexpr uint16_t kPtypInteger32 = 0x0003;
constexpr uint16_t kPtypBoolean = 0x000B;
constexpr uint16_t kPtypString = 0x001F;
constexpr uint16_t kPtypTime = 0x0040;

constexpr uint16_t kPropRecordKey = 0x0FF9;
constexpr uint16_t kPropDisplayName = 0x3001;
constexpr uint16_t kPropContentCount = 0x3602;
constexpr uint16_t kPropContentUnread = 0x3603;
constexpr uint16_t kPropSubfolders = 0x360A;
constexpr uint16_t kPropContainerClass = 0x3613;
constexpr uint16_t kPropMessageFlags = 0x0E07;
constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kPropIpmSubtreeEntryId = 0x35E0;
constexpr uint16_t kPropIpmWastebasketEntryId = 0x35E3;
constexpr uint16_t kPropFinderEntryId = 0x35E7;
constexpr uint16_t kPropPstPassword = 0x67FF;
constexpr uint32_t kMessageFlagRead = 0x01;

// The store's provider UID, which its entry IDs carry.
constexpr uint8_t kStoreUid[16] = {0x5A, 0x3C, 0x91, 0x0E, 0x77, 0x42, 0x4B, 0x18,
                                   0x9D, 0x21, 0x6F, 0xC3, 0x08, 0xB5, 0xE4, 0x52};

// WriteFolder fills these five columns from each child folder's record.
CTableContent HierarchyTable()
{
    CTableContent table;
    table.AddColumn(kPropDisplayName, kPtypString);
    table.AddColumn(kPropContentCount, kPtypInteger32);
    table.AddColumn(kPropContentUnread, kPtypInteger32);
    table.AddColumn(kPropSubfolders, kPtypBoolean);
    table.AddColumn(kPropContainerClass, kPtypString);
    return table;
}

// AddMessage copies into a folder's row only message properties whose ID and type both match one
// of these columns.
CTableContent ContentsTable()
{
    CTableContent table;
    table.AddColumn(kPropMessageClass, kPtypString);
    table.AddColumn(kPropSubject, kPtypString);
    table.AddColumn(kPropDeliveryTime, kPtypTime);
    table.AddColumn(kPropMessageFlags, kPtypInteger32);
    return table;
}

CTableContent AssocContentsTable()
{
    CTableContent table;
    table.AddColumn(kPropMessageClass, kPtypString);
    return table;
}

// Keeps the folder's index and sets the table type: folder 0x122 (index 9, type 2) gives hierarchy
// table 0x12D.
uint32_t TableNid(uint32_t folderNid, uint32_t type)
{
    return (folderNid & ~kNidTypeMask) | type;
}

// A boolean as a 4-byte little-endian value, 1 or 0.
std::vector<uint8_t> BooleanValue(bool value)
{
    return {static_cast<uint8_t>(value ? 1 : 0), 0, 0, 0};
}

// Readers refuse a map without entries; the store's own first named
// properties are the contacts' "file under" (PSETID_Address, LID 0x8005)
// and the public strings' "Keywords".
CNodeContent NameToIdMap()
{
    // The address GUID is added first so that AddNumeric can refer to it by the index AddGuid
    // returns; the string name uses the fixed public strings index.
    CNamedPropStreams streams;
    const uint16_t address = streams.AddGuid(StoredGuidOf(0x00062004));
    streams.AddNumeric(0x8005, address, 0);
    streams.AddString(QStringLiteral("Keywords"), kPsPublicStringsGuidIndex, 1);
    CNodeContent map = streams.Content();
    map.SetInt32(0x0001, 251); // bucket count
    return map;
}

} // namespace

CMailStoreWriter::CMailStoreWriter(CStoreBuilder& builder, const QString& storeName)
    : m_builder(builder), m_storeName(storeName)
{
    // The root is its own parent, which keeps it out of any child list; it has no name and no
    // container class.
    AddFolderEntry(kMailRootFolderNid, kMailRootFolderNid, QString(), QString());
    AddFolderEntry(kMailIpmSubtreeNid, kMailRootFolderNid, QStringLiteral("Top of Personal Folders"), QString());
    AddFolderEntry(kMailSearchRootNid, kMailRootFolderNid, QStringLiteral("Search Root"), QString());
    AddFolderEntry(kMailDeletedItemsNid, kMailIpmSubtreeNid, QStringLiteral("Deleted Items"), QStringLiteral("IPF.Note"));
}

void CMailStoreWriter::AddFolderEntry(uint32_t nid, uint32_t parentNid, const QString& name,
                                      const QString& containerClass)
{
    // operator[] creates a missing record, so an unknown parentNid gets a default record, which
    // Finish then writes like any folder.
    Folder& folder = m_folders[nid];
    folder.contents = ContentsTable();
    folder.parentNid = parentNid;
    folder.name = name;
    folder.containerClass = containerClass;
    if (nid != parentNid)
        m_folders[parentNid].children.push_back(nid);
}

uint32_t CMailStoreWriter::AddFolder(uint32_t parentNid, const QString& name, const QString& containerClass)
{
    // Folder NIDs take the next index with type 2 below it: index 10 gives 0x142.
    const uint32_t nid = (m_nextFolderIndex++ << 5) | kNidTypeNormalFolder;
    AddFolderEntry(nid, parentNid, name, containerClass);
    return nid;
}

uint32_t CMailStoreWriter::AddMessage(uint32_t folderNid, const CNodeContent& message)
{
    // Message NIDs are numbered the same way with type 4.
    const uint32_t nid = (m_nextMessageIndex++ << 5) | kNidTypeMessage;
    // The message node goes to the builder at once; only its table row waits for Finish.
    m_builder.AddNode(nid, folderNid, message);
    Folder& folder = m_folders[folderNid];
    CNodeContent spilled;
    // A spilled row carries its own row ID (the message NID) and a zero version, since the copy
    // loop below never sets those two columns.
    if (m_rowSpill) {
        spilled.SetInt32(kPropLtpRowId, nid);
        spilled.SetInt32(kPropLtpRowVersion, 0);
    }
    CNodeContent& row = m_rowSpill ? spilled : folder.contents.AddRow(nid);
    uint32_t flags = 0;
    for (const CNodeProperty& prop : message.properties) {
        // A message without a flags property of at least 4 bytes counts as unread.
        if (prop.id == kPropMessageFlags && prop.value.size() >= 4)
            flags = ReadLE32(prop.value.data());
        // Each property is checked against every column; row ID and version columns are never
        // taken from the message.
        for (const CTableColumn& column : folder.contents.columns)
            if (column.id == prop.id && column.type == prop.type && column.id != kPropLtpRowId
                && column.id != kPropLtpRowVersion)
                row.SetProperty(prop.id, prop.type, prop.value);
    }
    // Unread counts messages whose read bit 0x01 is clear.
    folder.unread += (flags & kMessageFlagRead) ? 0 : 1;
    if (m_rowSpill)
        folder.spilledRows.push_back(SpillRow(spilled));
    return nid;
}

bool CMailStoreWriter::SpillRowsInto(const QString& folder)
{
    // A failed open leaves the writer as it was: an earlier spill file stays in use, and without
    // one rows stay in memory.
    auto spill = std::make_unique<CSpillFile>();
    if (!spill->Open(folder))
        return false;
    m_rowSpill = std::move(spill);
    return true;
}

// A row as the spill file holds it: its length, then each property's ID,
// type, value length and value.
uint64_t CMailStoreWriter::SpillRow(const CNodeContent& row)
{
    // Four bytes are kept for the length, written last; it counts itself, so one property with a
    // 4-byte value gives 4 + 8 + 4 = 16.
    std::vector<uint8_t> bytes(4, 0);
    for (const CNodeProperty& prop : row.properties) {
        const size_t at = bytes.size();
        bytes.resize(at + 8 + prop.value.size());
        WriteLE16(bytes.data() + at, prop.id);
        WriteLE16(bytes.data() + at + 2, prop.type);
        WriteLE32(bytes.data() + at + 4, static_cast<uint32_t>(prop.value.size()));
        std::copy(prop.value.begin(), prop.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    WriteLE32(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The returned value is stored in the folder's spilledRows, and ContentsOf reads the row back
    // from that offset.
    return m_rowSpill->Append(bytes.data(), bytes.size());
}

// The folder's contents table whole, its spilled rows read back.
CTableContent CMailStoreWriter::ContentsOf(const Folder& folder)
{
    // In-memory rows come first, then the spilled rows in the order they were added.
    CTableContent table = folder.contents;
    std::vector<uint8_t> bytes;
    for (const uint64_t offset : folder.spilledRows) {
        uint8_t head[4] = {};
        // A row whose header cannot be read, or whose length is below 4, is skipped and
        // m_spillFailed set; the table is still built from the other rows.
        if (!m_rowSpill->Read(offset, head, sizeof head) || ReadLE32(head) < sizeof head) {
            m_spillFailed = true;
            continue;
        }
        bytes.resize(ReadLE32(head));
        // The row is read again from its start, header included, so its properties begin at byte
        // 4.
        if (!m_rowSpill->Read(offset, bytes.data(), bytes.size())) {
            m_spillFailed = true;
            continue;
        }
        CNodeContent& row = table.rows.emplace_back();
        // Entries are read while a full 8-byte entry header remains; each step moves past the
        // header and its value.
        for (size_t at = 4; at + 8 <= bytes.size();) {
            const uint32_t size = ReadLE32(bytes.data() + at + 4);
            const auto value = bytes.begin() + static_cast<std::ptrdiff_t>(at + 8);
            row.SetProperty(ReadLE16(bytes.data() + at), ReadLE16(bytes.data() + at + 2),
                            std::vector<uint8_t>(value, value + size));
            at += 8 + size;
        }
    }
    return table;
}

// Entry IDs of the store's own folders: no flags, the provider UID, the NID.
std::vector<uint8_t> CMailStoreWriter::EntryId(uint32_t nid) const
{
    // 24 bytes: four zero flag bytes, the 16-byte provider UID at offset 4, the NID at offset 20.
    std::vector<uint8_t> bytes(24, 0);
    std::copy(std::begin(kStoreUid), std::end(kStoreUid), bytes.begin() + 4);
    WriteLE32(bytes.data() + 20, nid);
    return bytes;
}

void CMailStoreWriter::WriteFolder(uint32_t nid, const Folder& folder)
{
    const bool ansi = m_builder.IsAnsi();
    CNodeContent content;
    content.SetString(kPropDisplayName, folder.name, ansi);
    content.SetInt32(kPropContentCount, folder.Messages());
    content.SetInt32(kPropContentUnread, folder.unread);
    content.SetProperty(kPropSubfolders, kPtypBoolean, BooleanValue(!folder.children.empty()));
    // The container class is left out when empty, here and in the hierarchy rows alike.
    if (!folder.containerClass.isEmpty())
        content.SetString(kPropContainerClass, folder.containerClass, ansi);
    m_builder.AddNode(nid, folder.parentNid, content);

    CTableContent hierarchy = HierarchyTable();
    for (uint32_t childNid : folder.children) {
        const Folder& child = m_folders.at(childNid);
        CNodeContent& row = hierarchy.AddRow(childNid);
        row.SetString(kPropDisplayName, child.name, ansi);
        row.SetInt32(kPropContentCount, child.Messages());
        row.SetInt32(kPropContentUnread, child.unread);
        row.SetProperty(kPropSubfolders, kPtypBoolean, BooleanValue(!child.children.empty()));
        if (!child.containerClass.isEmpty())
            row.SetString(kPropContainerClass, child.containerClass, ansi);
    }
    m_builder.AddTableNode(TableNid(nid, kNidTypeHierarchyTable), 0, hierarchy);

    // Without spilled rows the in-memory table goes straight to the builder; otherwise ContentsOf
    // joins both kinds of row.
    if (folder.spilledRows.empty())
        m_builder.AddTableNode(TableNid(nid, kNidTypeContentsTable), 0, folder.contents);
    else
        m_builder.AddTableNode(TableNid(nid, kNidTypeContentsTable), 0, ContentsOf(folder));
    // The associated contents table is always written with no rows, only its one column.
    m_builder.AddTableNode(TableNid(nid, kNidTypeAssocContentsTable), 0, AssocContentsTable());
}

void CMailStoreWriter::WriteFrameNodes()
{
    const bool ansi = m_builder.IsAnsi();
    CNodeContent store;
    // The record key is the same provider UID that every entry ID from EntryId carries.
    store.SetBinary(kPropRecordKey, std::vector<uint8_t>(std::begin(kStoreUid), std::end(kStoreUid)));
    store.SetString(kPropDisplayName, m_storeName, ansi);
    store.SetBinary(kPropIpmSubtreeEntryId, EntryId(kMailIpmSubtreeNid));
    store.SetBinary(kPropIpmWastebasketEntryId, EntryId(kMailDeletedItemsNid));
    store.SetBinary(kPropFinderEntryId, EntryId(kMailSearchRootNid));
    store.SetInt32(kPropPstPassword, 0);
    m_builder.AddNode(kMailMessageStoreNid, 0, store);
    // A name-to-ID map held by the writer takes the place of the default one.
    m_builder.AddNode(kNameToIdMapNid, 0, m_hasNameToIdMap ? m_nameToIdMap : NameToIdMap());
    m_builder.AddTableNode(kHierarchyTemplateNid, 0, HierarchyTable());
    m_builder.AddTableNode(kContentsTemplateNid, 0, ContentsTable());
    m_builder.AddTableNode(kAssocContentsTemplateNid, 0, AssocContentsTable());
    m_builder.AddTableNode(kSearchContentsTemplateNid, 0, ContentsTable());
    for (uint32_t nid : kSearchNodeNids)
        m_builder.AddNodeEntry(nid, 0, 0, 0);
}

void CMailStoreWriter::Finish()
{
    // The store and template nodes come first, then one node and three tables per folder; folder
    // counts and rows are read from m_folders here, so every AddFolder and AddMessage has to come
    // before this call.
    WriteFrameNodes();
    for (const auto& [nid, folder] : m_folders)
        WriteFolder(nid, folder);
}
