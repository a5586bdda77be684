#pragma once
// The kind of an item by its message class. The code doubles as the image
// index of the item grids' kind icons.
#include <QString>

constexpr int kItemKindMail = 0;
constexpr int kItemKindJournal = 8;
constexpr int kItemKindTask = 9;
constexpr int kItemKindAppointment = 10;
constexpr int kItemKindContact = 11;
constexpr int kItemKindNote = 12;
constexpr int kItemKindDistList = 13;

// The first class text contained in the upper-cased class decides, in a fixed
// order: "IPM.NOTE" is tested before "MEETING", so IPM.Note.Meeting is mail.
int ItemKindFromMessageClass(const QString& messageClass);

// The item descriptor's type text of an item kind: "JOURNAL", "TASK",
// "CALENDER", "CONTACT" (contacts and distribution lists) or "EMAIL".
QString ItemTypeOfKind(int kind);
