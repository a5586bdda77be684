// Writes synthetic stores of every layout and encoding as fuzz seeds.
#include "StoreBuilder.h"
#include "TestMessage.h"

#include <QString>
#include <cstdio>

namespace {

// Builds a folder's node content in the store's 8-bit or Unicode string form, with a 1500-byte
// binary value (larger than the 1000-byte maxHeapValue that WriteSeed sets) and a 300-byte data
// subnode.
CNodeContent Folder(const QString& name, bool ansi)
{
    CNodeContent folder;
    folder.SetString(0x3001, name, ansi);
    folder.SetInt32(0x3602, 1);
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), ansi);
    std::vector<uint8_t> big(1500, 0x41);
    folder.SetBinary(0x6700, big);
    folder.AddDataSubnode(0x7FF, std::vector<uint8_t>(300, 0x42));
    return folder;
}

void WriteSeed(const QString& folder, StoreLayout layout, int crypt, bool compress, int index)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    options.crypt = crypt;
    options.compress = compress;
    // These limits are small beside the contents: each folder's 2000-byte subnode is about four
    // times maxDataBlock, and the 41 nodes far outnumber maxBthLeaf and maxSubnodeLeaf.
    options.maxDataBlock = 512;
    options.maxHeapBlock = 600;
    options.maxHeapValue = 1000;
    options.maxBthLeaf = 8;
    options.maxBthIndex = 4;
    options.maxSubnodeLeaf = 2;
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    // The root node 0x122 is its own parent and has an empty name; every other folder hangs under
    // it.
    builder.AddNode(0x122, 0x122, Folder(QString(), ansi));
    // Folder i gets nid 0x8022 + i*32 and subnode id 0x81F + i*32, so for i = 2 these are 0x8062
    // and 0x85F; each also gets 30 extra int32 properties, 0x6000 to 0x601D, holding 0 to 29.
    for (uint32_t i = 0; i < 40; ++i) {
        CNodeContent content = Folder(QStringLiteral("Folder %1").arg(i), ansi);
        for (uint16_t p = 0; p < 30; ++p)
            content.SetInt32(static_cast<uint16_t>(0x6000 + p), p);
        // Each subnode is filled with the folder's own index, so no two folders' subnode blocks
        // hold the same bytes.
        content.AddDataSubnode(0x81F + (i << 5), std::vector<uint8_t>(2000, static_cast<uint8_t>(i)));
        builder.AddNode(0x8022 + (i << 5), 0x122, content);
    }
    builder.Build().WriteToFile(folder + QStringLiteral("/synthetic-%1.pst").arg(index));
}

// A 4K store whose deleted message lies in a compressed block: only the
// raw search finds it, and only its trailer says what it inflates to.
void WriteDeletedMessageSeed(const QString& folder)
{
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode4K;
    options.crypt = 0;
    options.compress = true;
    CStoreBuilder builder(options);
    builder.AddNode(0x122, 0x122, Folder(QString(), false));
    builder.AddNode(0x8022, 0x122, Folder(QStringLiteral("Inbox"), false));
    CTestMessage message;
    message.subject = QStringLiteral("Deleted mail");
    message.senderName = QStringLiteral("Sender");
    message.deliveryTime = FileTimeOfUtc(2011, 5, 4, 10, 0, 0);
    // The message is added under Inbox (0x8022) and then deleted, so it exists only as leftover
    // blocks.
    builder.AddNode(MessageNid(0), 0x8022, MessageNodeContent(message, false));
    builder.DeleteNode(MessageNid(0));
    builder.Build().WriteToFile(folder + QStringLiteral("/synthetic-deleted-4k.ost"));
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 when no seed folder is given; nothing is written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int index = 0;
    // Three layouts times crypt values 0 to 2 make nine seeds, numbered 0 to 8; only seed 6
    // (Unicode4K, crypt 0) is compressed.
    for (StoreLayout layout : {StoreLayout::Ansi, StoreLayout::Unicode, StoreLayout::Unicode4K})
        for (int crypt = 0; crypt <= 2; ++crypt)
            WriteSeed(folder, layout, crypt, layout == StoreLayout::Unicode4K && crypt == 0, index++);
    // The deleted-message seed has a fixed name of its own and takes no index.
    WriteDeletedMessageSeed(folder);
    return 0;
}
