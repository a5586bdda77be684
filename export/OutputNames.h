#pragma once
// Names of output files and folders made from store text. Store text is
// outside input, and saved mail is often copied on to FAT or exFAT drives and
// Windows machines, so a name is cleaned of whatever any of those refuse.
#include "platform/NewFileFolder.h"

#include <QString>

// One path component: "/", "\", NUL, control characters and < > : " | ? *
// become "_"; outer blanks and trailing dots go; an empty name, "." and ".."
// become "_"; device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension and in any case) get "_" in front; at most kMaxOutputNameBytes,
// cut between characters.
QString CleanOutputName(const QString& name);
