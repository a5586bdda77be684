/*
 * Writes the labelled lines of a task or journal item from two fixed tables of label, id and date
 * flag. Each field's id becomes a property id, directly for a tag or through the store's
 * named-property map for a LID. Its value is read as time text or as a string, and the store's
 * AppendItemLine adds it in table order. The same tables give the labels under which times are
 * written.
 */
#include "properties/TypedItemText.h"

#include "store/OstStore.h"

namespace {

constexpr uint32_t kLidTaskStartDate = 0x8104;

struct ItemField
{
    const char* label;
    // A LID from 0x8000 on, read through the map; below it a tag, read as
    // it is (the map lists no LID that low).
    uint32_t id;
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

constexpr ItemField kJournalFields[] = {
    {"START TIME", 0x8706, true},
    {"END TIME", 0x8708, true},
    {"TYPE DESCRIPTION", 0x8712, false},
    {"COMPANY", 0x3A16, false},
    {"CATAGORIES", 0x2328, false},
    {"Contact Name", 0x3303, false},
};

QString ValueAt(const COstStore& store, const CPropertyList& props, uint16_t propId, bool date)
{
    // kNoNamedPropId gives empty text without any lookup in the list.
    if (propId == kNoNamedPropId)
        return {};
    return date ? props.GetTimeText(propId, store.m_pItemGrid == nullptr) : props.GetString(propId, false);
}

QString FieldValue(const COstStore& store, const CPropertyList& props, const ItemField& field)
{
    // 0x3A16 lies below kFirstNamedPropId and is used as the property id directly; 0x8105 goes
    // through the map to whatever id this store gave that LID.
    const uint16_t propId = field.id < kFirstNamedPropId ? static_cast<uint16_t>(field.id)
                                                        : store.m_namedProps.PropIdFromLid(field.id);
    QString value = ValueAt(store, props, propId, field.date);
    // Some stores keep the start date under the plain id while the map
    // gives the LID another, empty one.
    if (value.isEmpty() && field.id == kLidTaskStartDate && propId != kNoNamedPropId)
        value = ValueAt(store, props, kLidTaskStartDate, field.date);
    return value;
}

template <size_t N>
QString FormatFields(const COstStore& store, const CPropertyList& props, const ItemField (&fields)[N])
{
    QString text;
    for (const ItemField& field : fields)
        text = store.AppendItemLine(text, FieldValue(store, props, field), QLatin1String(field.label));
    return text;
}

template <size_t N>
void AddTimeLabels(const ItemField (&fields)[N], QStringList& labels)
{
    for (const ItemField& field : fields)
        if (field.date)
            labels.append(QLatin1String(field.label));
}

} // namespace

QString FormatTaskText(const COstStore& store, const CPropertyList& props)
{
    return FormatFields(store, props, kTaskFields);
}

QString FormatJournalText(const COstStore& store, const CPropertyList& props)
{
    return FormatFields(store, props, kJournalFields);
}

QStringList TaskJournalTimeLabels()
{
    QStringList labels;
    // Task labels come first, then journal ones; no label appears in both tables.
    AddTimeLabels(kTaskFields, labels);
    AddTimeLabels(kJournalFields, labels);
    return labels;
}
