// Find, the "by senders" report and the OST file search as the user runs them:
// through the real dialogs over a shown frame, with the waiting events pumped
// by the operations themselves. Besides the speed, each run reports the longest
// time the window went without its events being handled ("max_gap_ms"), read
// by a probe event that re-posts itself every time it is delivered.
#include "StoreBuilder.h"
#include "TestMessage.h"

#include "platform/ItemGrid.h"
#include "platform/TreeCtrl.h"
#include "platform/widgets/TreeCtrlView.h"
#include "ui/AnalyseDlg.h"
#include "ui/CommandIds.h"
#include "ui/FindMessageDlg.h"
#include "ui/FolderTreeView.h"
#include "ui/MainFrame.h"
#include "ui/OstSearchDlg.h"
#include "ui/ScanMode.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Messages in each synthetic store; the senders report's rate is also computed from this count.
constexpr uint32_t kMessages = 100000;
constexpr uint32_t kRootNid = 0x122;

// Made once and never destroyed: Qt must not be torn down by static destructors.
QApplication& App()
{
    // Built on the first call only; argc and argv are static because QApplication needs them to
    // stay valid for its whole life.
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "UiFindAndSearchBench";
        static char* argv[] = {name, nullptr};
        // The platform must be chosen before QApplication is constructed, so windows can be shown
        // without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        // Settings are redirected into a temporary folder, so the user's own settings are neither
        // read nor written.
        static QTemporaryDir config;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        return created;
    }();
    return *app;
}

QTemporaryDir& Scratch()
{
    // Allocated and never deleted, so the stores and trees written here stay for the whole process
    // and later benchmarks can reuse them.
    static auto* dir = new QTemporaryDir;
    return *dir;
}

// Each delivery of its event records the time since the previous delivery and posts the next one,
// so the longest interval shows how long the event queue went unserved.
class CPumpProbe : public QObject
{
public:
    // Call before the operation; the first probe event is only delivered once the operation or the
    // loop processes events.
    void Start()
    {
        m_clock.start();
        m_last = 0;
        m_maxGap = 0;
        m_running = true;
        QCoreApplication::postEvent(this, new QEvent(kProbeEvent));
    }
    // Also counts the stretch from the last delivery up to now, so a run that never processed
    // events reports its whole length: last delivery at 2,000,000 ns and Stop at 12,000,000 ns
    // return 10 ms.
    double Stop()
    {
        m_running = false;
        m_maxGap = std::max(m_maxGap, m_clock.nsecsElapsed() - m_last);
        return m_maxGap / 1e6;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kProbeEvent)
            return QObject::event(event);
        // After Stop the pending probe event is consumed without reposting, which ends the chain.
        if (m_running) {
            const qint64 now = m_clock.nsecsElapsed();
            m_maxGap = std::max(m_maxGap, now - m_last);
            m_last = now;
            QCoreApplication::postEvent(this, new QEvent(kProbeEvent));
        }
        return true;
    }

private:
    static constexpr QEvent::Type kProbeEvent = QEvent::Type(QEvent::User + 71);
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGap = 0;
    bool m_running = false;
};

// 100,000 messages, each from a sender of its own.
CStoreImage BuildDistinctSendersStore()
{
    CStoreBuilder builder{CStoreBuilderOptions{}};
    CNodeContent root;
    root.SetString(0x3001, QString(), false);
    builder.AddNode(kRootNid, kRootNid, root);
    CNodeContent folder;
    folder.SetString(0x3001, QStringLiteral("Inbox"), false);
    folder.SetInt32(0x3602, int32_t(kMessages));
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), false);
    builder.AddNode(kLargeFolderNid, kRootNid, folder);
    CTestMessage message;
    message.subject = QStringLiteral("A message");
    message.deliveryTime = FileTimeOfUtc(2020, 1, 2, 3, 4, 5);
    for (uint32_t i = 0; i < kMessages; ++i) {
        message.senderName = QStringLiteral("sender %1").arg(i);
        message.senderAddress = QStringLiteral("s%1@example.com").arg(i);
        builder.AddNode(MessageNid(i), kLargeFolderNid, MessageNodeContent(message, false));
    }
    return builder.Build();
}

// A shown frame with one 100,000-message store open, made once per kind.
CMainFrame& FrameWithStore(bool distinctSenders)
{
    // One frame per kind, created on first request and never deleted, so later benchmarks reuse
    // the opened and scanned store.
    static std::map<bool, CMainFrame*> frames;
    // A reference into the map, so the assignment below stores the new frame.
    CMainFrame*& frame = frames[distinctSenders];
    if (frame)
        return *frame;
    App();
    const QString path = Scratch().filePath(distinctSenders ? "distinct.pst" : "large.pst");
    const CStoreImage image =
        distinctSenders ? BuildDistinctSendersStore() : BuildLargeFolderStore(CStoreBuilderOptions{}, kMessages);
    image.WriteToFile(path);
    frame = new CMainFrame;
    frame->resize(1280, 800);
    frame->show();
    QCoreApplication::processEvents();
    // Each kind gets its own work folder in the scratch directory.
    frame->OpenAndScanStore(path, Scratch().filePath(distinctSenders ? "work1/" : "work0/"), SCAN_QUICK, false,
                            QString());
    QCoreApplication::processEvents();
    return *frame;
}

// Checking every top-level item makes the search cover all of them. When the view shows a proxy,
// the tree's index is mapped to the proxy, because setData goes through the shown model.
void TickAllRoots(CFindMessageDlg& dialog)
{
    CTreeCtrl& tree = dialog.GetTreeCtrl();
    QAbstractItemModel* shown = dialog.GetTreeView()->model();
    const auto* proxy = qobject_cast<QAbstractProxyModel*>(shown);
    for (HTREEITEM root = tree.GetRootItem(); root; root = tree.GetNextSiblingItem(root)) {
        const QModelIndex index = proxy ? proxy->mapFromSource(tree.IndexOf(root)) : tree.IndexOf(root);
        shown->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
}

// Runs the Find dialog (or a report by command) with body in place of its modal loop.
void RunDialog(CMainFrame& frame, int command, const std::function<void(CFindMessageDlg&)>& body)
{
    // Replaces the dialog's modal loop. The lambda captures body by reference, which is valid only
    // during this call, so the hook is cleared before returning.
    frame.m_runFindDlg = [&](CFindMessageDlg& dialog) {
        dialog.OnInitDialog();
        dialog.show();
        QCoreApplication::processEvents();
        TickAllRoots(dialog);
        body(dialog);
        dialog.close();
        return 1;
    };
    // Command 0 means the Find dialog itself; any other id goes through OnCommand.
    if (command)
        frame.OnCommand(command);
    else
        frame.OnFindMessage();
    frame.m_runFindDlg = nullptr;
}

void BM_FindAllMessages(benchmark::State& state)
{
    CMainFrame& frame = FrameWithStore(false);
    double maxGap = 0;
    size_t rows = 0;
    // The whole timed loop runs inside the dialog, so opening it and checking the roots are done
    // once and are not timed.
    RunDialog(frame, 0, [&](CFindMessageDlg& dialog) {
        dialog.m_editSubject->setText("message");
        CPumpProbe probe;
        for (auto _ : state) {
            probe.Start();
            dialog.m_btnFindNow->click();
            maxGap = std::max(maxGap, probe.Stop());
            rows = dialog.GetResultGrid().GetRowCount();
        }
    });
    state.counters["rows"] = double(rows);
    // kIsRate divides by elapsed time: 100,000 rows over 3 iterations in 1.5 s give 200,000
    // rows/s.
    state.counters["rows_per_s"] = benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["max_gap_ms"] = maxGap;
}

// "Mail flow density by senders": 97 senders, or a sender per message, where
// sorting and showing 100,000 groups is part of the run.
void BM_SendersReport(benchmark::State& state)
{
    // Arg 0 uses the standard large store and Arg 1 the one with a sender per message.
    const bool distinct = state.range(0) != 0;
    CMainFrame& frame = FrameWithStore(distinct);
    double maxGap = 0;
    size_t groups = 0;
    RunDialog(frame, ID_REPORT_BY_SENDER, [&](CFindMessageDlg& dialog) {
        CAnalyseDlg* page = dialog.GetAnalysePage();
        CPumpProbe probe;
        for (auto _ : state) {
            probe.Start();
            page->GetAnalyseButton()->click();
            // Pumps what the click left queued, so showing the groups counts in the timed run and
            // in the gap.
            QCoreApplication::processEvents();
            maxGap = std::max(maxGap, probe.Stop());
            groups = page->GetTable().GetRowCount();
        }
    });
    state.counters["groups"] = double(groups);
    // The rate counts the store's messages per run, not the groups shown.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["max_gap_ms"] = maxGap;
}

// 100,000 entries, one in ten named *.ost: all in one folder, or 1,000
// folders of 100.
QString BuildSearchTree(bool oneFolder)
{
    const QString root = Scratch().filePath(oneFolder ? "flat" : "nested");
    // A tree built earlier in this process is reused as it stands.
    if (QDir(root).exists())
        return root;
    constexpr int kEntries = 100000;
    for (int i = 0; i < kEntries; ++i) {
        // In the nested case, i / 100 puts entries 0–99 in d0 and 100–199 in d1, up to d999.
        const QString folder = oneFolder ? root : root + QStringLiteral("/d%1").arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(folder);
        // Every tenth entry ends in .ost (f0.ost, f10.ost, …), which makes 10,000 of the 100,000.
        QFile file(folder + QStringLiteral("/f%1.").arg(i) + (i % 10 == 0 ? "ost" : "txt"));
        // Opening for writing creates the file empty; nothing is written into it.
        file.open(QIODevice::WriteOnly);
    }
    return root;
}

void BM_OstFileSearch(benchmark::State& state)
{
    App();
    const QString root = BuildSearchTree(state.range(0) != 0);
    COstSearchDlg dialog;
    dialog.show();
    QCoreApplication::processEvents();
    dialog.findChild<QLineEdit*>("folder")->setText(root);
    QPushButton* search = dialog.findChild<QPushButton*>("search");
    double maxGap = 0;
    CPumpProbe probe;
    for (auto _ : state) {
        probe.Start();
        search->click();
        maxGap = std::max(maxGap, probe.Stop());
    }
    // Rows found by the last run.
    state.counters["found"] = double(dialog.findChild<QTableWidget*>("files")->rowCount());
    state.counters["entries_per_s"] = benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["max_gap_ms"] = maxGap;
}

} // namespace

// Each benchmark runs exactly three iterations, so its counters come from three runs.
BENCHMARK(BM_FindAllMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SendersReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OstFileSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
