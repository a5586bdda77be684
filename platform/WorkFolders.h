#pragma once
// Work folders and temp names. Every folder the program writes for itself
// lies under one of two private per-user roots (mode 0700, owned by the user,
// never a link): the small fixed-name files under the runtime one, the bulk
// data (disk lists, the raw index, item work files) under the cache one, on
// disk. Folder paths handed out end with '/'.
#include <QString>

// The private per-user root: "quorlin/" under $XDG_RUNTIME_DIR or, when that
// is unset or not the user's own folder, under the user's cache folder.
// Created on first use; empty when it cannot be made or is not private.
QString PrivateRootFolder();

// The private per-user root of bulk work data: "quorlin/" under the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache), which is on disk, where the
// runtime folder is a RAM file system capped at a fraction of memory. The
// same folder as PrivateRootFolder() when that has no runtime folder to use.
// Created on first use; empty when it cannot be made or is not private.
QString PrivateCacheFolder();

// Stands in for the user's temp folder: the private cache root, since the
// shared /tmp is no place for files with fixed names and a scan's lists or an
// item's attachments may be far larger than the runtime folder holds.
QString GetUserTempFolder();

// Creates every missing level of path (new levels with mode 0700). False when
// path holds no '/' or when the folder does not exist afterwards, so the
// caller sees the failure instead of a folder that silently does not exist.
bool CreateFolderPath(const QString& path);

// Deletes path and everything below it and returns whether the folder itself
// went. Refused (false, nothing touched) for an empty path, a path that is
// neither strictly below one of the private roots nor at or below a registered
// work folder, and a path through or to a symbolic link. Links inside the tree are
// removed, never followed. A registered work folder that holds another one
// still in use is not deleted (false) but released: it goes, with what it
// holds, once the last work folder inside it has been deleted.
bool DeleteFolderTree(const QString& path);

// Empties a work folder for the next item: everything in it goes except the
// work folders of other stores nested in it (a store opened later may keep
// its own "((0))" inside this one), which are neither deleted nor released.
// The folder itself stays (and stays registered); it is created when
// missing. False when it does not exist afterwards.
bool ClearWorkFolder(const QString& folder);

// Lets DeleteFolderTree remove folder (and what lies below it) although it is
// outside the private root: for a work folder this process has just made under
// a temp path the user chose. Refused (false) unless folder is an existing
// folder of the user that is no symbolic link. The registration ends when the
// folder itself is deleted.
bool RegisterOwnedWorkFolder(const QString& folder);

// The folder itself when given (created when missing, returned unchanged),
// else the default work folder "tempjj32125/" in the private cache root,
// created.
// Empty when the folder could not be made, or when the default one is a link
// or not the user's own folder.
QString GetTempWorkFolder(const QString& folder);

// A fresh GUID in registry form: braces, hyphens, upper case (38 characters).
QString MakeGuidTempName();

// The folder of the attachments the user opens: "Opened/" in the private
// cache root, created when missing. A file opened from there is read by
// another program, which the desktop hands it to and returns at once, so it
// stays until this program ends, long after its item's work folder was
// wiped. Empty when it could not be made, is a link or is not the user's own.
QString GetOpenedFilesFolder();

// Empties the opened-files folder: at the program's end, and at its start
// for what a program that ended without that left. Links in it are removed,
// never followed. False when the folder is not there afterwards.
bool EmptyOpenedFilesFolder();

// Makes a new folder of its own (mode 0700, named by a fresh GUID) inside
// folder and returns it with a trailing '/'; empty when it could not be made.
// Each opened file gets one, so a second file of the same name never takes
// the place of a first that a program may still be reading.
QString MakeOwnSubfolder(const QString& folder);

// The program's own temp folder ("Temp/" of the program), inside the private
// root, created when missing. Empty when it could not be made, is a link or is
// not the user's own folder.
QString GetProgramTempFolder();
