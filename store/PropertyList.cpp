/*
 * Holds a message's properties as a singly linked list of items, each keeping its value inline, as
 * held bytes, or in a file named by its path. Readers find the first item with a property id and
 * get its bytes or text the same way from any of the three sources, since held and file values are
 * given the same two trailing zero bytes as inline ones. Text is decoded from UTF-16LE, or from
 * 8-bit bytes through a code-page charset with Windows-1252 as the last resort. The list owns its
 * items and the files they name, and frees both in RemoveAll, which the destructor also runs.
 */
#include "store/PropertyList.h"

#include "platform/BinaryFile.h"
#include "platform/CodePageText.h"
#include "platform/LittleEndian.h"
#include "store/StoreText.h"

#include <QFile>
#include <algorithm>

namespace {

// An 8-bit value whose first byte is 0x01 and whose second is one of these counts as carrying the
// subject prefix marker.
const uint8_t kPrefixMarkerSecondBytes[] = {0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x10, 0x14, 0x1A};

bool ReadWholeFile(const QString& path, std::vector<uint8_t>& bytes, uint64_t maxBytes = UINT64_MAX)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    // maxBytes caps the read, and the two extra zero bytes let callers take size() - 2 as the
    // length read.
    const uint64_t size = std::min(file.GetLength(), maxBytes);
    bytes.assign(static_cast<size_t>(size) + 2, 0);
    return file.ReadExact(bytes.data(), size);
}

// A held value as a file value is read: its bytes and two zero bytes.
std::vector<uint8_t> HeldWithTerminator(const QByteArray& held)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(held.size()) + 2, 0);
    std::copy(held.cbegin(), held.cend(), bytes.begin());
    return bytes;
}

// Unicode subjects carry the marker as the single unit U+0001; any other first
// character (U+0101, U+0401...) is text.
bool HasUnicodePrefixMarker(const uint8_t* bytes, uint32_t length)
{
    return length >= 2 && bytes[0] == 0x01 && bytes[1] == 0x00;
}

} // namespace

QString CPropertyList::StringFromBytes(uint16_t propType, const uint8_t* bytes, uint32_t length, bool strip) const
{
    if (propType == kPtypString) {
        // The marker and the unit after it take 4 bytes; a marked value shorter than that, such as
        // the 2 bytes 01 00, decodes as empty text.
        const uint32_t skip = strip && HasUnicodePrefixMarker(bytes, length) ? 4 : 0;
        return skip <= length ? DecodeUtf16Le(bytes + skip, length - skip) : QString();
    }
    // HasSubjectPrefixMarker needs at least 2 bytes, so length - skip cannot wrap.
    const uint32_t skip = strip && CPropertyList::HasSubjectPrefixMarker(bytes, length) ? 2 : 0;
    return DecodeString8(QByteArrayView(bytes + skip, length - skip));
}

uint32_t CPropertyList::GetCodePage() const
{
    // The message's own code page wins only when stored as a 4-byte value; otherwise the parent's
    // is used.
    const CPropertyItem* item = Find(kPropMessageCodePage);
    if (item && item->cb == 4 && item->value.size() >= 4)
        return ReadLE32(item->value.data());
    return m_nParentCodePage;
}

QString CPropertyList::DecodeString8(QByteArrayView bytes, uint32_t codePage, QByteArrayView fallbackCharset)
{
    // 8-bit text ends at its first zero byte; anything after it is ignored.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const QByteArray charset = CharsetFromCodePage(codePage);
    // The common case keeps its own table: the five bytes Windows leaves
    // unassigned stay as C1 controls instead of becoming replacements.
    if (charset == "windows-1252" || (charset.isEmpty() && fallbackCharset.isEmpty()))
        return DecodeWindows1252(data, static_cast<size_t>(bytes.size()));
    QString text;
    if (!charset.isEmpty() && DecodeCharset(bytes, charset, text))
        return text;
    // A header block's charset is a guess about the body (many say us-ascii
    // over 8-bit text); it counts only when the bytes are valid in it.
    bool clean = false;
    if (!fallbackCharset.isEmpty() && DecodeCharset(bytes, fallbackCharset, text, &clean) && clean)
        return text;
    return DecodeWindows1252(data, static_cast<size_t>(bytes.size()));
}

CPropertyList::~CPropertyList()
{
    RemoveAll();
}

void CPropertyList::Append(CPropertyItem* item)
{
    // Appending at the tail keeps the list in insertion order, so Find returns the earliest item
    // of a repeated id.
    if (tail)
        tail->next = item;
    else
        head = item;
    tail = item;
}

CPropertyItem* CPropertyList::AppendNew(uint16_t propId, uint16_t propType)
{
    auto* item = new CPropertyItem;
    item->PropID = propId;
    item->PropType = propType;
    Append(item);
    return item;
}

void CPropertyList::Add(uint16_t propId, uint16_t propType, const QString& path)
{
    AppendNew(propId, propType)->path = path;
}

void CPropertyList::AddValue(uint16_t propId, uint16_t propType, const uint8_t* bytes, uint32_t cb)
{
    CPropertyItem* item = AppendNew(propId, propType);
    item->cb = cb;
    // Inline values keep the same two trailing zero bytes that held and file values get.
    item->value.assign(static_cast<size_t>(cb) + 2, 0);
    std::copy(bytes, bytes + cb, item->value.begin());
}

void CPropertyList::AddHeld(uint16_t propId, uint16_t propType, const QByteArray& bytes)
{
    AppendNew(propId, propType)->held = bytes;
}

const CPropertyItem* CPropertyList::Find(uint16_t propId) const
{
    for (const CPropertyItem* item = head; item; item = item->next)
        if (item->PropID == propId)
            return item;
    return nullptr;
}

QString CPropertyList::GetString(uint16_t propId, bool strip, uint64_t maxBytes) const
{
    const CPropertyItem* item = Find(propId);
    if (!item || (item->PropType != kPtypString && item->PropType != kPtypString8))
        return {};
    // A nonzero cb means an inline value; otherwise held bytes are tried, then the file, and an
    // item with none of them gives empty text.
    if (item->cb != 0)
        return StringFromBytes(item->PropType, item->value.data(),
                               static_cast<uint32_t>(std::min<uint64_t>(item->cb, maxBytes)), strip);
    std::vector<uint8_t> bytes;
    if (!item->held.isEmpty())
        bytes = HeldWithTerminator(item->held.first(static_cast<qsizetype>(
            std::min<uint64_t>(static_cast<uint64_t>(item->held.size()), maxBytes))));
    else if (item->path.isEmpty() || !ReadWholeFile(item->path, bytes, maxBytes))
        return {};
    return StringFromBytes(item->PropType, bytes.data(), static_cast<uint32_t>(bytes.size() - 2), strip);
}

std::vector<uint8_t> CPropertyList::GetValue(uint16_t propId, uint32_t& size) const
{
    size = 0;
    const CPropertyItem* item = Find(propId);
    if (!item)
        return {};
    if (!item->held.isEmpty()) {
        size = static_cast<uint32_t>(item->held.size());
        return HeldWithTerminator(item->held);
    }
    if (item->path.isEmpty()) {
        size = item->cb;
        // An item with no stored bytes still returns a two-zero buffer, so callers can always read
        // a terminator.
        return item->value.empty() ? std::vector<uint8_t>(2, 0) : item->value;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(item->path, bytes))
        return {};
    size = static_cast<uint32_t>(bytes.size() - 2);
    return bytes;
}

bool CPropertyList::HasSubjectPrefixMarker(const uint8_t* bytes, uint32_t length)
{
    if (length < 2 || bytes[0] != 0x01)
        return false;
    for (uint8_t second : kPrefixMarkerSecondBytes)
        if (bytes[1] == second)
            return true;
    return false;
}

void CPropertyList::RemoveAll()
{
    CPropertyItem* item = head;
    while (item) {
        CPropertyItem* next = item->next;
        // The file is deleted along with its item, so a file value does not outlive its list.
        if (!item->path.isEmpty())
            QFile::remove(item->path);
        delete item;
        item = next;
    }
    // Resetting both ends lets the list be refilled, and makes the destructor's own RemoveAll free
    // nothing twice.
    head = tail = nullptr;
}
