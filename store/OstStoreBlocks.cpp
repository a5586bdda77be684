#include "store/OstStore.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"
#include "platform/SpillBuffer.h"
#include "platform/WorkStop.h"
#include "store/BlockCrypt.h"
#include "store/BlockInflate.h"
#include "store/DataTreeBlock.h"
#include "store/StoreIds.h"

#include <QIODevice>

namespace {

constexpr uint8_t kBtypeSubnode = 0x02;
// Deflate never expands its input more than about 1,032 times.
constexpr uint64_t kDeflateMaxExpansion = 1032;

// False when the device took less than the bytes.
bool AppendTo(QIODevice& output, const uint8_t* bytes, uint64_t length)
{
    if (length == 0)
        return true;
    output.seek(output.size());
    return output.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(length))
        == static_cast<qint64>(length);
}

} // namespace

bool COstStore::FetchBlock(uint64_t bid, std::vector<uint8_t>& buffer, CBlockRef& block)
{
    CInt64List visited;
    block = {};
    // Work that is no longer wanted reads nothing more: a big value or table
    // ends at the block it had reached.
    if (CWorkStop::Requested())
        return false;
    if (!FindBbtEntry(m_ibBbtRoot, bid, block, visited))
        return false;
    if (block.cb > kMaxBlockSize || block.ib < 0 || static_cast<uint64_t>(block.ib) >= m_file.Size())
        return false;
    const uint64_t cb = static_cast<uint64_t>(block.cb);
    if (buffer.size() < cb)
        buffer.resize(cb);
    // A block that runs past the end of the file keeps its length; the bytes
    // that are missing read as zero.
    const uint64_t got = m_file.ReadBlock(static_cast<uint64_t>(block.ib), buffer.data(), cb);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin() + static_cast<std::ptrdiff_t>(cb), 0);
    return true;
}

// Undoes the encoding and, in 4,096-byte-page files, the compression that the
// BBT entry announces by an inflated size different from the stored one.
void COstStore::DecodeDataBytes(std::vector<uint8_t>& buffer, uint64_t& length, const CBlockRef& block,
                                uint64_t key, int method)
{
    if (method == kCryptPermute || method == kCryptCyclic)
        CryptDecode(buffer.data(), static_cast<uint32_t>(length), static_cast<uint32_t>(key), method);
    if (!m_b4KPages || block.cbInflated == block.cb)
        return;
    std::vector<uint8_t> inflated;
    const uint32_t target = static_cast<uint32_t>(block.cbInflated);
    InflateBlock(buffer.data(), static_cast<uint32_t>(length), inflated, target);
    inflated.resize(target, 0);
    buffer.swap(inflated);
    length = target;
}

// Data blocks stream through one buffer the store keeps, so a long data tree
// costs no allocation per block.
void COstStore::AppendDecodedBlock(uint64_t bid, QIODevice& output)
{
    std::vector<uint8_t>& buffer = m_dataBlockBuffer;
    CBlockRef block;
    if (!FetchBlock(bid, buffer, block))
        return;
    uint64_t length = static_cast<uint64_t>(block.cb);
    DecodeDataBytes(buffer, length, block, bid, m_cryptMethod);
    AppendTo(output, buffer.data(), length);
}

void COstStore::ReadDataBlock(uint64_t bid, QIODevice& output)
{
    AppendDecodedBlock(bid & ~kBidReservedBit, output);
}

uint64_t COstStore::ValueSizeBound() const
{
    return m_file.Size() * (m_b4KPages ? kDeflateMaxExpansion : 1);
}

void COstStore::ReadDataTree(uint64_t bid, QIODevice& output, uint64_t limit)
{
    CValueRead read;
    read.append = [&output](const uint8_t* bytes, uint64_t length) { AppendTo(output, bytes, length); };
    read.outputLeft = limit;
    ReadValue(bid, true, read);
}

void COstStore::ReadValue(uint64_t bid, bool tree, CValueRead& read)
{
    read.outputLeft = std::min(read.outputLeft, ValueSizeBound());
    read.storedLeft = m_file.Size();
    if (tree)
        ReadDataTreeLevel(bid, read, 0);
    else
        AppendValueLeaf(bid, read);
}

// A block counts once per value, by BID and by place in the file, and the
// value never reads more of the file than the file holds.
bool COstStore::FetchValueBlock(uint64_t bid, CValueRead& read, std::vector<uint8_t>& buffer, CBlockRef& block)
{
    if (read.stopped || read.outputLeft == 0 || !read.bids.insert(bid & ~kBidReservedBit).second)
        return false;
    if (!FetchBlock(bid, buffer, block) || !read.offsets.insert(block.ib).second)
        return false;
    const uint64_t cb = static_cast<uint64_t>(block.cb);
    if (cb > read.storedLeft) {
        read.outputLeft = 0;
        return false;
    }
    read.storedLeft -= cb;
    return true;
}

void COstStore::AppendValueLeaf(uint64_t bid, CValueRead& read)
{
    const uint64_t key = bid & ~kBidReservedBit;
    std::vector<uint8_t>& buffer = m_dataBlockBuffer;
    CBlockRef block;
    if (!FetchValueBlock(key, read, buffer, block))
        return;
    uint64_t length = static_cast<uint64_t>(block.cb);
    DecodeDataBytes(buffer, length, block, key, m_cryptMethod);
    const uint64_t n = std::min(length, read.outputLeft);
    read.append(buffer.data(), n);
    read.outputLeft -= n;
}

void COstStore::ReadDataTreeLevel(uint64_t bid, CValueRead& read, int depth)
{
    std::vector<uint8_t> buffer;
    CBlockRef block;
    if (!FetchValueBlock(bid, read, buffer, block))
        return;
    uint64_t length = static_cast<uint64_t>(block.cb);
    // Only an internal block can be a tree (a data block whose bytes happen to
    // begin 0x01 is data); trees are never encoded, but may be compressed.
    if (bid & kBidInternalBit) {
        DecodeDataBytes(buffer, length, block, bid, kCryptNone);
        if (length >= kDataTreeHeaderSize && buffer[0] == kBtypeDataTree) {
            // The tree's declared total caps what lies below it.
            const uint64_t outer = read.outputLeft;
            const uint64_t within = std::min<uint64_t>(outer, DataTreeTotalSize(buffer.data()));
            read.outputLeft = within;
            if (depth == 0 && read.expect)
                read.expect(within);
            ReadDataTreeEntries(buffer.data(), length, read, depth);
            read.outputLeft = outer - (within - read.outputLeft);
            return;
        }
        if (!FetchBlock(bid, buffer, block))
            return;
        length = static_cast<uint64_t>(block.cb);
    }
    DecodeDataBytes(buffer, length, block, bid, m_cryptMethod);
    const uint64_t n = std::min(length, read.outputLeft);
    read.append(buffer.data(), n);
    read.outputLeft -= n;
}

void COstStore::ReadDataTreeEntries(const uint8_t* bytes, uint64_t length, CValueRead& read, int depth)
{
    const uint8_t cLevel = bytes[1];
    const uint32_t count = DataTreeEntryCount(bytes, length, m_bAnsi != 0);
    for (uint32_t i = 0; i < count && read.outputLeft > 0 && !read.stopped; ++i) {
        const uint64_t child = DataTreeEntry(bytes, i, m_bAnsi != 0);
        if (cLevel == 1)
            AppendValueLeaf(child, read);
        else if (depth < kMaxDataTreeDepth)
            ReadDataTreeLevel(child, read, depth + 1);
    }
}

void COstStore::LoadSubnodeList(uint64_t bidSub, CSubnodeList& list)
{
    if (bidSub == 0)
        return;
    std::vector<uint8_t> buffer;
    CBlockRef block;
    if (!FetchBlock(bidSub, buffer, block))
        return;
    uint64_t length = static_cast<uint64_t>(block.cb);
    DecodeDataBytes(buffer, length, block, bidSub, kCryptNone);
    ParseSubnodeBlock(buffer.data(), static_cast<uint32_t>(length), list);
}

void COstStore::ParseSubnodeBlock(const uint8_t* bytes, uint32_t size, CSubnodeList& list)
{
    const bool ansi = m_bAnsi != 0;
    const uint32_t headerSize = ansi ? 4 : 8;
    if (size <= headerSize || bytes[0] != kBtypeSubnode)
        return;
    const bool leaf = bytes[1] == 0;
    const uint32_t cEnt = ReadLE16(bytes + 2);
    const uint32_t entrySize = leaf ? (ansi ? 12 : 24) : (ansi ? 8 : 16);
    if (static_cast<uint64_t>(entrySize) * cEnt + headerSize > size)
        return;
    // An SIBLOCK that names one child many times lists its rows once.
    std::unordered_set<uint64_t> children;
    for (uint32_t i = 0; i < cEnt; ++i) {
        const uint8_t* e = bytes + headerSize + entrySize * i;
        const uint32_t nid = ReadLE32(e);
        const uint32_t width = ansi ? 4 : 8;
        const uint64_t first = ansi ? ReadLE32(e + width) : ReadLE64(e + width);
        if (leaf) {
            const uint64_t bidSub = ansi ? ReadLE32(e + 2 * width) : ReadLE64(e + 2 * width);
            list.AddRow(nid, static_cast<int64_t>(first), static_cast<int64_t>(bidSub));
            continue;
        }
        // A subnode tree has one SIBLOCK level at most: only SLBLOCK children count.
        std::vector<uint8_t> child;
        CBlockRef block;
        if (!children.insert(first & ~kBidReservedBit).second || !FetchBlock(first, child, block))
            continue;
        uint64_t length = static_cast<uint64_t>(block.cb);
        DecodeDataBytes(child, length, block, first, kCryptNone);
        if (length > headerSize && child[0] == kBtypeSubnode && child[1] == 0)
            ParseSubnodeBlock(child.data(), static_cast<uint32_t>(length), list);
    }
}

void COstStore::FindSubnode(uint32_t nid, const CSubnodeList& list, QIODevice& output, uint64_t& bidSubOut,
                            uint64_t limit)
{
    CValueRead read;
    read.append = [&output, &read](const uint8_t* bytes, uint64_t length) {
        if (!AppendTo(output, bytes, length))
            read.stopped = true;
    };
    read.outputLeft = limit;
    FindSubnode(nid, list, read, bidSubOut);
}

bool COstStore::FindSubnode(uint32_t nid, const CSubnodeList& list, CBinaryFile& output, uint64_t& bidSubOut,
                            uint64_t limit)
{
    CValueRead read;
    bool failed = false;
    read.append = [&output, &read, &failed](const uint8_t* bytes, uint64_t length) {
        // A value file that cannot take the bytes ends the value there.
        if (failed || !output.SeekToEnd() || !output.Write(bytes, length)) {
            failed = true;
            read.outputLeft = 0;
        }
    };
    read.outputLeft = limit;
    FindSubnode(nid, list, read, bidSubOut);
    return !failed;
}

bool COstStore::FindSubnode(uint32_t nid, const CSubnodeList& list, CSpillBuffer& output, uint64_t& bidSubOut,
                            uint64_t limit)
{
    CValueRead read;
    read.append = [&output, &read](const uint8_t* bytes, uint64_t length) {
        if (!output.Append(bytes, length))
            read.outputLeft = 0;
    };
    read.expect = [&output](uint64_t total) { output.Expect(total); };
    read.outputLeft = limit;
    FindSubnode(nid, list, read, bidSubOut);
    return !output.Failed();
}

void COstStore::FindSubnode(uint32_t nid, const CSubnodeList& list, CValueRead& read, uint64_t& bidSubOut)
{
    const long long row = list.FindRow(nid);
    if (row < 0)
        return;
    bidSubOut = static_cast<uint64_t>(list.m_bidSub.GetAt(static_cast<size_t>(row))) & ~kBidReservedBit;
    const uint64_t b = static_cast<uint64_t>(list.m_bidData.GetAt(static_cast<size_t>(row))) & ~kBidReservedBit;
    ReadValue(b, (b & kBidInternalBit) != 0, read);
}
