#include "store/PropertyList.h"

#include "platform/BinaryFile.h"
#include "store/StoreText.h"

#include <QFile>

namespace {

const uint8_t kPrefixMarkerSecondBytes[] = {0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x10, 0x14, 0x1A};

bool ReadWholeFile(const QString& path, std::vector<uint8_t>& bytes)
{
    CBinaryFile file;
    if (!file.OpenRead(path))
        return false;
    const uint64_t size = file.GetLength();
    bytes.assign(static_cast<size_t>(size) + 2, 0);
    return file.ReadExact(bytes.data(), size);
}

// Unicode subjects carry the marker as the single unit U+0001; any other first
// character (U+0101, U+0401...) is text.
bool HasUnicodePrefixMarker(const uint8_t* bytes, uint32_t length)
{
    return length >= 2 && bytes[0] == 0x01 && bytes[1] == 0x00;
}

QString StringFromBytes(uint16_t propType, const uint8_t* bytes, uint32_t length, bool strip)
{
    if (propType == kPtypString) {
        const uint32_t skip = strip && HasUnicodePrefixMarker(bytes, length) ? 4 : 0;
        return skip <= length ? DecodeUtf16Le(bytes + skip, length - skip) : QString();
    }
    const uint32_t skip = strip && CPropertyList::HasSubjectPrefixMarker(bytes, length) ? 2 : 0;
    return DecodeWindows1252(bytes + skip, length - skip);
}

} // namespace

CPropertyList::~CPropertyList()
{
    RemoveAll();
}

void CPropertyList::Append(CPropertyItem* item)
{
    if (tail)
        tail->next = item;
    else
        head = item;
    tail = item;
}

void CPropertyList::Add(uint16_t propId, uint16_t propType, const QString& path)
{
    auto* item = new CPropertyItem;
    item->PropID = propId;
    item->PropType = propType;
    item->path = path;
    Append(item);
}

void CPropertyList::AddValue(uint16_t propId, uint16_t propType, const uint8_t* bytes, uint32_t cb)
{
    auto* item = new CPropertyItem;
    item->PropID = propId;
    item->PropType = propType;
    item->cb = cb;
    item->value.assign(static_cast<size_t>(cb) + 2, 0);
    std::copy(bytes, bytes + cb, item->value.begin());
    Append(item);
}

const CPropertyItem* CPropertyList::Find(uint16_t propId) const
{
    for (const CPropertyItem* item = head; item; item = item->next)
        if (item->PropID == propId)
            return item;
    return nullptr;
}

QString CPropertyList::GetString(uint16_t propId, bool strip) const
{
    const CPropertyItem* item = Find(propId);
    if (!item || (item->PropType != kPtypString && item->PropType != kPtypString8))
        return {};
    if (item->cb != 0)
        return StringFromBytes(item->PropType, item->value.data(), item->cb, strip);
    std::vector<uint8_t> bytes;
    if (item->path.isEmpty() || !ReadWholeFile(item->path, bytes))
        return {};
    return StringFromBytes(item->PropType, bytes.data(), static_cast<uint32_t>(bytes.size() - 2), strip);
}

std::vector<uint8_t> CPropertyList::GetValue(uint16_t propId, uint32_t& size) const
{
    size = 0;
    const CPropertyItem* item = Find(propId);
    if (!item)
        return {};
    if (item->path.isEmpty()) {
        size = item->cb;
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
        if (!item->path.isEmpty())
            QFile::remove(item->path);
        delete item;
        item = next;
    }
    head = tail = nullptr;
}
