#pragma once
// What the independent reader (pffexport) exports from a store, read back for
// comparison: it runs in the test, on the store as it is.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <vector>

// One item the reader exported, from its "<Kind>.txt" file.
struct ReaderItem
{
    QString folderPath;              // "/name/name", as the .expected.tsv files write folder paths
    QHash<QString, QString> fields;  // "File under" -> "Pfromer, Kyle"; the first of each label
};

// Every item of the store's normal tree whose export holds the given file
// ("Appointment.txt", "Contact.txt"); items kept inside other items (as
// their attachments) are left out. False when the reader could not be run or
// refused the store.
bool ExportItems(const QString& storePath, const QString& itemFile, std::vector<ReaderItem>& items);

struct ReaderAppointment
{
    QString folderPath;
    QDateTime start;  // UTC
    QDateTime end;
};

bool ExportAppointments(const QString& storePath, std::vector<ReaderAppointment>& appointments);

// One item the reader recovered from unallocated space: its node id (the
// reader's "identifier"), its kind as the reader names it ("email", "task",
// "folder", ...) and its subject.
struct ReaderRecoveredItem
{
    uint32_t nid = 0;
    QString kind;
    QString subject;
};

// The reader's recovered items of the store's own level (not those kept
// inside other recovered items). False when the reader could not be run.
bool ExportRecoveredItems(const QString& storePath, std::vector<ReaderRecoveredItem>& items);

// One property value as the reader dumps it ("-d"): its tag (id and type)
// and its bytes; a named property with what it maps to.
struct ReaderValue
{
    uint32_t tag = 0;
    QByteArray bytes;
    uint32_t lid = 0;   // a named property's LID, when the reader maps it to one
    QString name;       // a named property's string name, when it has one
};

// The dumped values of every item of the store's normal tree, by node id
// (items kept inside other items are left out). False when the reader could
// not be run or refused the store.
bool ExportItemValues(const QString& storePath, QHash<uint32_t, std::vector<ReaderValue>>& items);

// A date and time of the reader (UTC) in local time, and one the program
// shows, both written "yyyy-MM-dd HH:mm:ss" for comparison.
class COleDateTime;
QString LocalText(const QDateTime& utc);
QString LocalText(const COleDateTime& shown);
