// What the benchmark programs share of their own process: the application
// object and the resident memory the kernel counts for it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <linux/magic.h>
#include <malloc.h>
#include <sys/vfs.h>

// The one application object of a program without windows, made at the
// first call.
inline QCoreApplication* CoreApp(const char* programName)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// The nanoseconds this thread has waited for a core so far (the kernel's
// scheduler statistics); 0 where they are not kept.
inline int64_t RunQueueNanos()
{
    FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return 0;
    unsigned long long onCpu = 0;
    unsigned long long waited = 0;
    const int read = std::fscanf(file, "%llu %llu", &onCpu, &waited);
    std::fclose(file);
    return read == 2 ? static_cast<int64_t>(waited) : 0;
}

// The longest gap between two turns of a timer on this thread ("longest"),
// and the longest without the time the thread waited for a core the system
// gave to others ("ownLongest"): on a shared machine only the second is the
// program's doing. Tick() is each turn; "last" when the last one came.
struct CGapClock
{
    QElapsedTimer clock;
    int64_t last = 0;
    int64_t lastWaited = 0;
    int64_t longest = 0;
    int64_t ownLongest = 0;

    void Start()
    {
        clock.start();
        last = 0;
        lastWaited = RunQueueNanos();
    }
    void Tick()
    {
        const int64_t now = clock.nsecsElapsed();
        const int64_t waited = RunQueueNanos();
        longest = std::max(longest, now - last);
        ownLongest = std::max(ownLongest, now - last - (waited - lastWaited));
        last = now;
        lastWaited = waited;
    }
};

// A field of /proc/self/status in KiB.
inline long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Starts the peak anew at what the process holds now, once the heap has
// given back what it keeps of freed memory (an earlier case's).
inline void ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// "FOLDER (KIND)": a folder and the kind of file system that holds it, for
// a save benchmark's label. A save run's time depends on where its work
// folder and its destination lie (one disk, two drives, memory).
inline QString FolderAndFileSystem(const QString& folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return folder + QStringLiteral(" (not found)");
    QString kind;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case TMPFS_MAGIC:
        kind = QStringLiteral("tmpfs");
        break;
    case EXT4_SUPER_MAGIC:
        kind = QStringLiteral("ext2/3/4");
        break;
    case XFS_SUPER_MAGIC:
        kind = QStringLiteral("xfs");
        break;
    case BTRFS_SUPER_MAGIC:
        kind = QStringLiteral("btrfs");
        break;
    default:
        kind = QStringLiteral("type 0x%1").arg(static_cast<unsigned long>(fs.f_type), 0, 16);
    }
    return folder + QStringLiteral(" (") + kind + QLatin1Char(')');
}

// The label of a save run's row: where its work folder and its
// destinations lay.
inline std::string SavePlacesLabel(const QString& workFolder, const QString& destination)
{
    return (QStringLiteral("work folder ") + FolderAndFileSystem(workFolder) + QStringLiteral(", destination ")
            + FolderAndFileSystem(destination))
        .toStdString();
}
