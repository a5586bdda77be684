// Listing a large folder into the item list: rows added one by one as the
// store engine adds them, announced in batches, with the frame's pump polled
// between batches, then the caption count and the first row selected.
#include "ui/MainFrame.h"
#include "ui/PellurnFolderView.h"
#include "ui/PellurnListView.h"

#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/ItemGridView.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBatch = 1000;

// Made once and never destroyed: Qt must not be torn down by static destructors.
QApplication& App()
{
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "UiFolderListingBench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void FillRows(CMainFrame& frame, CItemGrid& grid, int rows)
{
    CItemGridRow row = grid.CreateRow();
    row.SetImage(kColIcon, 1);
    row.SetText(kColFrom, "A sender <sender@example.com>");
    row.SetText(kColSubject, "A subject line of ordinary length");
    row.SetText(kColDateTime, "Mon 01/02/2006 10:00 AM");
    row.SetText(kColStatus, "Existing");
    for (int i = 0; i < rows; ++i) {
        row.SetPayload(kColNid, uint64_t(i));
        grid.AddRow(row, false);
        if ((i + 1) % kBatch == 0) {
            grid.Flush();
            if (frame.PumpMessages())
                return;
        }
    }
}

void BM_ListLargeFolder(benchmark::State& state)
{
    App();
    CMainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    QCoreApplication::processEvents();
    CTreeCtrl& tree = frame.GetFolderView()->GetTreeCtrl();
    HTREEITEM inbox = tree.InsertItem("Inbox", 10, 10);
    int store = 0;
    frame.m_findFolderStore = [&store](HTREEITEM) { return reinterpret_cast<COstStore*>(&store); };
    const int rows = int(state.range(0));
    frame.m_loadFolder = [&frame, rows](COstStore&, HTREEITEM, CItemGrid& grid, int) { FillRows(frame, grid, rows); };
    for (auto _ : state) {
        frame.OnFolderSelected(WPARAM(inbox), 0);
        CItemGridView* view = frame.GetListView()->GetGridView();
        view->scrollToBottom();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view->model()->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

BENCHMARK(BM_ListLargeFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
