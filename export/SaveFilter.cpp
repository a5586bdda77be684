/*
 * Each SaveFilter tests one field against its tab's mode: mode 1 keeps what matches, mode 2 keeps
 * what does not, and any other mode passes everything. CheckItemDescriptor requires an item to
 * pass the From, To, Subject, item-type and date tabs together; the folder-name tab is not
 * consulted here.
 */
#include "export/SaveFilter.h"

bool SaveFilter::MatchText(const QString& text) const
{
    if (m_nMode != 1 && m_nMode != 2)
        return true;
    const QString lower = text.toLower();
    bool found = false;
    // With no values, nothing is found: mode 1 rejects every text and mode 2 accepts every text.
    for (const QString& value : m_lstValues)
        if (lower.contains(value.toLower())) {
            found = true;
            break;
        }
    return m_nMode == 1 ? found : !found;
}

bool SaveFilter::MatchItemType(const QString& messageClass) const
{
    if (m_nMode != 1 && m_nMode != 2)
        return true;
    // The listed names must match the mapped type exactly, case included; e.g. "IPM.Note.SMIME"
    // maps to "Email".
    const bool listed = m_lstValues.contains(ItemTypeFromMessageClass(messageClass), Qt::CaseSensitive);
    return m_nMode == 1 ? listed : !listed;
}

bool SaveFilter::MatchDate(const COleDateTime& date) const
{
    if (m_nMode != 1 && m_nMode != 2)
        return true;
    // Only indexes present in both lists form ranges, so an unpaired start or end is ignored.
    const size_t count = std::min(m_lstFrom.size(), m_lstTo.size());
    bool inside = false;
    for (size_t i = 0; i < count && !inside; ++i)
        inside = !(date < m_lstFrom[i]) && !(date > m_lstTo[i]);
    return m_nMode == 1 ? inside : !inside;
}

QString ItemTypeFromMessageClass(const QString& messageClass)
{
    // The first matching test wins, so "IPM.NOTE.MEETING" maps to "Email", not "Calendar".
    const QString upper = messageClass.toUpper();
    if (upper.contains(QLatin1String("IPM.CONTACT")))
        return QStringLiteral("Contacts");
    if (upper.contains(QLatin1String("IPM.TASK")))
        return QStringLiteral("Task");
    if (upper.contains(QLatin1String("IPM.NOTE")) || upper.contains(QLatin1String("IPM.POST")))
        return QStringLiteral("Email");
    if (upper.contains(QLatin1String("IPM.APPO")) || upper.contains(QLatin1String("IPM.SCHEDULE"))
        || upper.contains(QLatin1String("MEETING")))
        return QStringLiteral("Calendar");
    if (upper.contains(QLatin1String("IPM.ACTIVITY")))
        return QStringLiteral("Journal");
    if (upper.contains(QLatin1String("IPM.STICK")))
        return QStringLiteral("Notes");
    if (upper.contains(QLatin1String("IPM.DIST")))
        return QStringLiteral("Distribution List");
    // Any class matching none of the tests is treated as email.
    return QStringLiteral("Email");
}

bool CheckItemDescriptor(const CSaveFilters* filters, const QString& from, const QString& to, const QString& subject,
                         const COleDateTime& date, const QString& messageClass)
{
    // A null filter set passes every item.
    if (!filters)
        return true;
    return filters->m_tabs[kFilterFrom].MatchText(from) && filters->m_tabs[kFilterTo].MatchText(to)
        && filters->m_tabs[kFilterSubject].MatchText(subject)
        && filters->m_tabs[kFilterItemType].MatchItemType(messageClass)
        && filters->m_tabs[kFilterDate].MatchDate(date);
}
