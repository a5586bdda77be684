#pragma once
// Synthetic stores for the engine's tests: a described store written to a
// temporary file and opened.
#include "StoreBuilder.h"
#include "StoreTestSupport.h"

#include <QTemporaryDir>
#include <memory>

constexpr uint32_t kRootFolderNid = 0x122;

struct OpenedStore
{
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<COstStore> store;
};

// Writes image to a fresh temporary file and opens it.
OpenedStore OpenImage(const CStoreImage& image);

// A folder node with a display name and a content count.
CNodeContent FolderContent(const QString& name, uint32_t count, bool ansi);

// Deterministic bytes for values.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed);
