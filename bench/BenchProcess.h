// What the benchmark programs share of their own process: the application
// object and the resident memory the kernel counts for it.
#pragma once

#include <QCoreApplication>

#include <fstream>
#include <string>

#include <malloc.h>

// The one application object of a program without windows, made at the
// first call.
inline QCoreApplication* CoreApp(const char* programName)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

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
