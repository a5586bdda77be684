// A whole save run in a child process of its own, for the benchmarks that
// measure a run's peak memory: each run's peak is its own, not the largest
// of the runs before it in the same program. Header-only because each .cpp
// in bench/ builds into a program of its own.
#pragma once

#include "export/ItemComposer.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

struct CPeaks
{
    long programKb = 0;
    long engineKb = 0;  // the largest child: the engine
    int saved = -1;
};

// The save, in a child process that reports its own peak and its children's.
inline bool SaveInChild(const QString& storePath, int saveType, const QString& dest, CPeaks& peaks)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int argc = 1;
        char name[] = "bench-save";
        char* argv[] = {name, nullptr};
        CPeaks result;
        {
            QCoreApplication app(argc, argv);
            auto store = std::make_unique<COstStore>(GetTempWorkFolder(QString()));
            CItemRendering renderer;
            store->m_pRenderer = &renderer;
            CTreeCtrl tree;
            if (store->Open(storePath)) {
                store->m_hRootItem = tree.InsertItem(QFileInfo(storePath).fileName(), 9, 9);
                store->Scan(&tree, false, QString());
                CSaveRun run(*store);
                run.m_hStartItem = store->m_hRootItem;
                run.m_nSaveType = saveType;
                run.m_strSaveFolder = dest;
                const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
                run.m_pComposer = composer.get();
                const CSaveRunResult saved = run.Run();
                result.saved = static_cast<int>(saved.m_nSaved);
                if (!saved.m_notSaved.empty() || !saved.m_strError.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(FormatSaveReport(saved)));
            }
            // The engine ends with the store, and is waited for.
            store.reset();
        }
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        result.programKb = self.ru_maxrss;
        result.engineKb = children.ru_maxrss;
        const bool written = write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const bool read = pid > 0 && ::read(fds[0], &peaks, sizeof peaks) == static_cast<ssize_t>(sizeof peaks);
    close(fds[0]);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && read;
}
