#pragma once
// A write the disk refused for want of room: a full disk, or a file larger
// than the file system or the process's file size limit takes. Said as
// such, with the folder it happened in, so that the user knows what to free
// or where else to save; any other failure keeps its own text.
#include <QString>

// Where a file that could not be written was going: the user's destination
// folder, or one of the program's own work folders.
enum class CWritePlace
{
    Destination,
    WorkFolder,
};

inline const QString kDestinationFullText = QStringLiteral("The disk of the destination folder is full");
inline const QString kWorkFolderFullText = QStringLiteral("The disk of the work folder is full");
inline const QString kDestinationFileTooLargeText =
    QStringLiteral("The file is too large for the destination folder's file system or the file size limit");
inline const QString kWorkFileTooLargeText =
    QStringLiteral("The file is too large for the work folder's file system or the file size limit");

// The text for a write that failed with error (an errno value) at place: a
// full disk (ENOSPC) or a file too large (EFBIG) said as such, otherwise.
QString WriteFailureText(int error, CWritePlace place, const QString& otherwise);
// As WriteFailureText, with any other failure said as what followed by the
// system's own words for error ("Unable to write the PST file: Operation not
// permitted"): what the drive refused is the user's to know.
QString WriteFailureCauseText(int error, CWritePlace place, const QString& what);

// error, or ENOSPC when the drive refused a write to the open file fd with
// an error of its own while it has no room left (FUSE's FAT driver says
// EPERM): a full disk is said as such, and stops the run, on every drive.
int WriteErrorOf(int fd, int error);

// Whether reason says that a folder's disk is full: nothing more can be
// written there.
bool IsDiskFullText(const QString& reason);

// Whether reason says that a file grew too large for its folder's file system
// or the file size limit.
bool IsFileTooLargeText(const QString& reason);

// The same reason said of the work folder, for a file a generic writer took
// for an output but which the caller writes among its work files.
QString SaidOfWorkFolder(const QString& reason);

// Under a file size limit (RLIMIT_FSIZE) a write past it raises SIGXFSZ,
// which ends the process without a word; ignored, the write fails with EFBIG
// and is told like any other. Every program of the system that writes files
// calls this first thing.
void IgnoreFileSizeSignal();
