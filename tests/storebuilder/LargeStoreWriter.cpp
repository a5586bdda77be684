/*
 * Writes a large synthetic store to disk. A small real store from CStoreBuilder, holding a root
 * and one folder, comes first. It is followed by repeating groups of one 512-byte leaf page of
 * message entries and up to 256 data blocks, until the file reaches the target size.
 * CLargeStoreStream buffers the output and tracks the file offset, so blocks can be aligned and
 * signed with their own position. One xorshift state carries across all blocks, so no two blocks
 * repeat each other.
 */
#include "LargeStoreWriter.h"

#include "platform/LittleEndian.h"
#include "store/PstChecksums.h"

#include <QFile>

namespace {

constexpr uint32_t kBlockData = 8176;
constexpr uint32_t kUnit = 64;
constexpr uint32_t kPage = 512;
constexpr uint32_t kBlocksPerLeafPage = 256;
constexpr uint32_t kFolderNid = 0x8042;
constexpr size_t kFlushBytes = 4u << 20;

class CLargeStoreStream
{
public:
    explicit CLargeStoreStream(QFile& file) : m_file(file) {}

    // Offset advances as bytes are queued, so it matches the file position once everything is
    // flushed. The buffer is written out when it reaches 4 MB.
    bool Put(const std::vector<uint8_t>& bytes)
    {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        m_offset += bytes.size();
        // False only when a flush fails.
        return m_buffer.size() < kFlushBytes || Flush();
    }
    bool Flush()
    {
        const bool ok = m_file.write(reinterpret_cast<const char*>(m_buffer.data()),
                                     static_cast<qint64>(m_buffer.size())) == static_cast<qint64>(m_buffer.size());
        m_buffer.clear();
        return ok;
    }
    uint64_t Offset() const { return m_offset; }
    // Zero padding up to the next multiple of align; e.g. offset 700 with align 512 adds 324
    // bytes.
    void PadTo(uint64_t align) { Put(std::vector<uint8_t>((align - m_offset % align) % align, 0)); }

private:
    QFile& m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_offset = 0;
};

// 32-bit xorshift step; a nonzero state never turns zero, and the seed used is nonzero.
uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::vector<uint8_t> DataBlock(uint64_t ib, uint64_t bid, uint32_t& state)
{
    // 8176 data bytes plus a 16-byte trailer, rounded up to a multiple of 64: (8176+16+63)/64*64 =
    // 8192.
    const uint32_t total = (kBlockData + 16 + kUnit - 1) / kUnit * kUnit;
    std::vector<uint8_t> block(total, 0);
    for (uint32_t i = 0; i + 4 <= kBlockData; i += 4)
        WriteLE32(block.data() + i, NextRandom(state));
    // The trailer holds the data size, a signature of the block's file offset and BID, a CRC of
    // the data, and the BID. The caller must therefore pass the offset where the block will land.
    uint8_t* trailer = block.data() + total - 16;
    WriteLE16(trailer, static_cast<uint16_t>(kBlockData));
    WriteLE16(trailer + 2, ComputeSig64(ib, bid));
    WriteLE32(trailer + 4, ComputeCRC(0, block.data(), kBlockData));
    WriteLE64(trailer + 8, bid);
    return block;
}

std::vector<uint8_t> MessageLeafPage(uint32_t& nextMessage, uint64_t firstBid)
{
    std::vector<uint8_t> page(kPage, 0);
    // Fifteen 32-byte entries. Each NID is the next message number shifted past the 5-bit type
    // field with type 4. Entry i names BID firstBid + 4*i, matching the BIDs the following data
    // blocks take.
    for (uint32_t i = 0; i < 15; ++i) {
        uint8_t* e = page.data() + i * 32;
        WriteLE32(e, ((nextMessage++) << 5) | 0x4);
        WriteLE64(e + 8, firstBid + 4 * i);
        WriteLE32(e + 24, kFolderNid);
    }
    // Bytes 488 and 489 take the 15 entries written and byte 490 their 32-byte stride. Bytes 496
    // and 497 take 0x81, the value ReadNbtRowsOfType expects at the Unicode type offset.
    page[488] = 15;
    page[489] = 15;
    page[490] = 32;
    page[496] = 0x81;
    page[497] = 0x81;
    return page;
}

} // namespace

bool WriteLargeStore(const QString& path, uint64_t targetSize, StoreLayout layout)
{
    CStoreBuilderOptions options;
    options.layout = layout;
    CStoreBuilder builder(options);
    CNodeContent folder;
    folder.SetString(0x3001, QStringLiteral("Inbox"), false);
    // The root is its own parent; the Inbox folder hangs under it.
    builder.AddNode(0x122, 0x122, CNodeContent());
    builder.AddNode(kFolderNid, 0x122, folder);
    const CStoreImage front = builder.Build();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    CLargeStoreStream out(file);
    bool ok = out.Put(front.bytes);
    uint32_t state = 0x9E3779B9u;
    uint32_t nextMessage = 0x20000;
    // BIDs step by 4 per data block, as the leaf entries assume.
    uint64_t nextBid = 0x100000;
    // The appended blocks follow the small store's Unicode block format.
    while (ok && out.Offset() < targetSize) {
        // Each leaf page is aligned to 512 bytes and written before the blocks it names. The last
        // group may hold fewer than 256 blocks when the target is reached.
        out.PadTo(kPage);
        ok = out.Put(MessageLeafPage(nextMessage, nextBid));
        for (uint32_t b = 0; ok && b < kBlocksPerLeafPage && out.Offset() < targetSize; ++b) {
            out.PadTo(kUnit);
            // Padding comes first, so Offset() is the block's real file position, which its
            // signature uses.
            ok = out.Put(DataBlock(out.Offset(), nextBid, state));
            nextBid += 4;
        }
    }
    // The last Flush writes the buffer's remainder; on success the file holds at least targetSize
    // bytes.
    return ok && out.Flush();
}
