#pragma once
// Work folders and temp names. Every folder the program writes lies under one
// private per-user root (mode 0700); folder paths end with '/'.
#include <QString>

// The private per-user root, created on first use; empty when it cannot be made.
QString PrivateRootFolder();

// Creates every missing level of path. False when a level could not be made
// (the caller sees the failure instead of a folder that silently does not exist).
bool CreateFolderPath(const QString& path);

// Deletes path and everything below it. Only strictly below the private root,
// never through a symbolic link. True when the folder itself is gone.
bool DeleteFolderTree(const QString& path);

// The folder itself when given (created when missing), else the default work
// folder "tempjj32125/" in the private root. Empty when it could not be made.
QString GetTempWorkFolder(const QString& folder);

// A fresh GUID in registry form: braces, hyphens, upper case (38 characters).
QString MakeGuidTempName();

// The program's own temp folder ("Temp/" of the program), inside the private root.
QString GetProgramTempFolder();
