/*
 * Classifies a message class by searching its upper-cased text for each fragment of an ordered
 * table, falling back to mail. It also turns an item kind into the item descriptor's type text.
 */
#include "store/ItemKind.h"

#include "platform/StringHelpers.h"

namespace {

struct ClassKind
{
    const char* text;
    int kind;
};

constexpr ClassKind kClassKinds[] = {
    {"IPM.CONTACT", kItemKindContact},  {"IPM.TASK", kItemKindTask},
    {"IPM.NOTE", kItemKindMail},        {"IPM.POST", kItemKindMail},
    {"IPM.APPO", kItemKindAppointment}, {"IPM.SCHEDULE", kItemKindAppointment},
    {"MEETING", kItemKindAppointment},  {"IPM.ACTIVITY", kItemKindJournal},
    {"IPM.STICK", kItemKindNote},       {"IPM.DIST", kItemKindDistList},
};

} // namespace

int ItemKindFromMessageClass(const QString& messageClass)
{
    const QString upper = UpperAscii(messageClass);
    // The match is on a contained fragment, not a prefix. IPM.TaskRequest upper-cases to
    // IPM.TASKREQUEST, which contains IPM.TASK, so it is a task.
    for (const ClassKind& entry : kClassKinds)
        if (upper.contains(QLatin1String(entry.text)))
            return entry.kind;
    return kItemKindMail;
}

QString ItemTypeOfKind(int kind)
{
    switch (kind) {
    case kItemKindJournal:
        return QStringLiteral("JOURNAL");
    case kItemKindTask:
        return QStringLiteral("TASK");
    case kItemKindAppointment:
        return QStringLiteral("CALENDER");
    case kItemKindContact:
    case kItemKindDistList:
        return QStringLiteral("CONTACT");
    // Mail, sticky notes and any unknown code all end here.
    default:
        return QStringLiteral("EMAIL");
    }
}

