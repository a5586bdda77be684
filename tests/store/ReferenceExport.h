#pragma once
// What the independent reader (pffexport) exports from a store, read back for
// comparison: it runs in the test, on the store as it is.
#include <QDateTime>
#include <QString>
#include <vector>

struct ReaderAppointment
{
    QString folderPath;  // "/name/name", as the .expected.tsv files write folder paths
    QDateTime start;     // UTC
    QDateTime end;
};

// Every appointment of the store's normal tree with its start and end.
// Returns false when the reader could not be run or refused the store.
bool ExportAppointments(const QString& storePath, std::vector<ReaderAppointment>& appointments);

// A date and time of the reader (UTC) in local time, and one the program
// shows, both written "yyyy-MM-dd HH:mm:ss" for comparison.
class COleDateTime;
QString LocalText(const QDateTime& utc);
QString LocalText(const COleDateTime& shown);
