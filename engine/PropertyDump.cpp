/*
 * Reads the property dump record by record into a list, checking before each read that the
 * record's fixed fields, name and value all lie within the bytes, and failing the whole parse on
 * the first record that does not. A named record keeps its name as the property set's GUID text;
 * an unnamed record whose id is in the named range is skipped.
 */
#include "engine/PropertyDump.h"

#include "platform/LittleEndian.h"

namespace {

// Ids from this value up are named-property ids.
constexpr uint16_t kFirstNamedId = 0x8000;
const QByteArray kUnnamed = QByteArrayLiteral("FAKE");

} // namespace

bool ParsePropertyDump(const QByteArray& bytes, QList<CDumpProperty>& properties, QString& reason)
{
    properties.clear();
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size()));
    uint64_t pos = 0;
    while (pos < data.size()) {
        if (!FitsIn(data.size(), pos, 6)) {
            reason = QStringLiteral("The property dump is cut short");
            return false;
        }
        CDumpProperty property;
        property.id = ReadLE16(data, pos);
        property.type = ReadLE16(data, pos + 2);
        const uint16_t nameLength = ReadLE16(data, pos + 4);
        // The name and the u32 size after it must both fit: with n = 38 at pos 0, bytes 6 to 47
        // must exist.
        if (!FitsIn(data.size(), pos + 6, uint64_t(nameLength) + 4)) {
            reason = QStringLiteral("The property dump is cut short");
            return false;
        }
        const QByteArray name = bytes.mid(static_cast<qsizetype>(pos + 6), nameLength);
        const uint32_t size = ReadLE32(data, pos + 6 + nameLength);
        // The value starts after 6 header bytes, the name and the 4 size bytes: with n = 4 at pos
        // 0, it starts at 14.
        const uint64_t valueStart = pos + 10 + nameLength;
        if (!FitsIn(data.size(), valueStart, size)) {
            reason = QStringLiteral("The property dump is sized past its end");
            return false;
        }
        property.value = bytes.mid(static_cast<qsizetype>(valueStart), static_cast<qsizetype>(size));
        // Advanced before the skip below, so continue moves past a dropped record instead of
        // reading it again.
        pos = valueStart + size;
        property.named = name != kUnnamed;
        if (property.named)
            property.guid = QString::fromLatin1(name);
        else if (property.id >= kFirstNamedId)
            continue;
        properties.append(property);
    }
    reason.clear();
    return true;
}
