#pragma once
// Output files that must never replace or write through anything: a file
// is made only under a name that is free, private to its owner, and a link
// planted at the name is not followed. Bytes held whole are written straight
// under that name; bytes written in pieces go to a private file without a
// name (or under a temp name) that takes the target name once complete.
// Nothing is left behind when a file cannot be written, nor when the file
// system reports a failed write only at the close.
// A drive without unnamed files or hard links (FAT, exFAT) gets the temp
// name and a rename that refuses a taken name. Where the rename cannot
// refuse one either (some FUSE drives, old kernels), the name is first
// claimed by an empty file of ours, made exclusively, and the complete file
// renamed over that claim: nothing there before is replaced, and a reader
// may see the empty claim a moment, never a partial file.
#include "platform/BinaryFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Every file renamed into place is looked for under its name afterwards: a
// drive may say that it renamed a file and yet hold nothing there. Such a
// file is no output, and the call that made it fails with this reason.
inline const QString kFileLostText = QStringLiteral("The drive lost the file as it was given its name");

// Writes bytes into a new file at path: made there (only while the name is
// free), written, closed. False, with reason set, when the name is taken,
// the folder cannot be written or a write failed; nothing is left behind then.
bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// As WriteNewFile, for bytes too many to hold at once, and a reader never
// sees a partial file under path: write(file, reason) writes them into a
// private temp file (open for reading, writing and seeking; it must not
// close it) and answers false, with reason set, when they could not all be
// written. The file takes the name once complete and closed.
bool WriteNewFileBy(const QString& path, const std::function<bool(CBinaryFile& file, QString& reason)>& write,
                    QString* reason = nullptr);

// As WriteNewFile, but a name taken (by another program meanwhile, or by a
// link planted there) moves on to the next of its numbered names (see
// NumberedName and SplitExtension): "7.msg" to "7(1).msg", "7(2).msg"...,
// "Report (2019).msg" to "Report (2019)(1).msg"...; finalPath gets the name
// the file took.
bool WriteNewFileOrNextNumber(const QString& path, const QByteArray& bytes, QString* finalPath,
                              QString* reason = nullptr);
// The same for WriteNewFileBy.
bool WriteNewFileOrNextNumberBy(const QString& path,
                                const std::function<bool(CBinaryFile& file, QString& reason)>& write,
                                QString* finalPath, QString* reason = nullptr);

// Copies source into folder under stem + extension, or the first free of
// stem + "(1)" + extension, stem + "(2)" + extension... The copy is made under
// a private temp name in folder and takes its name only once complete, and
// only while that name is free. False, with reason set, when the source
// cannot be read or the copy cannot be written; nothing is left behind then.
bool CopyToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                           const QString& extension, QString* finalPath = nullptr, QString* reason = nullptr);

// Moves the file at path into folder under stem + extension, or the first
// free of stem + "(1)" + extension...; never replaces anything there. False
// when no name could be taken.
bool RenameToNewNumberedFile(const QString& path, const QString& folder, const QString& stem,
                             const QString& extension, QString* finalPath = nullptr);

// Moves the private work file source to target, only while target names
// nothing (not even a dangling link): renamed on one file system, else
// copied under a private temp name beside target, which takes the name once
// complete, and source goes. False, with reason set, when target is taken
// or the move could not be made; source stays then and nothing else is
// left (unless the drive lost it, see kFileLostText). size is source's size
// where the caller knows it already (-1: looked up here).
bool MoveToNewFile(const QString& source, const QString& target, QString* reason = nullptr, int64_t size = -1);

// Moves the private work file source into folder under stem + extension, or
// the first free of stem + "(1)" + extension...: as MoveToNewFile, a rename
// where both lie on one file system, else a complete copy; never over
// anything there. False when it could not be moved; source stays then and
// nothing else is left (unless the drive lost it). size as MoveToNewFile's.
bool MoveToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                           const QString& extension, QString* finalPath = nullptr, int64_t size = -1);

// As CopyToNewNumberedFile, for a source that is a private work file of ours,
// complete and deleted right after: where source and folder share a file
// system that has hard links the output is the source's own file under the
// free name (a hard link, no bytes copied); elsewhere it is a copy.
bool LinkOrCopyToNewNumberedFile(const QString& source, const QString& folder, const QString& stem,
                                 const QString& extension, QString* finalPath = nullptr, QString* reason = nullptr);

// Writes bytes into folder (ending with '/') under stem + extension, or the
// first free of stem + "(1)" + extension...: made under that name, written,
// closed; it never replaces anything there. False, with reason set, when it
// cannot be written; nothing is left behind then. For many files into one
// folder, CNewFileFolder holds the folder open between them.
bool WriteNewNumberedFile(const QByteArray& bytes, const QString& folder, const QString& stem,
                          const QString& extension, QString* finalPath = nullptr, QString* reason = nullptr);

// The first of stem + extension, stem + "(1)" + extension... that names
// nothing in folder (not even a dangling link); empty after too many tries.
QString FreeNumberedName(const QString& folder, const QString& stem, const QString& extension);

// Whether a work file in workFolder reaches folder as itself (renamed or
// linked there, as MoveToNewNumberedFile and LinkOrCopyToNewNumberedFile
// do where they can) rather than as a copy: both lie on one mount, which
// is what the system's rename and link ask. False when either cannot be
// looked at.
bool ReachesByRename(const QString& workFolder, const QString& folder);

// Starts writing the file's data to the disk without waiting for it (no
// sync), so that the one sync at the end of a save run finds little left to
// write: for a file that stays as it is, an output in its place or a work
// file that will be renamed there (ReachesByRename), never one that is
// copied and removed. Best effort.
void StartWriteback(const QString& path);

// Makes everything written to the file system that holds folder durable
// (one sync for a whole save run, not one per file). False when the folder
// cannot be opened or the system reports a write error.
bool SyncFolderFileSystem(const QString& folder);
