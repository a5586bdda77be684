#pragma once
// The typed texts of non-mail items: labelled lines of a contact or
// distribution list, a task, a journal entry and an appointment. The store's
// mode decides their form (viewer lines, or "<ITEM>" lines and FILETIME
// numbers for a save run); named properties are read by LID through the
// store's map, and a LID it does not list gives no line, as an absent
// property does (the id it would stand for holds some other property).
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

class COstStore;
class CPropertyList;
class CSubnodeList;

// The contact fields, then for a distribution list one line per member: from
// the first member property that gives one, else from the item's subnodes.
QString FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub);
QString FormatTaskText(const COstStore& store, const CPropertyList& props);
QString FormatJournalText(const COstStore& store, const CPropertyList& props);
// Also leaves the appointment's start in store.m_apptStartTime (0 when absent).
QString FormatAppointmentText(COstStore& store, const CPropertyList& props);

// The labels under which each text writes a time, taken from the tables that
// write its lines: a save run writes the FILETIME number there, which every
// output turns back into a date text.
QStringList ContactTimeLabels();
QStringList TaskJournalTimeLabels();
QStringList AppointmentTimeLabels();
// All of them.
const QSet<QString>& TypedItemTimeLabels();

// Writes each subnode's data to a fresh "{GUID}.Bin" file of the store's work
// folder and lists the paths, in subnode order; a file that cannot be made,
// or a subnode that gives no data, ends the walk (the empty file is listed).
// The caller deletes the files.
void ExtractContactAttachments(COstStore& store, const CSubnodeList* subnodes, QStringList& paths);
