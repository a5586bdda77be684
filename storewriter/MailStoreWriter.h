#pragma once
// A whole mail store on top of the store builder: the nodes every store holds
// (message store, name-to-id map, table templates, search queues, the root
// folder with the IPM subtree, search root and deleted items), folders filed
// anywhere below it and messages in them, and on Finish each folder's
// property context and its hierarchy, contents and associated contents
// tables, so that readers which walk the tables find what the NBT holds.
#include "SpillFile.h"
#include "StoreBuilder.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

constexpr uint32_t kMailMessageStoreNid = 0x21;
constexpr uint32_t kMailRootFolderNid = 0x122;
constexpr uint32_t kMailIpmSubtreeNid = 0x8022;
constexpr uint32_t kMailSearchRootNid = 0x8042;
constexpr uint32_t kMailDeletedItemsNid = 0x8062;

class CMailStoreWriter
{
public:
    CMailStoreWriter(CStoreBuilder& builder, const QString& storeName);

    // A normal folder below parentNid; returns its NID.
    uint32_t AddFolder(uint32_t parentNid, const QString& name,
                       const QString& containerClass = QStringLiteral("IPF.Note"));
    // A message node in the folder; returns its NID.
    uint32_t AddMessage(uint32_t folderNid, const CNodeContent& message);
    // The name-to-id map Finish writes instead of the small default one.
    void SetNameToIdMap(const CNodeContent& map) { m_nameToIdMap = map; m_hasNameToIdMap = true; }
    // Writes the folders, their tables and the message store.
    void Finish();
    // Keeps the folders' contents rows (one per message) in an unnamed file
    // in folder until Finish, a folder at a time then, instead of all in
    // memory; false (rows kept in memory) when folder cannot hold one.
    bool SpillRowsInto(const QString& folder);
    // A spilled row could not be written or read back: the tables Finish
    // wrote lack it.
    bool SpillFailed() const { return m_spillFailed; }

private:
    struct Folder
    {
        uint32_t parentNid = 0;
        QString name;
        QString containerClass;
        std::vector<uint32_t> children;
        CTableContent contents; // a row per message, from the message's own properties
        std::vector<uint64_t> spilledRows; // rows in the spill file instead
        uint32_t unread = 0;
        uint32_t Messages() const { return static_cast<uint32_t>(contents.rows.size() + spilledRows.size()); }
    };
    void AddFolderEntry(uint32_t nid, uint32_t parentNid, const QString& name, const QString& containerClass);
    void WriteFolder(uint32_t nid, const Folder& folder);
    void WriteFrameNodes();
    std::vector<uint8_t> EntryId(uint32_t nid) const;
    uint64_t SpillRow(const CNodeContent& row);
    CTableContent ContentsOf(const Folder& folder);

    CStoreBuilder& m_builder;
    QString m_storeName;
    std::map<uint32_t, Folder> m_folders;
    uint32_t m_nextFolderIndex = 0x1000;
    uint32_t m_nextMessageIndex = 0x10000;
    CNodeContent m_nameToIdMap;
    bool m_hasNameToIdMap = false;
    std::unique_ptr<CSpillFile> m_rowSpill;
    bool m_spillFailed = false;
};
