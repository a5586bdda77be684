#pragma once
// The folder view's image for a folder, chosen by its container class.
#include <QString>

constexpr int kFolderImageCalendar = 1;
constexpr int kFolderImageJournal = 4;
constexpr int kFolderImageNotes = 5;
constexpr int kFolderImageTasks = 8;
constexpr int kFolderImageMail = 10;
constexpr int kFolderImageContacts = 11;

// The first class fragment contained in the upper-cased class decides; any
// other class, also an empty one, shows as mail.
int FolderIconFromContainerClass(const QString& containerClass);
