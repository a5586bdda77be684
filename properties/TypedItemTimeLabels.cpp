/*
 * Merges the contact, task and journal, and appointment time labels into one set, built on the
 * first call and shared after that.
 */
#include "properties/TypedItemText.h"

const QSet<QString>& TypedItemTimeLabels()
{
    static const QSet<QString> labels = [] {
        QSet<QString> all;
        for (const QStringList& some : {ContactTimeLabels(), TaskJournalTimeLabels(), AppointmentTimeLabels()})
            for (const QString& label : some)
                all.insert(label);
        return all;
    }();
    return labels;
}
