#pragma once
// The saving wizard's filters: one record per tab, and the test an item of a
// save run must pass to be written at all.
#include "platform/OleDateTime.h"

#include <QString>
#include <QStringList>
#include <vector>

class SaveFilter
{
public:
    // Text tabs: 0 "All", 1 "Contains", 2 "Does not Contain". Item type tab:
    // 0 "All", 1 "Selected Only", 2 "Exclude Selected". Date tab: 0 "Save all
    // time", 1 between the ranges, 2 not between them.
    int m_nMode = 0;
    QStringList m_lstValues;
    // The second dates of the ranges as shown (date tab only).
    QStringList m_lstValues2;
    // Parallel lists of range starts and ends (date tab only), kept as the
    // dates that were chosen, never read back from their shown texts.
    std::vector<COleDateTime> m_lstFrom;
    std::vector<COleDateTime> m_lstTo;

    bool MatchText(const QString& text) const;
    bool MatchItemType(const QString& messageClass) const;
    bool MatchDate(const COleDateTime& date) const;
};

// The tabs in their order on the filter page.
enum SaveFilterTab { kFilterFrom = 0, kFilterTo, kFilterSubject, kFilterFolderName, kFilterItemType, kFilterDate,
                     kFilterTabCount };

class CSaveFilters
{
public:
    SaveFilter m_tabs[kFilterTabCount];
};

// "Email", "Calendar", "Contacts", "Task", "Journal", "Notes" or "Distribution List".
QString ItemTypeFromMessageClass(const QString& messageClass);

// True when the item passes every tab but "Folder Name" (or no filters are set).
bool CheckItemDescriptor(const CSaveFilters* filters, const QString& from, const QString& to, const QString& subject,
                         const COleDateTime& date, const QString& messageClass);
