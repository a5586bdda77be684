#include "properties/TypedItemText.h"

#include "properties/PropertyValueText.h"
#include "store/OstStore.h"

namespace {

constexpr uint32_t kLidStart = 0x820D;
constexpr uint32_t kLidBusyStatus = 0x8205;
constexpr uint32_t kLidColor = 0x8214;

struct AppointmentField
{
    const char* label;
    uint32_t lid;
    bool time;
};

// Written in both modes.
constexpr AppointmentField kTextFields[] = {
    {"START TIME", kLidStart, true},
    {"END TIME", 0x820E, true},
    {"Location", 0x8208, false},
    {"Meeting Url", 0x8209, false},
    {"Time Zone", 0x8234, false},
    {"All Attendees", 0x8238, false},
    {"To Attendees", 0x823B, false},
    {"CC Attendees", 0x823C, false},
    {"Net Meeting Server", 0x8242, false},
    {"Net Meeting Organizer Alias", 0x8243, false},
    {"Net Meeting Document Path Name", 0x8247, false},
    {"Net Show URL", 0x8248, false},
    // The item's own data, shown as it is; never logged.
    {"Conference Server Password", 0x8249, false},
    {"Appointment Reply Name", 0x8230, false},
    {"Recurrence Pattern", 0x8232, false},
};

struct FlagField
{
    const char* label;
    uint32_t lid;
};

// Saving mode only, and only when set.
constexpr FlagField kFlagFields[] = {
    {"Send As ICAL Boolean", 0x8200},
    {"Exceptional Body", 0x8206},
    {"Forward Instance", 0x820A},
    {"Exceptional Attendees", 0x822B},
    {"Auto Fill Location", 0x823A},
    {"Is an online meeting", 0x8240},
    {"Net meeting auto start", 0x8244},
    {"Conference server allow", 0x8246},
    {"Appointment counter proposal", 0x8257},
    {"Appointment Not Allow Propose", 0x825A},
};

const char* const kBusyTexts[] = {"Free", "Tentative", "Busy", "Out Of Office"};
const char* const kColorTexts[] = {"None",        "Importent",    "Business",  "Personal",
                                   "Vacation",    "Must Attend",  "Travel Request", "Need Prep",
                                   "Birthday",    "Anniversary",  "Phone Call"};

uint8_t FlagValue(const CPropertyList& props, uint16_t propId)
{
    if (propId == kNoNamedPropId)
        return 0;
    // The store hands a boolean over in its 4-byte record, the value in the
    // first byte; read only at one byte, no flag of a real store would ever
    // show. Any other 4-byte value still counts as unset.
    const CPropertyItem* item = props.Find(propId);
    const bool sized = item && (item->cb == 1 || (item->cb == 4 && item->PropType == 0x000B));
    return sized && item->value.size() >= item->cb && item->value[0] != 0 ? 1 : 0;
}

template <size_t N>
QString WordLine(const char* label, int32_t value, const char* const (&words)[N])
{
    if (value < 0 || static_cast<size_t>(value) >= N)
        return {};
    return QLatin1String(label) + QStringLiteral(": ") + QLatin1String(words[value]) + QStringLiteral("\r\n");
}

// A LID the map does not list names no property of the item: its reads give
// what an absent property gives.
int32_t NamedLong(const CPropertyList& props, const CNamedPropMap& map, uint32_t lid)
{
    const uint16_t id = map.PropIdFromLid(lid);
    return id == kNoNamedPropId ? 0 : static_cast<int32_t>(props.GetLong(id));
}

} // namespace

QString FormatAppointmentText(COstStore& store, const CPropertyList& props)
{
    const CNamedPropMap& map = store.m_namedProps;
    const bool saving = store.m_pItemGrid == nullptr;
    const uint16_t startId = map.PropIdFromLid(kLidStart);
    store.m_apptStartTime = startId == kNoNamedPropId ? 0 : GetInt64(props, startId);

    QString text;
    for (const AppointmentField& field : kTextFields) {
        const uint16_t id = map.PropIdFromLid(field.lid);
        QString value;
        if (id != kNoNamedPropId)
            value = field.time ? props.GetTimeText(id, saving) : props.GetString(id, false);
        text = store.AppendItemLine(text, value, QLatin1String(field.label));
    }
    if (!saving)
        return text;
    const int32_t busy = NamedLong(props, map, kLidBusyStatus);
    const int32_t color = NamedLong(props, map, kLidColor);
    text = store.AppendItemNumber(text, busy, QStringLiteral("Show As"));
    text = store.AppendItemNumber(text, color, QStringLiteral("LABEL"));
    for (const FlagField& field : kFlagFields)
        text = store.AppendItemByte(text, FlagValue(props, map.PropIdFromLid(field.lid)), QLatin1String(field.label));
    return text + WordLine("Show As", busy, kBusyTexts) + WordLine("LABEL", color, kColorTexts);
}

QStringList AppointmentTimeLabels()
{
    QStringList labels;
    for (const AppointmentField& field : kTextFields)
        if (field.time)
            labels.append(QLatin1String(field.label));
    return labels;
}
