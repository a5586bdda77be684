// The number and date readers of CPropertyList that the item list uses.
#include "store/PropertyList.h"

#include "platform/FileTime.h"
#include "platform/LittleEndian.h"

namespace {

constexpr int kLastYearWithoutDate = 1900;
const char* const kTimeTextFormat = "%a %m/%d/%Y %H:%M %p";

} // namespace

uint32_t CPropertyList::GetLong(uint32_t propId) const
{
    const CPropertyItem* item = Find(static_cast<uint16_t>(propId & 0xFFFF));
    if (!item || item->cb != 4 || item->value.size() < 4)
        return 0;
    return ReadLE32(item->value.data());
}

QString CPropertyList::GetTimeText(uint16_t propId, bool raw) const
{
    const CPropertyItem* item = Find(propId);
    if (!item || item->cb != 8 || item->value.size() < 8)
        return {};
    const uint64_t fileTime = ReadLE64(item->value.data());
    LocalTimeFields local;
    if (!FileTimeToLocalTime(fileTime, local) || local.year <= kLastYearWithoutDate)
        return {};
    if (raw)
        return QString::number(static_cast<qlonglong>(fileTime));
    return FormatTimeFields(local, kTimeTextFormat);
}
