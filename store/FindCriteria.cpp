/*
 * Holds the Find dialog's criteria and counts report groups in two parallel lists, names and
 * counts, with a hash from name to position for quick lookup. The hash is rebuilt whenever it no
 * longer matches the lists.
 */
#include "store/FindCriteria.h"

void CFindCriteria::Reset()
{
    m_strFolder.clear();
    m_strFrom.clear();
    m_strTo.clear();
    m_strSubject.clear();
    m_bHasAttachments = 0;
    m_bFlagged = 0;
    m_bUseBefore = 0;
    m_bUseAfter = 0;
    m_nReportKind = kReportFind;
    m_groupNames.RemoveAll();
    m_groupCounts.RemoveAll();
    m_groupIndex.clear();
}

void CFindCriteria::IndexGroups()
{
    m_groupIndex.clear();
    // Walks from last to first, so for a repeated name the lowest position wins.
    for (size_t i = m_groupNames.GetCount(); i-- > 0;)
        m_groupIndex.insert(m_groupNames.GetAt(i), i);
}

long long CFindCriteria::FindGroup(const QString& name)
{
    if (static_cast<size_t>(m_groupIndex.size()) != m_groupNames.GetCount())
        IndexGroups();
    auto it = m_groupIndex.constFind(name);
    if (it == m_groupIndex.constEnd())
        return -1;
    // A list sorted from outside keeps its count, so the stored position is checked as well.
    if (*it >= m_groupNames.GetCount() || m_groupNames.GetAt(*it) != name) {
        IndexGroups();
        it = m_groupIndex.constFind(name);
        if (it == m_groupIndex.constEnd())
            return -1;
    }
    return static_cast<long long>(*it);
}

void CFindCriteria::AddReportCount(const QString& name)
{
    const long long at = FindGroup(name);
    if (at < 0) {
        m_groupIndex.insert(name, m_groupNames.GetCount());
        m_groupNames.AddTail(name);
        m_groupCounts.AddTail(1);
        return;
    }
    ++m_groupCounts.GetAt(static_cast<size_t>(at));
}
