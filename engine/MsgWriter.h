#pragma once
// An item as an Outlook message file: an OLE2 compound file laid out as
// [MS-OXMSG] says, with the property streams, one storage per recipient and
// per attachment (an attached message as a message storage of its own) and
// the named-property mapping.
#include "engine/EngineItem.h"

#include <QByteArray>
#include <QString>

bool FormatItemMsg(const CEngineItem& item, QByteArray& out, QString& reason);
