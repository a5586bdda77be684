#pragma once
// The save_store test driver run as its own process, as a user's save would
// run: its exit code and everything it printed (the end report).
#include <QString>
#include <QStringList>

#include <functional>

struct CDriverRun
{
    int exitCode = -1;
    QString report;
};

// Run in workingFolder when one is given; inChild, when given, runs in the
// child process before the driver starts (limits, mounts: async-signal-safe
// calls only); environment ("NAME=value" each) is added to the driver's.
CDriverRun RunSaveStore(const QStringList& args, const QString& workingFolder = QString(),
                        const std::function<void()>& inChild = {}, const QStringList& environment = {});

// A reader run over what a save wrote (pffexport, Python's email, ...): its
// trimmed standard output; a non-zero exit fails the calling test.
QString RunTool(const QString& program, const QStringList& args);

// The IPM subtree among a store's folders, each given by its path of names
// from the store's item ("/Top of Personal Folders/Inbox"), found by the
// samples' shapes rather than the store's own word: an OST's
// "/<mailbox root>/IPM_SUBTREE" (Exchange's name, never translated) with
// folders below it, else the top-level folder with the most folders below it
// (a PST's "Top of Personal Folders", in whatever language).
QString IpmSubtreePath(const QStringList& folderPaths);

// Where a save run files a folder's items, "/" being the destination's top:
// the IPM subtree and the folders above it give no name, every other folder
// keeps its own ("/Freebusy Data", an OST's "/Finder").
QString SavedFolderPath(const QString& folderPath, const QString& ipmPath);

// The files below root whose names end in suffix (in any case), sorted.
QStringList FilesBelow(const QString& root, const QString& suffix);

// Reads what a run saved (below outRoot, or the MBOX file or Maildir folder
// outRoot for the extensions "mbox" and "maildir") with readers we did not
// write, and holds it against the EML run below emlRoot item for item (a
// file per item: the same relative name with extension): prints how many
// items it compared, then a line per fault.
QString CompareWithEmlRun(const QString& emlRoot, const QString& outRoot, const QString& extension);

// Items per folder below the saved top, "path count" lines sorted: of an EML
// tree (kind "eml"), or of pffexport's export of a PST (kind "pff", below
// its top folder).
QString FolderCounts(const QString& root, const QString& kind);
