/*
 * Opens a source store file and reads its header to choose the ANSI or Unicode layout, the page
 * size, the crypt method, the two B-tree roots and the end of file the header declares.
 * OpenForComposing gives a second store the same file and the same reading state without parsing
 * the header again. Cancel polling checks a stopped save run before it asks the user's callback.
 * The destructor closes the file and the engine link before it deletes the work folder.
 */
#include "store/OstStore.h"

#include "platform/FileTime.h"
#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"

#include <vector>

namespace {

// The header is read as one fixed 64 KB block, which covers the largest field offset of either
// layout.
constexpr uint32_t kHeaderReadSize = 0x10000;
constexpr uint32_t kOffsetWVer = 10;

// Byte offsets within the header of the crypt method, the NBT root, the BBT root and the file's
// end; wideRoots reads each of the last three as 64 bits instead of 32.
struct HeaderLayout
{
    uint32_t cryptOffset;
    uint32_t nbtRootOffset;
    uint32_t bbtRootOffset;
    uint32_t fileEofOffset;
    bool wideRoots;
};

constexpr HeaderLayout kAnsiHeader{461, 188, 196, 168, false};
constexpr HeaderLayout kUnicodeHeader{513, 224, 240, 184, true};

} // namespace

COstStore::COstStore(const QString& workFolder)
    : m_strWorkFolder(workFolder)
{
}

COstStore::~COstStore()
{
    m_file.Close();
    // The engine may still read its input from the work folder.
    m_engineLink.Close();
    DeleteFolderTree(m_strWorkFolder);
}

void COstStore::SetCancelCallback(ScanCancelCallback callback, void* data)
{
    m_pfnCancel = callback;
    m_pCancelData = data;
    m_engineLink.SetPumpCallback(callback, data);
}

bool COstStore::PollCancel() const
{
    // A stopped save run ends the store's loops while it saves (no item grid);
    // browsing the store afterwards is not affected.
    if (m_bSaveStopped && !m_pItemGrid)
        return true;
    // Only the callback's low byte counts, so a result of 0x100 reads as not cancelled.
    return m_pfnCancel && (m_pfnCancel(m_pCancelData) & 0xFF) != 0;
}

bool COstStore::Open(const QString& path)
{
    m_strSourcePath = path;
    m_file.Close();
    if (!m_file.Open(path)) {
        SetLastErrorText(kOpenErrorText);
        return false;
    }
    // A file shorter than the header leaves the missing fields zero: the ANSI
    // layout with zero roots, under which every later reader finds nothing.
    std::vector<uint8_t> header(kHeaderReadSize, 0);
    m_file.ReadAt(0, header.data(), kHeaderReadSize);
    const uint16_t wVer = ReadLE16(header.data() + kOffsetWVer);
    // A version of 21, 23 or 35 and above selects the Unicode layout, and 35 and above also
    // selects 4096-byte pages; 14, for example, gives ANSI with 512-byte pages.
    const bool unicode = wVer == 21 || wVer == 23 || wVer >= 35;
    m_b4KPages = wVer >= 35;
    SetAnsi(unicode ? 0 : 1);
    m_bHeaderAnsi = !unicode;
    m_bHeader4K = m_b4KPages;
    const HeaderLayout& layout = unicode ? kUnicodeHeader : kAnsiHeader;
    // The crypt method is a single byte at the layout's offset.
    SetCryptMethod(header[layout.cryptOffset]);
    const uint8_t* h = header.data();
    m_ibNbtRoot = static_cast<int64_t>(layout.wideRoots ? ReadLE64(h + layout.nbtRootOffset)
                                                        : ReadLE32(h + layout.nbtRootOffset));
    m_ibBbtRoot = static_cast<int64_t>(layout.wideRoots ? ReadLE64(h + layout.bbtRootOffset)
                                                        : ReadLE32(h + layout.bbtRootOffset));
    m_nHeaderFileEof = layout.wideRoots ? ReadLE64(h + layout.fileEofOffset) : ReadLE32(h + layout.fileEofOffset);
    return true;
}

bool COstStore::OpenForComposing(const COstStore& source)
{
    m_strSourcePath = source.m_strSourcePath;
    // When the file cannot be opened again, no state is copied from source.
    if (!m_file.OpenSameAs(source.m_file))
        return false;
    m_bAnsi = source.m_bAnsi;
    m_bHeaderAnsi = source.m_bHeaderAnsi;
    m_bHeader4K = source.m_bHeader4K;
    m_b4KPages = source.m_b4KPages;
    m_cEnt4K = source.m_cEnt4K;
    m_cEntMax4K = source.m_cEntMax4K;
    m_cbEnt4K = source.m_cbEnt4K;
    m_cLevel4K = source.m_cLevel4K;
    m_cryptMethod = source.m_cryptMethod;
    m_nHeaderFileEof = source.m_nHeaderFileEof;
    m_ibBbtRoot = source.m_ibBbtRoot;
    m_ibNbtRoot = source.m_ibNbtRoot;
    m_namedProps = source.m_namedProps;
    m_bRecoveryMode = source.m_bRecoveryMode;
    m_bFromSnapshot = source.m_bFromSnapshot;
    m_bRawResults = source.m_bRawResults;
    // The raw-block finder and the renderer are shared by pointer with source, not owned here.
    m_pRawBlocks = source.m_pRawBlocks;
    m_pRenderer = source.m_pRenderer;
    m_saveOptions = source.m_saveOptions;
    m_nConvertCode = source.m_nConvertCode;
    m_nSaveType = source.m_nSaveType;
    return true;
}

QString COstStore::ShortFileText() const
{
    const uint64_t size = m_file.Size();
    // Empty text for a closed file or one at least as long as the header says; a header end of
    // 1000 with 800 bytes on disk gives the warning.
    if (!m_file.IsOpen() || m_nHeaderFileEof <= size)
        return {};
    return QStringLiteral("%1 is shorter than its header says (%2 of %3 bytes): it may be an incomplete copy, "
                          "and items may be missing.")
        .arg(m_strSourcePath)
        .arg(size)
        .arg(m_nHeaderFileEof);
}

uint32_t COstStore::PageSize() const
{
    return m_b4KPages ? 4096 : 512;
}

QString COstStore::NewTempDataPath() const
{
    const QString folder = GetTempWorkFolder(m_strWorkFolder);
    // An unusable temp folder gives an empty path, which the caller must check.
    if (folder.isEmpty())
        return {};
    return folder + MakeGuidTempName() + QStringLiteral(".Bin");
}

COleDateTime COstStore::FileTimeToDate(uint32_t low, uint32_t high)
{
    // The two 32-bit halves become one UTC FILETIME before the conversion to local time.
    return LocalDateFromUtcFileTime(MakeFileTime(low, high));
}
