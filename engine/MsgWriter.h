#pragma once
// An item as an Outlook message file: an OLE2 compound file laid out as
// [MS-OXMSG] says, with the property streams, one storage per recipient and
// per attachment (an attached message as a message storage of its own) and
// the named-property mapping.
#include "engine/EngineItem.h"

#include <QByteArray>
#include <QString>

// Writes the message file as a new file at path (never replacing one), its
// streams as they are made, so a big attachment is never held whole; false,
// with reason, when the file cannot be written whole (nothing is left then).
// A path taken by the time the file is named gives the next free name of its
// numbers ("7(1).msg" for "7.msg"); finalPath gets the name taken.
bool WriteItemMsgFile(const CEngineItem& item, const QString& path, QString& reason, QString* finalPath = nullptr);
