#pragma once
// Helpers shared by the store engine's tests: private work folders and the
// folder entries of a store with the display names of their property contexts.
#include "store/ItemRowRef.h"
#include "store/OstStore.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

constexpr uint16_t kPropDisplayName = 0x3001;

// A fresh work folder below the program's private root (the store deletes it).
QString NewWorkFolder();

struct FolderRow
{
    uint32_t nid = 0;
    uint32_t parentNid = 0;
    QString name;
    QString containerClass;  // PR_CONTAINER_CLASS; ReadFolderRows only
};

// Walks the NBT for folder entries and reads each folder's display name and
// container class.
std::vector<FolderRow> ReadFolderRows(COstStore& store);

// Every NBT leaf entry of the given NID type, named from its property context.
// Read independently of the engine's walk, from the store's file and page
// checks, to tell which expected folders are search folders.
std::vector<FolderRow> ReadNbtRowsOfType(COstStore& store, uint32_t nidType);

// "/" for the root folder (the one that is its own parent), else the display
// names from below the root down to the folder, each preceded by "/".
QStringList FolderPaths(const std::vector<FolderRow>& rows);

// The message's row as a folder's listing gives it: its NID with its data
// and subnode blocks from the NBT.
CItemRowRef ItemRowOf(COstStore& store, uint32_t nid);
