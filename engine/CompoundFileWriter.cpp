/*
 * Writes a version 3 compound file front to back through one descriptor. The constructor holds
 * back a zeroed first sector and makes the root entry as id 0. Streams are then added one at a
 * time: a big one's bytes go to the output through m_held, and PadSector files them as a run of
 * sectors; a small one's bytes are appended to m_mini. Finish writes, in this order, the mini
 * stream, the mini FAT, the directory, the FAT and the DIFAT, and at the end the header over the
 * first sector. Any failure sets m_failed, which stays set, and after it WriteBytes writes nothing
 * more.
 */
#include "engine/CompoundFileWriter.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kSectorShift = 9;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniSectorShift = 6;
// Streams smaller than this live in the mini stream.
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kEntrySize = 128;
// 128 sector ids of 4 bytes fill one 512-byte sector.
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
// The header's list of FAT sectors starts at byte 76, and 109 ids of 4 bytes end it at byte 512.
constexpr uint32_t kHeaderFatIds = 109;
// 127, because the last id of each DIFAT sector links to the next DIFAT sector.
constexpr uint32_t kFatIdsPerDifatSector = kIdsPerSector - 1;
// Sector ids and sector marks.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// A version 3 file holds streams up to 2 GB.
constexpr uint64_t kMaxStreamSize = 0x80000000;
// 31 UTF-16 units and the closing null fill the 64 bytes of an entry's name field.
constexpr int kMaxNameLength = 31;

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

bool IsMini(uint64_t size)
{
    // A stream of size 0 is not mini: it has no sectors at all, and a stream of exactly 4096 bytes
    // gets regular sectors.
    return size > 0 && size < kMiniCutoff;
}

// The sector ids of a table go out a sector's worth at a time.
template <typename Sink>
class CIdWriter
{
public:
    explicit CIdWriter(Sink sink) : m_sink(sink) {}
    void Add(uint32_t id)
    {
        WriteLE32(m_bytes + 4 * m_count++, id);
        if (m_count == kIdsPerSector)
            Flush();
    }
    // Writes the FAT ids of sectors start to start + count - 1, each pointing at the next one:
    // start 5 and count 3 give 6, 7 and kEndOfChain.
    void AddChain(uint32_t start, uint32_t count)
    {
        for (uint32_t i = 1; i < count; ++i)
            Add(start + i);
        Add(kEndOfChain);
    }
    // Fills the sector begun with free ids.
    bool Finish()
    {
        // Flush sets m_count back to 0 once a sector is full, so this stops at the sector's end
        // and does nothing when none was begun.
        while (m_count != 0)
            Add(kFreeSector);
        return m_ok;
    }

private:
    void Flush()
    {
        // The sink is called even after a failure; m_ok only remembers that some flush failed.
        m_ok = m_sink(m_bytes, sizeof m_bytes) && m_ok;
        m_count = 0;
    }
    Sink m_sink;
    uint8_t m_bytes[kSectorSize] = {};
    uint32_t m_count = 0;
    bool m_ok = true;
};

// The directory's order of siblings: shorter names first, then by the upper
// case of each UTF-16 unit.
bool NameLess(const QString& a, const QString& b)
{
    // Length decides first, so "ab" sorts before "Abc", and "Ab" and "aB" are equal either way.
    if (a.size() != b.size())
        return a.size() < b.size();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].toUpper().unicode();
        const char16_t y = b[i].toUpper().unicode();
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace

CCompoundFileWriter::CCompoundFileWriter(int fd) : m_fd(fd)
{
    // The header is written last, over this placeholder.
    static const uint8_t placeholder[kSectorSize] = {};
    // The placeholder puts m_made at 512 before any stream, and PadSector takes it off so that
    // sector 0 is the first one after the header.
    WriteBytes(placeholder, sizeof placeholder);
    AddEntry(kNoStream, QStringLiteral("Root Entry"), kTypeRoot);
}

uint32_t CCompoundFileWriter::AddEntry(uint32_t parent, const QString& name, uint8_t type)
{
    // A bad name or a parent that is not an earlier entry marks the file failed, but the entry is
    // still added so that the ids handed out stay in step.
    if (name.size() > kMaxNameLength || (parent != kNoStream && parent >= m_entries.size()))
        m_failed = true;
    Entry entry;
    entry.name = name.left(kMaxNameLength);
    entry.type = type;
    entry.parent = parent;
    m_entries.push_back(entry);
    return static_cast<uint32_t>(m_entries.size() - 1);
}

uint32_t CCompoundFileWriter::AddStorage(uint32_t parent, const QString& name)
{
    return AddEntry(parent, name, kTypeStorage);
}

bool CCompoundFileWriter::OpenStream(uint32_t parent, const QString& name, uint64_t size)
{
    // Only one stream is open at a time: the one before must have received all of its bytes.
    if (m_left > 0 || size > kMaxStreamSize) {
        m_failed = true;
        return false;
    }
    m_open = AddEntry(parent, name, kTypeStream);
    Entry& entry = m_entries[m_open];
    entry.size = size;
    if (size == 0)
        entry.start = kEndOfChain;
    else if (IsMini(size))
        entry.start = static_cast<uint32_t>(m_mini.size() / kMiniSectorSize);
    else
        entry.start = m_nextSector;
    m_left = size;
    return !m_failed;
}

bool CCompoundFileWriter::Write(const char* bytes, size_t n)
{
    if (n > m_left) {
        m_failed = true;
        return false;
    }
    if (n == 0)
        return !m_failed;
    // The declared size chooses where the bytes go, so every Write of a stream goes to the same
    // place.
    if (IsMini(m_entries[m_open].size))
        m_mini.append(bytes, static_cast<qsizetype>(n));
    else
        WriteBytes(bytes, n);
    m_left -= n;
    // A stream of size 0 never gets here, because m_left is already 0 and Write returns before; it
    // needs no padding.
    if (m_left == 0)
        EndStream();
    return !m_failed;
}

bool CCompoundFileWriter::AddStream(uint32_t parent, const QString& name, const QByteArray& bytes)
{
    return OpenStream(parent, name, static_cast<uint64_t>(bytes.size()))
        && Write(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool CCompoundFileWriter::WriteBytes(const void* bytes, size_t n)
{
    if (m_failed)
        return false;
    m_held.append(static_cast<const char*>(bytes), static_cast<qsizetype>(n));
    m_made += n;
    // Once 4 MiB are held they go out, and m_spilled records that the placeholder is already in
    // the file.
    if (m_held.size() >= kHeldBytes) {
        m_spilled = true;
        FlushHeld();
    }
    return !m_failed;
}

bool CCompoundFileWriter::FlushHeld()
{
    errno = 0;
    if (!m_failed && !WriteAllTo(m_fd, m_held.constData(), static_cast<uint64_t>(m_held.size()))) {
        // A short write that then writes nothing is a full disk.
        if (errno == 0)
            errno = ENOSPC;
        m_failed = m_writeFailed = true;
    }
    // The room stays for the next piece.
    m_held.resize(0);
    return !m_failed;
}

// Pads the output to a whole sector and files the sectors written since
// m_nextSector as one chain.
bool CCompoundFileWriter::PadSector()
{
    static const uint8_t zeros[kSectorSize] = {};
    // With m_made at 1512, written is 1000 and padded 1024, so 24 zeros are added and sectors is
    // 2; with m_nextSector at 0 that files the run {0, 2}.
    const uint64_t written = m_made - kSectorSize;
    const uint64_t padded = (written + kSectorSize - 1) / kSectorSize * kSectorSize;
    WriteBytes(zeros, padded - written);
    const uint64_t sectors = padded / kSectorSize;
    if (sectors > kMaxRegularSector) {
        m_failed = true;
        return false;
    }
    // Equal when nothing was written since the last pad, so no empty run is filed.
    if (sectors > m_nextSector)
        m_runs.push_back({m_nextSector, static_cast<uint32_t>(sectors - m_nextSector)});
    m_nextSector = static_cast<uint32_t>(sectors);
    return !m_failed;
}

bool CCompoundFileWriter::EndStream()
{
    if (IsMini(m_entries[m_open].size)) {
        // A stream of 100 bytes leaves rest 36, so 28 zeros are added and the next mini stream
        // starts at mini sector 2.
        const qsizetype rest = m_mini.size() % kMiniSectorSize;
        if (rest)
            m_mini.append(QByteArray(kMiniSectorSize - rest, '\0'));
        return !m_failed;
    }
    return PadSector();
}

bool CCompoundFileWriter::WriteMiniStream()
{
    Entry& root = m_entries[kRoot];
    // The root entry holds the mini stream's start and size, and the mini stream itself sits in
    // regular sectors from m_nextSector on.
    root.start = m_mini.isEmpty() ? kEndOfChain : m_nextSector;
    root.size = static_cast<uint64_t>(m_mini.size());
    if (m_mini.size() > qsizetype(kMaxStreamSize)) {
        m_failed = true;
        return false;
    }
    WriteBytes(m_mini.constData(), static_cast<size_t>(m_mini.size()));
    m_mini = QByteArray();
    return PadSector();
}

bool CCompoundFileWriter::WriteMiniFat()
{
    // Mini streams were appended to m_mini in the order of their entries, so walking the entries
    // in order puts each chain at the position its start points to.
    CIdWriter ids([this](const void* bytes, size_t n) { return WriteBytes(bytes, n); });
    bool any = false;
    for (const Entry& entry : m_entries) {
        if (entry.type == kTypeStream && IsMini(entry.size)) {
            ids.AddChain(entry.start, static_cast<uint32_t>((entry.size + kMiniSectorSize - 1) / kMiniSectorSize));
            any = true;
        }
    }
    // m_nextSector does not move until PadSector below, so it is still the sector where the mini
    // FAT begins.
    m_miniFatStart = any ? m_nextSector : kEndOfChain;
    if (!ids.Finish())
        m_failed = true;
    const uint32_t before = m_nextSector;
    // Finish has already filled the last sector of ids, so this only files the run and counts the
    // mini FAT sectors.
    PadSector();
    m_miniFatSectors = m_nextSector - before;
    return !m_failed;
}

// Each storage's children, in the directory's order, become a balanced
// tree: the middle one at the top, each half the same way below it. Its
// depths differ by one at most, so the nodes of the last level, when it is
// not full, are red and all others black, which a red-black tree allows.
uint32_t CCompoundFileWriter::BuildTree(std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth, int redDepth)
{
    if (lo >= hi)
        return kNoStream;
    // With five children, mid is 2: ids 0 and 1 go on the left and ids 3 and 4 on the right.
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t id = sorted[mid];
    const uint32_t left = BuildTree(sorted, lo, mid, depth + 1, redDepth);
    const uint32_t right = BuildTree(sorted, mid + 1, hi, depth + 1, redDepth);
    Entry& entry = m_entries[id];
    entry.left = left;
    entry.right = right;
    // redDepth is -1 for a full tree, which makes every node black.
    entry.colour = depth == redDepth ? kRed : kBlack;
    return id;
}

void CCompoundFileWriter::LinkChildren()
{
    for (Entry& entry : m_entries) {
        // The default of 0 would point at the root, so all links are set to no stream before the
        // trees are built.
        entry.left = entry.right = entry.child = kNoStream;
        entry.colour = kBlack;
    }
    std::vector<uint32_t> order;
    order.reserve(m_entries.size());
    // The root is left out: it has no siblings, and it gets its child as the parent of the
    // top-level entries.
    for (uint32_t id = 1; id < m_entries.size(); ++id)
        order.push_back(id);
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        const Entry& x = m_entries[a];
        const Entry& y = m_entries[b];
        return x.parent != y.parent ? x.parent < y.parent : NameLess(x.name, y.name);
    });
    for (size_t lo = 0; lo < order.size();) {
        const uint32_t parent = m_entries[order[lo]].parent;
        size_t hi = lo;
        while (hi < order.size() && m_entries[order[hi]].parent == parent)
            ++hi;
        const size_t count = hi - lo;
        int levels = 0;
        // For 5 children, levels ends at 2 and a full tree would need 7, so the nodes at depth 2
        // are red; 3 children make a full tree of one level, all black.
        while ((size_t(2) << levels) <= count)
            ++levels;
        // levels: the depth of the last level; it needs red nodes unless full.
        const bool full = count == (size_t(2) << levels) - 1;
        m_entries[parent].child = BuildTree(order, lo, hi, 0, full ? -1 : levels);
        lo = hi;
    }
}

bool CCompoundFileWriter::WriteDirectory()
{
    LinkChildren();
    m_directoryStart = m_nextSector;
    uint8_t bytes[kEntrySize];
    for (const Entry& entry : m_entries) {
        std::memset(bytes, 0, sizeof bytes);
        for (qsizetype i = 0; i < entry.name.size(); ++i)
            WriteLE16(bytes + 2 * i, entry.name[i].unicode());
        // The name's length in bytes with its null: "Root Entry" has 10 units, so 22.
        WriteLE16(bytes + 64, static_cast<uint16_t>(2 * (entry.name.size() + 1)));
        bytes[66] = entry.type;
        bytes[67] = entry.colour;
        WriteLE32(bytes + 68, entry.left);
        WriteLE32(bytes + 72, entry.right);
        WriteLE32(bytes + 76, entry.child);
        if (entry.type != kTypeStorage) {
            WriteLE32(bytes + 116, entry.start);
            // kMaxStreamSize keeps every size within 32 bits.
            WriteLE32(bytes + 120, static_cast<uint32_t>(entry.size));
        }
        if (entry.type == kTypeRoot)
            std::memcpy(bytes + 80, m_rootClassId, sizeof m_rootClassId);
        WriteBytes(bytes, sizeof bytes);
    }
    // Unused entries fill the last sector.
    std::memset(bytes, 0, sizeof bytes);
    WriteLE32(bytes + 68, kNoStream);
    WriteLE32(bytes + 72, kNoStream);
    WriteLE32(bytes + 76, kNoStream);
    // Four entries fill a sector, so 6 entries get 2 blank ones to make 8.
    for (size_t n = m_entries.size(); n % (kSectorSize / kEntrySize); ++n)
        WriteBytes(bytes, sizeof bytes);
    return PadSector();
}

bool CCompoundFileWriter::WriteFat(uint32_t fatSectors, uint32_t difatSectors)
{
    const auto sink = [this](const void* bytes, size_t n) { return WriteBytes(bytes, n); };
    CIdWriter ids(sink);
    // Runs were filed in order from sector 0 with no gaps, so the id at position i of the FAT is
    // the one of sector i.
    for (const Run& run : m_runs)
        ids.AddChain(run.start, run.count);
    // The FAT sectors and then the DIFAT sectors come directly after the last run, so their marks
    // follow in the same order.
    for (uint32_t i = 0; i < fatSectors; ++i)
        ids.Add(kFatSector);
    for (uint32_t i = 0; i < difatSectors; ++i)
        ids.Add(kDifatSector);
    if (!ids.Finish())
        m_failed = true;
    // The FAT sectors past the header's own list, 127 to a sector, each
    // sector ending with the next one's id.
    const uint32_t firstFat = m_nextSector;
    const uint32_t firstDifat = firstFat + fatSectors;
    CIdWriter difat(sink);
    for (uint32_t k = 0; k < difatSectors; ++k) {
        for (uint32_t i = 0; i < kFatIdsPerDifatSector; ++i) {
            // DIFAT sector k lists FAT sectors 109 + 127k onward, and slots past the last FAT
            // sector are free.
            const uint32_t index = kHeaderFatIds + k * kFatIdsPerDifatSector + i;
            difat.Add(index < fatSectors ? firstFat + index : kFreeSector);
        }
        difat.Add(k + 1 < difatSectors ? firstDifat + k + 1 : kEndOfChain);
    }
    if (!difat.Finish())
        m_failed = true;
    return !m_failed;
}

bool CCompoundFileWriter::WriteHeader(uint32_t fatSectors, uint32_t difatSectors)
{
    uint8_t header[kSectorSize] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    WriteLE16(header + 24, 0x003E);
    WriteLE16(header + 26, 3);
    WriteLE16(header + 28, 0xFFFE);
    WriteLE16(header + 30, kSectorShift);
    WriteLE16(header + 32, kMiniSectorShift);
    WriteLE32(header + 44, fatSectors);
    WriteLE32(header + 48, m_directoryStart);
    WriteLE32(header + 56, kMiniCutoff);
    WriteLE32(header + 60, m_miniFatStart);
    WriteLE32(header + 64, m_miniFatSectors);
    // The DIFAT comes right after the FAT sectors.
    WriteLE32(header + 68, difatSectors ? m_nextSector + fatSectors : kEndOfChain);
    WriteLE32(header + 72, difatSectors);
    for (uint32_t i = 0; i < kHeaderFatIds; ++i)
        WriteLE32(header + 76 + 4 * i, i < fatSectors ? m_nextSector + i : kFreeSector);
    if (m_failed)
        return false;
    // A file made whole in memory gets its header in place and goes out in
    // one write; one already partly written gets it over its placeholder.
    if (!m_spilled) {
        std::memcpy(m_held.data(), header, sizeof header);
        return FlushHeld();
    }
    // The rest goes out first; then the header is written at offset 0, again after an interrupted
    // call, and a short write counts as a failure.
    if (!FlushHeld())
        return false;
    for (;;) {
        const ssize_t n = ::pwrite(m_fd, header, sizeof header, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof header))
            m_failed = m_writeFailed = true;
        return !m_failed;
    }
}

bool CCompoundFileWriter::Finish(const uint8_t rootClassId[16])
{
    // A stream that did not get all its declared bytes fails the file.
    if (m_left > 0)
        m_failed = true;
    std::memcpy(m_rootClassId, rootClassId, sizeof m_rootClassId);
    if (!WriteMiniStream() || !WriteMiniFat() || !WriteDirectory())
        return false;
    // The FAT lists every sector, its own and the DIFAT's among them.
    uint32_t fatSectors = 0;
    uint32_t difatSectors = 0;
    // The FAT must also list its own sectors and the DIFAT's, so the counts are worked out again
    // until they stop changing: 255 sectors need 2 FAT sectors, 257 need 3, and 258 still need 3.
    for (;;) {
        const uint64_t total = uint64_t(m_nextSector) + fatSectors + difatSectors;
        const auto fat = static_cast<uint32_t>((total + kIdsPerSector - 1) / kIdsPerSector);
        const uint32_t past = fat > kHeaderFatIds ? fat - kHeaderFatIds : 0;
        const uint32_t difat = (past + kFatIdsPerDifatSector - 1) / kFatIdsPerDifatSector;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    // Every sector id, the ones of the tables included, must stay a regular id.
    if (uint64_t(m_nextSector) + fatSectors + difatSectors > kMaxRegularSector) {
        m_failed = true;
        return false;
    }
    return WriteFat(fatSectors, difatSectors) && WriteHeader(fatSectors, difatSectors);
}
