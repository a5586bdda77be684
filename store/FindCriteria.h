#pragma once
// The Find dialog's criteria and the (name, count) table an analysis report
// is counted into. The dialog owns it; a store reads it during a search run.
#include "platform/FrameworkLists.h"
#include "platform/OleDateTime.h"

#include <QHash>
#include <QString>
#include <cstdint>

// What a search run asks of each message.
enum FindReportKind : int32_t {
    kReportFind = 0,
    kReportMessageClass = 1,
    kReportDay = 2,
    kReportSender = 3,
    kReportSenderRecipient = 4,
};

class CFindCriteria
{
public:
    CFindCriteria() { Reset(); }

    // Empties the four texts and both lists and zeroes the five numbers; the
    // two dates keep their values.
    void Reset();
    // One more occurrence of name (exact, case-sensitive), new names last.
    void AddReportCount(const QString& name);

    QString m_strFolder;
    // The three texts are kept upper-cased by whoever fills them.
    QString m_strFrom;
    QString m_strTo;
    QString m_strSubject;
    COleDateTime m_dtBefore;
    COleDateTime m_dtAfter;
    int32_t m_bHasAttachments = 0;
    int32_t m_bFlagged = 0;
    int32_t m_bUseBefore = 0;
    int32_t m_bUseAfter = 0;
    int32_t m_nReportKind = kReportFind;
    CStringList m_groupNames;
    CFrameworkList<int32_t> m_groupCounts;

private:
    // Position of each group name, so counting a large folder is not a search
    // of the whole name list per message. Rebuilt when the lists were changed
    // from outside (a report sorts them).
    long long FindGroup(const QString& name);
    void IndexGroups();

    QHash<QString, size_t> m_groupIndex;
};
