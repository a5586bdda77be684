/*
 * Turns a built store image into an opened engine store, and makes folder contents and repeatable
 * byte values for tests.
 */
#include "SyntheticStores.h"

OpenedStore OpenImage(const CStoreImage& image)
{
    OpenedStore opened;
    // The temporary directory lives in the result, so the file lasts as long as the OpenedStore.
    opened.dir = std::make_unique<QTemporaryDir>();
    opened.path = opened.dir->filePath(QStringLiteral("store.pst"));
    image.WriteToFile(opened.path);
    opened.store = std::make_unique<COstStore>(NewWorkFolder());
    opened.store->Open(opened.path);
    return opened;
}

CNodeContent FolderContent(const QString& name, uint32_t count, bool ansi)
{
    CNodeContent folder;
    folder.SetString(kPropDisplayName, name, ansi);
    folder.SetInt32(0x3602, count);
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), ansi);
    return folder;
}

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The seed is scrambled before a linear congruential step runs per byte. Taking bits 16 to 23
    // skips the low bits, and equal seeds give equal bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}
