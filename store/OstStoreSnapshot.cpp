// Saving and reloading scan snapshots.
#include "store/OstStore.h"

#include "platform/BinaryFile.h"
#include "platform/LittleEndian.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/BtreePageLayout.h"
#include "store/ScanSnapshotFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_set>

namespace {

const QString kPartialSuffix = QStringLiteral(".part");

void RemoveFile(const QString& path)
{
    ::unlink(path.toLocal8Bit().constData());
}

// Trailers are read through a window of this size: the raw scan's block
// entries come in file order, so most trailers need no read of their own.
constexpr uint64_t kTrailerWindowBytes = 1 << 20;

} // namespace

// Whether the store file is the file the snapshot was taken of. The snapshot
// holds no checksum of its source, but it names blocks of it: every block
// entry of the raw scan, and the data block of every folder entry of the
// B-tree walk, must be a block of this file with its own trailer in place. A
// different file of the same size fails that long before its folders could
// be shown with another file's messages.
class CSnapshotSourceCheck
{
public:
    explicit CSnapshotSourceCheck(COstStore& store)
        : m_store(store), m_layout(PageLayoutFor(store.m_bHeader4K, store.m_bHeaderAnsi))
    {
    }

    // A folder's data block: where the store's block B-tree places it, or
    // among the raw scan's blocks, which are checked later.
    void NoteFolderBlock(uint64_t bid)
    {
        CInt64List visited;
        CBlockRef block;
        if (m_store.FindBbtEntry(m_store.m_ibBbtRoot, bid, block, visited)
            && HoldsBlock(bid, block.ib, block.cb))
            return;
        m_unresolved.insert(bid);
    }

    bool HoldsRawBlock(const CBlockEntry& entry)
    {
        if (!HoldsBlock(static_cast<uint64_t>(entry.bid), entry.ib, entry.cb)) {
            m_mismatch = true;
            return false;
        }
        m_unresolved.erase(static_cast<uint64_t>(entry.bid));
        return true;
    }

    bool Mismatch() const { return m_mismatch || !m_unresolved.empty(); }

private:
    // A block of cb bytes at ib ends in the alignment unit whose trailer
    // repeats its size and its BID.
    bool HoldsBlock(uint64_t bid, int64_t ib, int64_t cb)
    {
        const uint64_t align = m_layout.blockAlign;
        const uint64_t trailerSize = m_layout.trailerSize;
        if (ib < 0 || cb <= 0 || cb > 0xFFFF || static_cast<uint64_t>(ib) % align != 0)
            return false;
        const uint64_t units = (static_cast<uint64_t>(cb) + trailerSize + align - 1) / align;
        const uint64_t at = static_cast<uint64_t>(ib) + units * align - trailerSize;
        uint8_t trailer[32] = {};
        if (!ReadTrailer(at, trailer, trailerSize))
            return false;
        const bool ansi = m_store.m_bHeaderAnsi;
        const uint64_t trailerBid = ansi ? ReadLE32(trailer + 4) : ReadLE64(trailer + 8);
        return ReadLE16(trailer) == static_cast<uint64_t>(cb) && trailerBid == bid;
    }

    bool ReadTrailer(uint64_t at, uint8_t* out, uint64_t size)
    {
        if (at < m_windowStart || at + size > m_windowStart + m_window.size()) {
            m_window.resize(kTrailerWindowBytes);
            m_windowStart = at;
            m_window.resize(m_store.m_file.ReadAt(at, m_window.data(), kTrailerWindowBytes));
            if (m_window.size() < size)
                return false;
        }
        std::memcpy(out, m_window.data() + (at - m_windowStart), size);
        return true;
    }

    COstStore& m_store;
    const BtreePageLayout& m_layout;
    std::unordered_set<uint64_t> m_unresolved;
    bool m_mismatch = false;
    std::vector<uint8_t> m_window;
    uint64_t m_windowStart = 0;
};

void COstStore::EnterRawResultsMode()
{
    // The raw lists' lookups read block trailers from the file; a reloaded
    // snapshot never ran the scan that would have told the scanner which file
    // and layout, and a compressed 4K block would be read at its stored size.
    m_rawScanner.m_pFile = &m_file;
    m_rawScanner.m_bAnsi = m_bAnsi;
    m_rawScanner.m_b4KPages = m_b4KPages;
    m_pRawBlocks = &m_rawScanner;
    m_pRawMessages = &m_rawMessageReader;
    m_bRawResults = true;
}

bool COstStore::ReloadSnapshot(const QString& path)
{
    QString errorText;
    if (!LoadSnapshot(path, errorText)) {
        if (m_pPresentation)
            m_pPresentation->ShowScanWarning(errorText);
        return false;
    }
    EnterRawResultsMode();
    return true;
}

bool COstStore::WriteSnapshotFolders(CSnapshotWriter& writer)
{
    const size_t rows = m_folders.m_names.GetCount();
    bool ok = writer.WriteValue(rows);
    for (size_t i = 0; ok && i < rows; ++i)
        ok = writer.WriteString(m_folders.m_names.GetAt(i)) && writer.WriteString(m_folders.m_classes.GetAt(i))
          && writer.WriteValue(static_cast<uint64_t>(m_folders.m_nids.GetAt(i)))
          && writer.WriteValue(static_cast<uint64_t>(m_folders.m_parentNids.GetAt(i)))
          && writer.WriteValue(m_folders.m_contentCounts.GetAt(i));
    return ok;
}

bool COstStore::ReadSnapshotFolders(CSnapshotReader& reader, bool apply)
{
    uint64_t rows = 0;
    if (!reader.ReadCount(kSnapshotRowFixedSize, rows))
        return false;
    for (uint64_t i = 0; i < rows; ++i) {
        QString name;
        QString containerClass;
        uint64_t nid = 0, parent = 0, count = 0;
        if (!reader.ReadString(name) || !reader.ReadString(containerClass) || !reader.ReadValue(nid)
            || !reader.ReadValue(parent) || !reader.ReadValue(count))
            return false;
        if (!apply)
            continue;
        m_folders.m_names.AddTail(name);
        m_folders.m_classes.AddTail(containerClass);
        m_folders.m_nids.AddTail(static_cast<int64_t>(nid));
        m_folders.m_parentNids.AddTail(static_cast<int64_t>(parent));
        m_folders.m_contentCounts.AddTail(static_cast<uint32_t>(count));
        m_folders.m_treeItems.AddTail(TVI_ROOT);
    }
    return true;
}

bool COstStore::SaveSnapshot(const QString& path, QString& errorText)
{
    for (const QString& stored : {m_strSourcePath, m_strWorkFolder}) {
        if (static_cast<uint64_t>(stored.size()) >= kSnapshotPathUnits) {
            errorText = kSnapshotPathTooLongText.arg(stored);
            return false;
        }
    }
    // Written under a name of its own and renamed into place, so that a
    // failed save never leaves a partial snapshot at path.
    const QString partial = path + QLatin1Char('.') + MakeGuidTempName() + kPartialSuffix;
    CBinaryFile file;
    if (!file.CreateExclusive(partial)) {
        errorText = kSnapshotWriteErrorText.arg(path);
        return false;
    }
    CSnapshotWriter writer(file);
    bool ok = writer.Write(kSnapshotMagic, sizeof kSnapshotMagic) && writer.WritePath(m_strSourcePath)
           && writer.WritePath(m_strWorkFolder) && writer.WriteValue(m_file.Size())
           && writer.WriteValue(static_cast<uint64_t>(static_cast<int64_t>(m_bAnsi)))
           && writer.WriteValue(m_b4KPages ? 1 : 0) && writer.WriteValue(m_bSkipTreeWalk ? 1 : 0)
           && writer.WriteValue(m_folderNids.GetCount());
    for (size_t i = 0; ok && i < m_folderNids.GetCount(); ++i)
        ok = writer.WriteValue(m_folderNids.GetAt(i)) && writer.WriteValue(m_folderBidData.GetAt(i))
          && writer.WriteValue(m_folderBidSub.GetAt(i)) && writer.WriteValue(m_folderParentNids.GetAt(i));
    ok = ok && m_rawScanner.WriteSnapshot(writer) && WriteSnapshotFolders(writer) && writer.Flush();
    file.Close();
    if (!ok || std::rename(partial.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        RemoveFile(partial);
        errorText = kSnapshotWriteErrorText.arg(path);
        return false;
    }
    return true;
}

bool COstStore::LoadSnapshot(const QString& path, QString& errorText)
{
    CBinaryFile file;
    if (!file.OpenRead(path)) {
        errorText = kSnapshotOpenErrorText;
        return false;
    }
    CSnapshotReader header(file, file.GetLength());
    uint8_t magic[4] = {};
    uint64_t sourceSize = 0;
    uint64_t ansi = 0;
    uint64_t pages4K = 0;
    if (!header.Read(magic, sizeof magic) || std::memcmp(magic, kSnapshotMagic, sizeof magic) != 0) {
        errorText = kSnapshotMagicErrorText;
        return false;
    }
    static_assert(kSnapshotAnsiOffset == kSnapshotSourceSizeOffset + 8 && kSnapshot4KOffset == kSnapshotAnsiOffset + 8);
    if (!header.Skip(kSnapshotSourceSizeOffset - sizeof magic) || !header.ReadValue(sourceSize)
        || !header.ReadValue(ansi) || !header.ReadValue(pages4K)
        || !header.Skip(kSnapshotFolderCountOffset - kSnapshot4KOffset - 8)) {
        errorText = kSnapshotDamagedText;
        return false;
    }
    // The flags are read as the header reader reads them, by their low 32 bits.
    const bool sameLayout = (static_cast<uint32_t>(ansi) != 0) == m_bHeaderAnsi
                         && (static_cast<uint32_t>(pages4K) != 0) == m_bHeader4K;
    if (sourceSize != m_file.Size() || !sameLayout) {
        errorText = kSnapshotSourceChangedText.arg(m_strSourcePath);
        return false;
    }
    // The whole file is checked before anything is added, so a damaged
    // snapshot leaves the store as it was. It counts only when every byte of
    // it was read: a count lowered by damage leaves bytes over. Only a sound
    // snapshot is then held against the file.
    enum class Pass { Shape, Source, Apply };
    CSnapshotSourceCheck check(*this);
    for (const Pass pass : {Pass::Shape, Pass::Source, Pass::Apply}) {
        if (!file.Seek(kSnapshotFolderCountOffset)) {
            errorText = kSnapshotDamagedText;
            return false;
        }
        CSnapshotReader reader(file, header.BytesLeft());
        const bool apply = pass == Pass::Apply;
        if (pass == Pass::Source) {
            const auto holdsBlock = [&check](const CBlockEntry& entry) { return check.HoldsRawBlock(entry); };
            if (!ReadSnapshotFolderEntries(reader, false, &check) || !m_rawScanner.ReadSnapshot(reader, false, holdsBlock)
                || check.Mismatch()) {
                errorText = kSnapshotSourceChangedText.arg(m_strSourcePath);
                return false;
            }
            continue;
        }
        if (!ReadSnapshotFolderEntries(reader, apply) || !m_rawScanner.ReadSnapshot(reader, apply)
            || !ReadSnapshotFolders(reader, apply) || reader.BytesLeft() != 0) {
            errorText = kSnapshotDamagedText;
            return false;
        }
    }
    return true;
}

bool COstStore::ReadSnapshotFolderEntries(CSnapshotReader& reader, bool apply, CSnapshotSourceCheck* check)
{
    uint64_t count = 0;
    if (!reader.ReadCount(kSnapshotFolderRecordSize, count))
        return false;
    if (!apply && !check)
        return reader.Skip(count * kSnapshotFolderRecordSize);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v[4];
        for (uint64_t& value : v)
            if (!reader.ReadValue(value))
                return false;
        if (!apply) {
            check->NoteFolderBlock(v[1]);
            continue;
        }
        m_folderNids.AddTail(static_cast<int64_t>(v[0]));
        m_folderBidData.AddTail(static_cast<int64_t>(v[1]));
        m_folderBidSub.AddTail(static_cast<int64_t>(v[2]));
        m_folderParentNids.AddTail(static_cast<int64_t>(v[3]));
    }
    return true;
}
