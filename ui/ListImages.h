#pragma once
// The image lists of the folder tree and the item list, drawn in code: the
// indexes are what the engine writes, the look is ours.
#include <QIcon>
#include <QList>

// 13 images; 1 appointments, 4 journal, 5 sticky notes, 8 tasks, 9 store
// root and queued file, 10 mail and other folders, 11 contacts.
QList<QIcon> BuildFolderImageList();

// 14 row images: 0 unread and 1 read mail, 2 high and 3 low importance,
// 4 flag, 5 attachment, 6 replied and 7 forwarded mail, 8 journal entry,
// 9 task, 10 appointment, 11 contact, 12 sticky note, 13 distribution list.
QList<QIcon> BuildItemImageList();

// 4 header images, 12 pixels wide: 0 page, 1 exclamation mark, 2 paper clip, 3 flag.
QList<QIcon> BuildHeaderImageList();
