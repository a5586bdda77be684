// A synthetic folder listed through the real window: the store opened and
// scanned by the frame, the folder clicked, the store engine filling the item
// list while the frame's pump runs, then the list scrolled to its end. Besides
// the time, it reports the batches the view was told of and the longest gap
// between two pumps (how long the window could not answer).
#include "BenchSupport.h"
#include "StoreBuilder.h"
#include "TestMessage.h"

#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/ItemGridView.h"
#include "store/OstStore.h"
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"
#include "ui/ScanMode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

// Made once and never destroyed: Qt must not be torn down by static destructors.
QApplication& App()
{
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "UiStoreListingBench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

QTemporaryDir& ScratchDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& SyntheticStore(uint32_t count)
{
    static std::map<uint32_t, QString> paths;
    auto it = paths.find(count);
    if (it == paths.end()) {
        const QString path = ScratchDir().filePath(QStringLiteral("folder%1.pst").arg(count));
        BuildLargeFolderStore(CStoreBuilderOptions{}, count).WriteToFile(path);
        it = paths.emplace(count, path).first;
    }
    return it->second;
}

// Stands between the store and the frame's cancel callback to time the gaps
// between two dispatches of the waiting events (what the user feels).
struct PumpWatch
{
    CMainFrame* frame = nullptr;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    qint64 longestGapNs = 0;

    static uint8_t Poll(void* data)
    {
        auto* watch = static_cast<PumpWatch*>(data);
        const uint8_t cancel = CMainFrame::PumpMessagesCallback(watch->frame);
        if (watch->frame->m_pumpClock.nsecsElapsed() < watch->clock.nsecsElapsed() - watch->lastNs) {
            const qint64 now = watch->clock.nsecsElapsed();
            watch->longestGapNs = std::max(watch->longestGapNs, now - watch->lastNs);
            watch->lastNs = now;
        }
        return cancel;
    }
};

void BM_ListSyntheticFolderThroughTheWindow(benchmark::State& state)
{
    App();
    const auto count = static_cast<uint32_t>(state.range(0));
    const QString path = SyntheticStore(count);
    CMainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    QCoreApplication::processEvents();
    frame.OpenAndScanStore(path, ScratchDir().filePath(QStringLiteral("work/")), SCAN_QUICK, false, QString());
    CTreeCtrl& tree = frame.GetFolderView()->GetTreeCtrl();
    const HTREEITEM inbox = FindFolderNamed(tree, TVI_ROOT, QStringLiteral("Inbox"));
    if (!inbox || frame.m_openStores.isEmpty()) {
        state.SkipWithError("the synthetic store did not open");
        return;
    }
    PumpWatch watch;
    watch.frame = &frame;
    frame.m_openStores[0]->SetCancelCallback(&PumpWatch::Poll, &watch);
    CItemGrid& grid = frame.GetListView()->GetItemGrid();
    int64_t batches = 0;
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&batches] { ++batches; });
    CItemGridView* view = frame.GetListView()->GetGridView();
    for (auto _ : state) {
        watch.clock.start();
        watch.lastNs = 0;
        frame.OnFolderSelected(WPARAM(inbox), 0);
        view->scrollToBottom();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view->model()->rowCount());
    }
    if (view->model()->rowCount() != int(count))
        state.SkipWithError("the folder was not listed in full");
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["batches"] = benchmark::Counter(double(batches) / double(state.iterations()));
    state.counters["longest_gap_ms"] = benchmark::Counter(double(watch.longestGapNs) / 1e6);
}

} // namespace

BENCHMARK(BM_ListSyntheticFolderThroughTheWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
