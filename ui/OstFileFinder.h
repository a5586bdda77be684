#pragma once
// Finds files by a name pattern under a folder, sub-folders first, and reports
// each folder and match through a callback that the caller uses to keep the
// window alive. The walk has its own stack, never enters a link, and walks a
// folder reached twice (a bind mount) once.
#include "ui/PathParser.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class COstFileFinder;

enum FindCallbackCode : int {
    FIND_FOUND = 0,        // an entry matched and was appended to the found paths
    FIND_NOT_MATCHED = 1,  // entries were examined without a match
    FIND_FOLDER = 2,       // the finder starts matching a folder's entries, after its sub-folders
};

using FindCallback = void (*)(COstFileFinder* finder, int code, void* userData);

struct FindRecord
{
    QString folder;
    QString pattern = "*.*";
    int recursive = 1;
};

class COstFileFinder
{
public:
    // Examined entries without a match are reported at most this often, so a
    // folder of many other files still lets the caller pump.
    static constexpr qint64 kQuietReportMs = 50;

    void SetCallback(FindCallback callback, void* userData);
    // Walks and returns the number of found paths so far.
    int Find(const FindRecord& record);
    void Stop() { m_bStop = true; }
    bool IsStopped() const { return m_bStop; }
    void Clear() { m_foundPaths.clear(); }
    int GetCount() const { return int(m_foundPaths.size()); }
    CPathParser GetFoundPath(int index) const;
    QString GetCurrentFolder() const { return m_strCurrentFolder; }

private:
    struct Folder;
    bool ReadFolder(const QString& path, const QByteArray& pattern, Folder& folder, bool followLink);
    void Report(int code);
    void ReportQuiet();

    QStringList m_foundPaths;
    bool m_bStop = false;
    FindCallback m_callback = nullptr;
    void* m_userData = nullptr;
    QString m_strCurrentFolder;
    QElapsedTimer m_sinceReport;
};
