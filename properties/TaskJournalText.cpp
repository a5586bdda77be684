#include "properties/TypedItemText.h"

#include "store/OstStore.h"

namespace {

constexpr uint32_t kLidTaskStartDate = 0x8104;

struct ItemField
{
    const char* label;
    uint32_t lid;
    bool date;
};

constexpr ItemField kTaskFields[] = {
    {"START DATE", kLidTaskStartDate, true},
    {"DUE DATE", 0x8105, true},
    {"COMPLETED DATE", 0x810F, true},
    {"LAST UPDATED", 0x8115, true},
    {"TASK OWNER", 0x811F, false},
    {"TASK ASSIGNER", 0x8121, false},
    {"TASK LAST USER", 0x8122, false},
    {"TASK LAST DELEGATE", 0x8125, false},
    {"TASK ROLE", 0x8127, false},
};

// The last three are tags put through the map as if they were LIDs; no map
// entry has such a LID, so the tag itself is read.
constexpr ItemField kJournalFields[] = {
    {"START TIME", 0x8706, true},
    {"END TIME", 0x8708, true},
    {"TYPE DESCRIPTION", 0x8712, false},
    {"COMPANY", 0x3A16, false},
    {"CATAGORIES", 0x2328, false},
    {"Contact Name", 0x3303, false},
};

QString FieldValue(const COstStore& store, const CPropertyList& props, uint16_t propId, bool date)
{
    return date ? props.GetTimeText(propId, store.m_pItemGrid == nullptr) : props.GetString(propId, false);
}

} // namespace

QString FormatTaskText(const COstStore& store, const CPropertyList& props)
{
    QString text;
    for (const ItemField& field : kTaskFields) {
        QString value = FieldValue(store, props, store.m_namedProps.PropIdFromLid(field.lid), field.date);
        // Some stores keep the start date under the plain id while the map
        // gives the LID another, empty one.
        if (value.isEmpty() && field.lid == kLidTaskStartDate)
            value = FieldValue(store, props, kLidTaskStartDate, field.date);
        text = store.AppendItemLine(text, value, QLatin1String(field.label));
    }
    return text;
}

QString FormatJournalText(const COstStore& store, const CPropertyList& props)
{
    QString text;
    for (const ItemField& field : kJournalFields)
        text = store.AppendItemLine(text,
                                    FieldValue(store, props, store.m_namedProps.PropIdFromLid(field.lid), field.date),
                                    QLatin1String(field.label));
    return text;
}
