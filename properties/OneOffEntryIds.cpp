/*
 * Collects the display name, address type and address of each one-off entry in a multi-valued
 * binary property. ParseOneOffEntryIds reads a little-endian entry count, then that many four-byte
 * offsets, and keeps only those that grow and lie inside the value. Each kept offset runs to the
 * next one, or to the value's end, as one entry. After a 24-byte header, each entry holds three
 * NUL-terminated UTF-16LE strings. GetOneOffEntryIds looks the property up and checks its type
 * first.
 */
#include "properties/OneOffEntryIds.h"

#include "platform/LittleEndian.h"
#include "store/PropertyList.h"

#include <vector>

namespace {

constexpr uint16_t kPtypMultipleBinary = 0x1102;
constexpr uint32_t kEntryHeaderSize = 24;

// The UTF-16 string at offset of the entry [start, end), ending at its NUL
// or at the entry's end.
QString EntryString(const uint8_t* value, uint64_t start, uint64_t end, uint64_t offset, bool& inside)
{
    // inside tells whether the string starts before the entry's end; a unit is read only when both
    // of its bytes lie in the entry.
    inside = start + offset < end;
    QString text;
    for (uint64_t pos = start + offset; inside && pos + 1 < end; pos += 2) {
        const char16_t unit = static_cast<char16_t>(value[pos] | (value[pos + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

bool ParseOneOffEntryIds(const CPropertyItem* item, QStringList& names, QStringList& types, QStringList& addresses)
{
    if (!item)
        return false;
    const uint64_t size = std::min<uint64_t>(item->cb, item->value.size());
    if (size < 8)
        return false;
    const uint8_t* value = item->value.data();
    const uint32_t count = ReadLE32(value);
    if (count >= size)
        return false;
    std::vector<uint64_t> offsets;
    uint64_t last = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = 4 + 4 * i;
        if (at + 4 > size)
            break;
        const uint64_t offset = ReadLE32(value + at);
        // Offsets must grow strictly, so entries never overlap or repeat.
        if (offset + 8 + 4 * i < size && offset > last) {
            offsets.push_back(offset);
            last = offset;
        }
    }
    bool found = false;
    for (size_t k = 0; k < offsets.size(); ++k) {
        const uint64_t start = offsets[k];
        // The last entry runs to the end of the value.
        const uint64_t end = k + 1 < offsets.size() ? offsets[k + 1] : size;
        if (end <= start || end - start <= kEntryHeaderSize)
            continue;
        bool inside = false;
        const QString name = EntryString(value, start, end, kEntryHeaderSize, inside);
        if (name.isEmpty())
            continue;
        // The type follows the name and its two-byte NUL. For a name "Ann" (3 units), the name
        // fills 24..29, its NUL fills 30..31, and the type starts at 26 + 6 = 32.
        const QString type = EntryString(value, start, end, 26 + 2 * uint64_t(name.size()), inside);
        if (!inside || type.isEmpty())
            continue;
        // The address likewise follows the type and its NUL: 24 + 2·name + 2 + 2·type + 2.
        const QString address = EntryString(value, start, end, 28 + 2 * uint64_t(name.size() + type.size()), inside);
        if (!inside || address.isEmpty())
            continue;
        // A repeated address adds nothing but still counts as found.
        if (!addresses.contains(address)) {
            names.append(name);
            types.append(type);
            addresses.append(address);
        }
        found = true;
    }
    return found;
}

bool GetOneOffEntryIds(const CPropertyList& props, uint16_t propId, QStringList& names, QStringList& types,
                       QStringList& addresses)
{
    const CPropertyItem* item = props.Find(propId);
    if (!item || item->PropType != kPtypMultipleBinary || item->cb == 0)
        return false;
    return ParseOneOffEntryIds(item, names, types, addresses);
}
