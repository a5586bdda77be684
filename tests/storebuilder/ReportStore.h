#pragma once
// Delivery, non-delivery and read reports are mail: a Unicode store whose
// Deleted Items holds one report of each class below, each followed by its
// twin, an ordinary message (IPM.Note) with the same sender, recipient,
// subject, body and delivery time, so that whatever shows or saves them can
// be held against the mail beside them.
#include <QString>
#include <QStringList>

// The report classes, in the store's order.
QStringList ReportMessageClasses();

// Writes the store at path and, beside it, its .expected.tsv as the
// independent reader (pffexport) finds it: every report and twin a Message
// of Deleted Items. False when either file cannot be written.
bool WriteReportStore(const QString& path);
