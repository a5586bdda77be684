#pragma once
// The work folder of one open: "TempBkp/" under the chosen temp path, or the
// first free numbered folder inside it when it already exists.
#include <QString>

inline constexpr char kTempBackupFolderName[] = "TempBkp";

// Makes a fresh private (0700) work folder under base and returns it with a
// trailing '/'; empty when it could not be made. An existing "TempBkp" that is
// a symbolic link or belongs to another user is refused, so a folder prepared
// by someone else can never receive the item files.
QString MakeTempBackupDir(const QString& base);
