#include "store/ComposeAhead.h"

#include "platform/NewFile.h"
#include "platform/WorkFolders.h"
#include "platform/WorkStop.h"
#include "platform/WrittenCopy.h"
#include "store/EngineRecords.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

constexpr uint16_t kPropSubject = 0x0037;
// Workers that convert each item with an engine of their own: past this
// many, the run waits on delivery and the items' files being made in one
// folder, and each added worker's engine costs more than it gains (10k short
// mails to MSG on 8 cores: 1.6 s with 6, 1.5 s with 8 for 15% more
// processor time).
constexpr int kMaxWorkers = 6;
// Workers that only compose: GMime's objects are made and freed under
// GLib's locks, which are the whole process's, so each added worker costs
// every other one (10k short mails to MBOX on 8 cores: 0.30 s and 0.81
// processor-seconds with 3, 0.27 s and 1.16 with 6; one item at a time 0.48 s
// and 0.46).
constexpr int kMaxComposingWorkers = 3;
// Workers that feed the run's one engine, which takes items sent ahead (a
// PST): one keeps up with it; more only compose side by side for nothing
// (10k short mails: 1.3 s with 1 or 2, 1.6-1.8 s with 8).
constexpr int kMaxFeedingWorkers = 2;
// A worker costs before its first item: its thread, its share of memory to
// warm, and where it converts, an engine process of its own (tens of
// milliseconds of processor time to start, and the run converts the worker's
// first item meanwhile). A folder has one worker for so many of its items,
// up to the cores there are; one of fewer items gets one worker, which
// starts no engine for it. A small run pays for few workers, a big one gets
// them all.
constexpr size_t kItemsPerWorker = 16;
// Items composed ahead per worker, waiting for their delivery, when each
// takes long (a big one, one converted); of quick ones twice a batch.
constexpr size_t kItemsAheadPerWorker = 4;
// A worker takes the next items in a batch worth about this much of its
// time, one lock and at most one wake for all of them: short mails take a
// tenth of a millisecond each, and one hand-over of each between threads
// cost as much as composing it.
constexpr int64_t kBatchNanos = 1'000'000;
constexpr size_t kMaxBatch = 8;
// A worker's engine has no file to finish when the compose-ahead ends: one
// still busy with an item nobody takes any more is ended after this long.
constexpr int kWorkerEngineCloseMs = 500;
// How often the run's wait for a worker's item dispatches the window's
// events, as its wait for its own engine does.
constexpr auto kTakePollInterval = std::chrono::milliseconds(20);
const QString kNotKeptText = QStringLiteral("The composed item could not be kept in the work folder");

// Set by tests: this many workers whatever the machine (-1: the machine decides).
std::atomic<int> g_nPinnedWorkers{-1};

// The cores this process may run on (taskset, a container's share).
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

// /proc/loadavg as it stands; empty where there is none.
QByteArray ReadLoadAverage()
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    return got > 0 ? QByteArray(text, static_cast<qsizetype>(got)) : QByteArray();
}

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The run's composer as a worker's store calls it: what the run does around
// the composer (CSaveRun::ComposeItemEml) is noted for the run's own thread,
// which does it when the item's turn comes.
class CWorkerWriter : public CMessageWriter
{
public:
    explicit CWorkerWriter(CMessageWriter* composer) : m_pComposer(composer) {}

    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override
    {
        m_pItem->composed = true;
        m_pItem->subject = props.GetString(kPropSubject, true);
        const QString path = ComposeReportingFailure(*m_pComposer, store, row, props, subnodes);
        m_pItem->blockDebris = store.m_bSavingLost && store.IsBlockDebris(props);
        return path;
    }

    CComposedItem* m_pItem = nullptr;

private:
    CMessageWriter* m_pComposer;
};

} // namespace


struct CComposeAhead::CWorker
{
    // Its place among the workers: those at or past the plan's number of
    // working workers sit it out.
    size_t index = 0;
    std::unique_ptr<COstStore> store;
    std::unique_ptr<CWorkerWriter> writer;
    // Where the worker's store writes an item's dump when it is not written
    // into the item's own folder.
    QString dumpPath;
    // Where it composes an item held in memory, should it outgrow that.
    QString heldPath;
    std::thread thread;
    enum class Engine { None, Launched, Ready, Gone };
    Engine engine = Engine::None;
    // It converts the items of its batch with its engine; else the run does.
    bool converts = false;
};

int CComposeAhead::WorkersAllowed(int cores, const QByteArray& loadAverage, int ownNow, int ownOfLate)
{
    // "0.52 0.58 0.59 3/467 12345": runnable threads, the last minute's
    // average and right now, ours among them. What runs beside the run,
    // taken as the more of the two, leaves the rest of the cores, one of
    // them the run's own thread.
    const QList<QByteArray> fields = loadAverage.simplified().split(' ');
    double others = 0;
    if (fields.size() >= 4) {
        bool averageRead = false;
        const double average = fields[0].toDouble(&averageRead);
        if (averageRead)
            others = std::max(others, average - ownOfLate);
        bool nowRead = false;
        const int now = fields[3].left(fields[3].indexOf('/')).toInt(&nowRead);
        if (nowRead)
            others = std::max(others, static_cast<double>(now - ownNow));
    }
    // A core counts when it is (nearly) free as a whole: a worker that has
    // to share one waits for it while the run waits for the worker.
    return std::max(0, static_cast<int>(std::floor(cores - 1 - others + 0.25)));
}

void CComposeAhead::PinWorkersForTests(int workers)
{
    g_nPinnedWorkers = std::max(-1, workers);
}

size_t CComposeAhead::FreeWorkers() const
{
    if (g_nPinnedWorkers >= 0)
        return m_nMaxWorkers;
    // Between plans only the run's thread runs; the workers of the last
    // one ran of late.
    const int cores = UsableCores();
    const int allowed = WorkersAllowed(cores, ReadLoadAverage(), 1, 1 + static_cast<int>(m_nWorking));
    return static_cast<size_t>(m_bHandOver && cores > 1 ? std::max(allowed, 1) : allowed);
}

std::unique_ptr<CComposeAhead> CComposeAhead::Start(COstStore& store, CMessageWriter* composer)
{
    const int pinned = g_nPinnedWorkers;
    // Workers pay only on cores nothing else uses: on a busy machine each
    // one given to an item the run waits for costs the run a time slice.
    const int cores = pinned >= 0 ? pinned + 1 : UsableCores();
    int allowed = pinned >= 0 ? pinned : WorkersAllowed(cores, ReadLoadAverage(), 1, 1);
    // Items sent ahead to the run's engine are never waited for one by one:
    // one worker keeps that engine fed even on a busy machine.
    if (store.SendsItemsAhead() && cores > 1)
        allowed = std::max(allowed, 1);
    const int most = store.SendsItemsAhead()               ? kMaxFeedingWorkers
                   : store.ConvertsEachItemToOneFile() ? kMaxWorkers
                                                       : kMaxComposingWorkers;
    const int spare = std::min(allowed, most);
    if (!composer || !composer->CanComposeConcurrently())
        return nullptr;
    if (store.m_bRawResults && store.m_pRawBlocks && !store.m_pRawBlocks->PrepareSharedLookups())
        return nullptr;
    const QString main = GetTempWorkFolder(store.m_strWorkFolder);
    if (main.isEmpty())
        return nullptr;
    std::unique_ptr<CComposeAhead> ahead(new CComposeAhead);
    // Inside the store's own work folder, registered, so that clearing that
    // folder for an item the run composes itself leaves the workers' alone.
    ahead->m_strBaseFolder = WithSlash(main) + QStringLiteral("((compose")
                           + MakeGuidTempName().mid(1, 8) + QStringLiteral("))/");
    ahead->m_strReadyFolder = ahead->m_strBaseFolder + QStringLiteral("ready/");
    if (!CreateFolderPath(ahead->m_strReadyFolder) || !RegisterOwnedWorkFolder(ahead->m_strBaseFolder)) {
        DeleteFolderTree(ahead->m_strBaseFolder);
        return nullptr;
    }
    // The run's thread is the window's, which must answer whatever the
    // item: it composes nothing itself, however few the items and busy the
    // machine. With no core to spare one worker composes in its stead, the
    // two threads taking turns on the core as the run's one did, and the
    // run's engine converts: an engine more would only share that core.
    ahead->m_bConvert = store.ConvertsEachItemToOneFile() && spare > 0;
    // The engine takes a source folder of limited length.
    ahead->m_bHandOver = store.SendsItemsAhead()
                      && ahead->m_strReadyFolder.size() + MakeGuidTempName().size() + 1 < kConvertPathChars;
    ahead->m_bHold = store.HoldsComposedEml();
    ahead->m_bEmlInFolder = !ahead->m_bHandOver && store.ConvertsEachItemToOneFile();
    // A work file is written back early only where it stays: renamed (or
    // linked) into the destination. One copied onto another drive is removed
    // right after, and its writeback only keeps the work folder's disk busy
    // (a save of short mails to MSG took three times as long with it). The
    // run's subfolders are made in the destination: one look for the run.
    ahead->m_bWriteBack = (ahead->m_bConvert || store.DeliversComposedFile())
                       && ReachesByRename(ahead->m_strReadyFolder, store.m_saveOptions.m_strOutputFolder);
    // Where an item is only composed, the run's thread would have time to
    // compose beside a lone worker while it waits: a second worker does so
    // instead. Where items are converted as well, that would take an engine
    // more, and where they are sent ahead, the run's thread keeps its own
    // engine fed.
    ahead->m_bWorkerForRun = !ahead->m_bConvert && !store.SendsItemsAhead();
    ahead->m_pSource = &store;
    ahead->m_pComposer = composer;
    ahead->m_nMaxWorkers = static_cast<size_t>(std::max(1, spare == 1 && ahead->m_bWorkerForRun ? 2 : spare));
    // Started workers are never moved: their threads hold them.
    ahead->m_workers.reserve(ahead->m_nMaxWorkers);
    return ahead;
}

CComposeAhead::~CComposeAhead()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
        DropLocked();
    }
    m_jobReady.notify_all();
    for (const auto& worker : m_workers)
        if (worker->thread.joinable())
            worker->thread.join();
    // Each store empties its own work folder as it goes.
    m_workers.clear();
    if (!m_strBaseFolder.isEmpty())
        DeleteFolderTree(m_strBaseFolder);
}

void CComposeAhead::Plan(std::vector<CPlannedItem> items)
{
    {
        std::lock_guard guard(m_lock);
        DropLocked();
        if (m_bStop)
            return;
        // One worker at least, in the run's stead, for a short plan or a
        // machine that became busy meanwhile; beside a lone one, a second
        // for the run's share. A plan not kept (no worker to be had) leaves
        // the items to the run, one at a time.
        size_t wanted = std::min(items.size() / kItemsPerWorker, FreeWorkers());
        if (wanted == 1 && m_bWorkerForRun)
            wanted = 2;
        wanted = std::max<size_t>(wanted, items.empty() ? 0 : 1);
        while (m_workers.size() < wanted && StartWorkerLocked()) {
        }
        m_nWorking = std::min(wanted, m_workers.size());
        if (m_nWorking == 0)
            return;
        m_plan = std::move(items);
        m_results.resize(m_plan.size());
    }
    m_jobReady.notify_all();
}

// A worker's store is made with its thread: a run that never needs the
// worker does not open the file once more nor set up its store's lists.
bool CComposeAhead::StartWorkerLocked()
{
    if (m_workers.size() >= m_nMaxWorkers)
        return false;
    std::unique_ptr<CWorker> worker = MakeWorker(QStringLiteral("w%1/").arg(m_workers.size()));
    if (!worker)
        return false;
    worker->index = m_workers.size();
    CWorker* raw = worker.get();
    try {
        raw->thread = std::thread([this, raw] { Work(*raw); });
    } catch (const std::system_error&) {
        // No thread to be had: the workers there are go on alone.
        return false;
    }
    m_workers.push_back(std::move(worker));
    return true;
}

std::unique_ptr<CComposeAhead::CWorker> CComposeAhead::MakeWorker(const QString& name)
{
    const COstStore& source = *m_pSource;
    auto worker = std::make_unique<CWorker>();
    const QString folder = m_strBaseFolder + name;
    worker->store = std::make_unique<COstStore>(folder);
    worker->dumpPath = folder + kPropertyDumpName;
    worker->heldPath = folder + kHeldEmlName;
    worker->store->m_strPropertyDumpPath = worker->dumpPath;
    worker->writer = std::make_unique<CWorkerWriter>(m_pComposer);
    // Made now, not by the first file the composition writes there: an
    // item held in memory writes none, and a typed one's rewrite then
    // writes it out in this folder.
    if (!CreateFolderPath(folder) || !worker->store->OpenForComposing(source))
        return nullptr;
    worker->store->m_pMessageWriter = worker->writer.get();
    // The worker's engine reads the item's info and dump from the
    // worker's own folder.
    CEngineLink& link = worker->store->m_engineLink;
    link.m_strEnginePath = source.m_engineLink.EnginePath();
    link.m_nReadyTimeoutMs = source.m_engineLink.m_nReadyTimeoutMs;
    link.m_nCloseTimeoutMs = kWorkerEngineCloseMs;
    link.m_nCancelWaitMs = kWorkerEngineCloseMs;
    link.m_strInfoFolder = folder;
    link.m_bQuiet = true;
    link.SetPumpCallback(&CComposeAhead::Stopping, this);
    return worker;
}

size_t CComposeAhead::BatchLocked() const
{
    if (m_nItemNanos <= 0)
        return 1;
    return std::clamp<size_t>(static_cast<size_t>(kBatchNanos / m_nItemNanos), 1, kMaxBatch);
}

size_t CComposeAhead::WindowLocked() const
{
    return std::max(kItemsAheadPerWorker, 2 * BatchLocked()) * std::max<size_t>(m_nWorking, 1);
}

CComposeAhead::CTake CComposeAhead::Take(const CItemRowRef& row, uint8_t lost, CComposedItem& item,
                                         const std::function<bool()>& stopping)
{
    std::unique_lock guard(m_lock);
    if (m_nTaken >= m_plan.size())
        return CTake::NotPlanned;
    const CPlannedItem& next = m_plan[m_nTaken];
    if (next.row.nid != row.nid || next.row.bidData != row.bidData || next.row.bidSub != row.bidSub
        || next.lost != lost)
        return CTake::NotPlanned;
    // A worker may have the item for long (a big one, an engine that does
    // not answer), or not have it yet (the workers are behind, or share the
    // run's core): the run's thread is the window's, which stays alive, and
    // a cancel is seen, as while the run's own engine converts. Composing
    // the item here instead would leave the window deaf for as long as the
    // item takes.
    const auto ready = [&] { return m_nTaken < m_results.size() && m_results[m_nTaken].has_value(); };
    if (!ready() && m_nNext == m_nTaken && m_nIdleWorkers > 0) {
        m_bWakeSent = true;
        m_jobReady.notify_all();
    }
    while (!ready()) {
        m_bRunWaiting = true;
        const bool came = m_resultReady.wait_for(guard, kTakePollInterval, ready);
        m_bRunWaiting = false;
        if (came)
            break;
        guard.unlock();
        const bool stop = stopping && stopping();
        guard.lock();
        if (stop) {
            StopLocked();
            guard.unlock();
            m_jobReady.notify_all();
            return CTake::Stopped;
        }
    }
    item = std::move(*m_results[m_nTaken]);
    m_results[m_nTaken].reset();
    ++m_nTaken;
    // Workers waiting for room are woken once half the window is free, for
    // a batch each, not for every item taken.
    const size_t window = WindowLocked();
    const bool wake = !m_bWakeSent && m_nIdleWorkers > 0 && m_nNext < m_plan.size()
                   && m_nTaken + window >= m_nNext + window / 2;
    m_bWakeSent = m_bWakeSent || wake;
    guard.unlock();
    for (const QString& path : std::as_const(m_lastTakenFiles))
        QFile::remove(path);
    m_lastTakenFiles.clear();
    // A handed-over item's RTF body goes with its folder.
    if (!item.info.m_strRtfBodyFile.isEmpty() && !InFolder(item.info.m_strRtfBodyFile, item.handOverFolder))
        m_lastTakenFiles.append(item.info.m_strRtfBodyFile);
    if (wake)
        m_jobReady.notify_all();
    return CTake::Taken;
}

void CComposeAhead::StopLocked()
{
    m_bStop = true;
    m_bAbandoned = true;
    DropLocked();
}

void CComposeAhead::Drop()
{
    std::lock_guard guard(m_lock);
    DropLocked();
}

void CComposeAhead::RemoveFiles(const CComposedItem& item)
{
    for (const QString& path : {item.path, item.dumpPath, item.info.m_strRtfBodyFile, item.convertedPath})
        if (!path.isEmpty() && !InFolder(path, item.handOverFolder))
            QFile::remove(path);
}

void CComposeAhead::DropLocked()
{
    for (const std::optional<CComposedItem>& result : m_results)
        if (result) {
            RemoveFiles(*result);
            if (!result->handOverFolder.isEmpty())
                m_freeHandOvers.push_back(result->handOverFolder);
        }
    for (const QString& path : std::as_const(m_lastTakenFiles))
        QFile::remove(path);
    m_lastTakenFiles.clear();
    m_plan.clear();
    m_results.clear();
    m_nNext = 0;
    m_nTaken = 0;
    m_bWakeSent = false;
    ++m_nGeneration;
}

void CComposeAhead::Work(CWorker& worker)
{
    // Once the run stops, the item under way gives up where it reads or
    // writes: the run's window waits for this thread to end, however big
    // the item.
    const CWorkStop stop(m_bStop);
    bool abandoned = false;
    std::vector<CPlannedItem> batch;
    std::vector<CComposedItem> results;
    for (;;) {
        size_t first = 0;
        uint64_t generation = 0;
        batch.clear();
        {
            std::unique_lock guard(m_lock);
            const auto claimable = [&] {
                return worker.index < m_nWorking && m_nNext < m_plan.size() && m_nNext < m_nTaken + WindowLocked();
            };
            while (!m_bStop && !claimable()) {
                ++m_nIdleWorkers;
                m_jobReady.wait(guard);
                --m_nIdleWorkers;
            }
            if (m_bStop) {
                abandoned = m_bAbandoned;
                break;
            }
            first = m_nNext;
            const size_t count = std::min({BatchLocked(), m_plan.size() - m_nNext, m_nTaken + WindowLocked() - m_nNext});
            batch.assign(m_plan.begin() + static_cast<std::ptrdiff_t>(first),
                         m_plan.begin() + static_cast<std::ptrdiff_t>(first + count));
            m_nNext += count;
            m_bWakeSent = false;
            generation = m_nGeneration;
            // An engine of its own is started for a plan that repays it: the
            // items of a short one are converted by the run's engine, which
            // is there anyway.
            worker.converts = m_bConvert && (worker.engine != CWorker::Engine::None || m_plan.size() >= kItemsPerWorker);
        }
        // The batch's results go to the run together: it waits once for
        // them, not once for each.
        results.clear();
        const auto started = std::chrono::steady_clock::now();
        for (const CPlannedItem& planned : batch) {
            // Nothing more of the batch once the run has stopped.
            if (m_bStop.load(std::memory_order_relaxed))
                break;
            try {
                results.push_back(ComposeOne(worker, planned));
            } catch (...) {
                // The run waits for every planned result: a failure is one too.
                results.emplace_back();
                results.back().failed = true;
            }
        }
        // A batch cut short by a stop says nothing of what an item takes.
        const bool whole = results.size() == batch.size();
        const int64_t nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()
            / static_cast<int64_t>(batch.size());
        bool awaited = false;
        {
            std::lock_guard guard(m_lock);
            // What an item takes, on average over the last few.
            if (whole)
                m_nItemNanos = m_nItemNanos <= 0 ? nanos : (m_nItemNanos * 3 + nanos) / 4;
            if (whole && generation == m_nGeneration && first + results.size() <= m_results.size()) {
                for (size_t i = 0; i < results.size(); ++i)
                    m_results[first + i] = std::move(results[i]);
                awaited = m_bRunWaiting && m_nTaken >= first && m_nTaken < first + results.size();
                results.clear();
            }
        }
        // Results of a plan dropped meanwhile are nobody's.
        for (CComposedItem& item : results) {
            RemoveFiles(item);
            ReleaseHandOver(item.handOverFolder);
        }
        // Only the run's thread waits for results, and only for the next one.
        if (awaited)
            m_resultReady.notify_one();
    }
    // On the thread that started it; the workers' engines end side by side.
    // Once the run stopped, an engine still busy with an item nobody takes
    // is not waited for.
    CEngineLink& link = worker.store->m_engineLink;
    if (abandoned)
        link.Abandon();
    else
        link.Close();
}

uint8_t CComposeAhead::Stopping(void* data)
{
    return static_cast<CComposeAhead*>(data)->m_bStop.load(std::memory_order_relaxed) ? 1 : 0;
}

CComposedItem CComposeAhead::ComposeOne(CWorker& worker, const CPlannedItem& planned)
{
    COstStore& store = *worker.store;
    CComposedItem item;
    // An item for the engine's own folder has its dump written there.
    const QString handOver = m_bHandOver || m_bEmlInFolder ? AcquireHandOver() : QString();
    store.m_strPropertyDumpPath = handOver.isEmpty() || !m_bHandOver ? worker.dumpPath : handOver + kPropertyDumpName;
    // Its EML too is written over the one its folder's last item left; one
    // the run only writes out is held in memory.
    store.m_strComposeTarget = !handOver.isEmpty() ? handOver + kEngineEmlName : m_bHold ? worker.heldPath : QString();
    worker.writer->m_pItem = &item;
    store.m_bSavingLost = planned.lost;
    std::optional<CWrittenCopy> held;
    if (m_bHold)
        held.emplace(store.m_strComposeTarget, static_cast<qsizetype>(kHeldEmlLimit), true);
    QString path;
    try {
        path = store.ShowItem(0, &planned.row);
    } catch (...) {
        item.failed = true;
    }
    store.m_bSavingLost = 0;
    worker.writer->m_pItem = nullptr;
    store.m_strComposeTarget.clear();
    if (held && held->m_bytes && !item.failed && !path.isEmpty()) {
        item.emlBytes = std::move(held->m_bytes);
        item.emlHeld = true;
    }
    held.reset();
    item.info = store.m_itemInfo;
    item.composeError = store.m_strComposeError;
    // While the item's files are still where the worker's engine reads them;
    // not for a run that has stopped, which would only end the engine again.
    if (worker.converts && !item.failed && !path.isEmpty() && !m_bStop.load(std::memory_order_relaxed))
        item.convertedPath = ConvertOne(worker, path);
    if (!handOver.isEmpty() && m_bHandOver) {
        if (!item.failed && !path.isEmpty() && HandOver(item, path, handOver))
            return item;
        ReleaseHandOver(handOver);
        item.handOverFolder.clear();
        if (!item.failed && !path.isEmpty())
            item.composeError = kNotKeptText;
        return item;
    }
    // A typed item's file as its delivery takes it: made here, beside the
    // other workers, not on the run's thread. Its RTF body is still here.
    // The rewrite sees the item (its EML held in memory is written out for it).
    if (m_rewriteTyped && !item.failed && !path.isEmpty()) {
        store.m_pItemAhead = &item;
        item.typedRewritten = m_rewriteTyped(store, path);
        store.m_pItemAhead = nullptr;
    }
    // Held in memory: no file to keep.
    if (item.emlHeld) {
        item.path = path;
        path.clear();
    }
    // The worker's work folder is emptied now and then: what the delivery
    // reads moves out of it first, unless it lies in the item's own folder.
    if (!handOver.isEmpty() && !path.isEmpty() && path == handOver + kEngineEmlName) {
        item.path = path;
        item.handOverFolder = handOver;
        path.clear();
    } else {
        ReleaseHandOver(handOver);
    }
    if (!path.isEmpty() && KeepForDelivery(path, QStringLiteral(".eml"))) {
        item.path = path;
        // Its writeback starts here, on the worker, instead of all in the
        // run's sync at the end.
        if (m_bWriteBack && store.DeliversComposedFile())
            StartWriteback(path);
    } else if (!path.isEmpty()) {
        QFile::remove(path);
        item.composeError = kNotKeptText;
    }
    // The engine's route: the dump it reads beside the item, and the RTF
    // body its item info may name. A name of a file that is not there stays
    // as the composition left it.
    QString dump = store.PropertyDumpPath();
    QFile dumpFile(dump);
    // An item converted here needs its dump again only when the run converts
    // it itself after all, and one the run converts needs it there: kept as
    // bytes, its file is written over by the worker's next item and the run
    // writes the bytes over its own, instead of a new file made and an old
    // one freed for every item. A big one (a long body) is handed over as a
    // file, which the run's thread, the window's, need not write. Only an
    // item to deliver takes its bytes: one that could not be read wrote no
    // dump of its own.
    const bool asBytes = !item.convertedPath.isEmpty()
                      || (store.SavesThroughEngine() && !item.failed && !item.path.isEmpty()
                          && dumpFile.size() <= static_cast<qint64>(kHeldEmlLimit));
    if (asBytes && dumpFile.open(QIODevice::ReadOnly))
        item.dumpBytes = dumpFile.readAll();
    else if (store.SavesThroughEngine() && QFile::exists(dump) && KeepForDelivery(dump, QStringLiteral(".tProp")))
        item.dumpPath = dump;
    QString& rtf = item.info.m_strRtfBodyFile;
    if (!rtf.isEmpty() && QFile::exists(rtf) && !KeepForDelivery(rtf, QStringLiteral(".Rtf")))
        rtf.clear();
    return item;
}

QString CComposeAhead::ConvertOne(CWorker& worker, const QString& emlPath)
{
    if (!EngineReady(worker))
        return {};
    const QString output = m_strReadyFolder + MakeGuidTempName() + QStringLiteral(".converted");
    if (worker.store->ConvertAhead(emlPath, output)) {
        const QString converted = worker.store->m_engineLink.OutputWrittenAs(output);
        // The output as it will stand: its writeback starts now, as an EML's.
        if (m_bWriteBack)
            StartWriteback(converted);
        return converted;
    }
    QFile::remove(output);
    return {};
}

// The worker's engine starts with its first item, which the run converts
// itself while the engine starts; the worker's next item waits for it. An
// engine ends on an item it cannot take; the run's own engine then ends on
// that item too, no later item is taken converted, and the worker's engine
// is not started again.
bool CComposeAhead::EngineReady(CWorker& worker)
{
    using Engine = CWorker::Engine;
    CEngineLink& link = worker.store->m_engineLink;
    switch (worker.engine) {
    case Engine::None:
        worker.engine = link.Launch(m_strReadyFolder, QString(), QString(), QString(), nullptr, 0) ? Engine::Launched
                                                                                                : Engine::Gone;
        return false;
    case Engine::Launched:
        worker.engine = link.FinishStart(nullptr) ? Engine::Ready : Engine::Gone;
        return worker.engine == Engine::Ready;
    case Engine::Ready:
        if (link.IsRunning())
            return true;
        worker.engine = Engine::Gone;
        return false;
    case Engine::Gone:
        break;
    }
    return false;
}

bool CComposeAhead::InFolder(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && path.startsWith(folder);
}

// The item's folders are used again and again, their files written over in
// place: an item makes no new folder and no new EML, info file or dump.
QString CComposeAhead::AcquireHandOver()
{
    int number = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_freeHandOvers.empty()) {
            QString folder = std::move(m_freeHandOvers.back());
            m_freeHandOvers.pop_back();
            return folder;
        }
        number = m_nHandOvers++;
    }
    const QString folder = m_strReadyFolder + QStringLiteral("item%1/").arg(number);
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ? folder : QString();
}

void CComposeAhead::ReleaseHandOver(const QString& folder)
{
    if (folder.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    m_freeHandOvers.push_back(folder);
}

bool CComposeAhead::HandOver(CComposedItem& item, const QString& emlPath, const QString& folder) const
{
    auto move = [](const QString& from, const QString& to) {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    // The dump is there already: the composition wrote it into the folder
    // (or, when it could not, left none there).
    bool kept = emlPath == folder + kEngineEmlName || move(emlPath, folder + kEngineEmlName);
    item.handOverFolder = folder;
    item.path = folder + kEngineEmlName;
    QString& rtf = item.info.m_strRtfBodyFile;
    if (kept && !rtf.isEmpty() && QFile::exists(rtf)) {
        kept = move(rtf, folder + kHandOverRtfName);
        rtf = folder + kHandOverRtfName;
    }
    if (kept)
        kept = COstStore::WriteItemInfoFileAt(folder + kItemInfoName, item.info);
    if (kept)
        return true;
    QFile::remove(emlPath);
    item.path.clear();
    rtf.clear();
    return false;
}

bool CComposeAhead::KeepForDelivery(QString& path, const QString& extension) const
{
    const QString kept = m_strReadyFolder + MakeGuidTempName() + extension;
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0)
        return false;
    path = kept;
    return true;
}
