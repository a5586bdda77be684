#include "store/OstStore.h"

#include "platform/FileTime.h"
#include "platform/LittleEndian.h"
#include "platform/WorkFolders.h"

#include <vector>

namespace {

constexpr uint32_t kHeaderReadSize = 0x10000;
constexpr uint32_t kOffsetWVer = 10;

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
    const bool unicode = wVer == 21 || wVer == 23 || wVer >= 35;
    m_b4KPages = wVer >= 35;
    SetAnsi(unicode ? 0 : 1);
    m_bHeaderAnsi = !unicode;
    m_bHeader4K = m_b4KPages;
    const HeaderLayout& layout = unicode ? kUnicodeHeader : kAnsiHeader;
    SetCryptMethod(header[layout.cryptOffset]);
    const uint8_t* h = header.data();
    m_ibNbtRoot = static_cast<int64_t>(layout.wideRoots ? ReadLE64(h + layout.nbtRootOffset)
                                                        : ReadLE32(h + layout.nbtRootOffset));
    m_ibBbtRoot = static_cast<int64_t>(layout.wideRoots ? ReadLE64(h + layout.bbtRootOffset)
                                                        : ReadLE32(h + layout.bbtRootOffset));
    m_nHeaderFileEof = layout.wideRoots ? ReadLE64(h + layout.fileEofOffset) : ReadLE32(h + layout.fileEofOffset);
    return true;
}

QString COstStore::ShortFileText() const
{
    const uint64_t size = m_file.Size();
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
    if (folder.isEmpty())
        return {};
    return folder + MakeGuidTempName() + QStringLiteral(".Bin");
}

COleDateTime COstStore::FileTimeToDate(uint32_t low, uint32_t high)
{
    return LocalDateFromUtcFileTime(MakeFileTime(low, high));
}
