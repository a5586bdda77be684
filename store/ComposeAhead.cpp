#include "store/ComposeAhead.h"

#include "platform/BinaryFile.h"
#include "platform/NewFile.h"
#include "platform/WorkFolders.h"
#include "platform/WrittenCopy.h"
#include "store/EngineRecords.h"
#include "store/MessageWriter.h"
#include "store/OstStore.h"

#include <QFile>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace {

constexpr uint16_t kPropSubject = 0x0037;
// More workers than this gain nothing: delivery on the run's thread is the
// limit by then.
constexpr int kMaxWorkers = 8;
// Workers that only compose: more than this slow each other down, GMime's
// objects being made and freed under GLib's locks, which are the whole
// process's (the 10k store to MBOX on 8 cores: 0.71 s with 6, 0.85 s with
// 8; on 4 cores 4 were best). A worker that converts waits for its own
// engine most of the time.
constexpr int kMaxComposingWorkers = 6;
// A worker costs before its first item: its thread, its share of memory to
// warm, and where it converts, an engine process of its own (tens of
// milliseconds of processor time to start, and the run converts the worker's
// first item meanwhile). A folder has one worker for so many of its items,
// up to the cores there are; one of fewer items is composed by the run
// itself. A small run pays for few workers, a big one gets them all.
constexpr size_t kItemsPerWorker = 16;
// Items composed ahead per worker, waiting for their delivery.
constexpr size_t kItemsAheadPerWorker = 4;
// A worker's engine has no file to finish when the compose-ahead ends: one
// still busy with an item nobody takes any more is ended after this long.
constexpr int kWorkerEngineCloseMs = 500;
// How often the run's wait for a worker's item dispatches the window's
// events, as its wait for its own engine does.
constexpr auto kTakePollInterval = std::chrono::milliseconds(20);
const QString kNotKeptText = QStringLiteral("The composed item could not be kept in the work folder");

// A composed EML the run's thread takes as bytes: at most this long.
constexpr uint64_t kReadBackLimit = 1024 * 1024;

std::optional<QByteArray> ReadSmallFile(const QString& path)
{
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.OpenReadWithLength(path, length) || length > kReadBackLimit)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (file.Read(bytes.data(), length) != length)
        return std::nullopt;
    return bytes;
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

int g_testCores = 0;

} // namespace

void SetComposeCoresForTests(int cores)
{
    g_testCores = cores;
}

struct CComposeAhead::CWorker
{
    std::unique_ptr<COstStore> store;
    std::unique_ptr<CWorkerWriter> writer;
    // Where the worker's store writes an item's dump when it is not written
    // into the item's own folder.
    QString dumpPath;
    std::thread thread;
    enum class Engine { None, Launched, Ready, Gone };
    Engine engine = Engine::None;
};

std::unique_ptr<CComposeAhead> CComposeAhead::Start(COstStore& store, CMessageWriter* composer)
{
    const int cores = g_testCores > 0 ? g_testCores : QThread::idealThreadCount();
    const int workers = std::min(cores, store.ConvertsEachItemToOneFile() ? kMaxWorkers : kMaxComposingWorkers);
    if (cores < 2 || store.m_nSaveTotal < kItemsPerWorker || !composer || !composer->CanComposeConcurrently())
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
    ahead->m_bConvert = store.ConvertsEachItemToOneFile();
    // The engine takes a source folder of limited length.
    ahead->m_bHandOver = store.SendsItemsAhead()
                      && ahead->m_strReadyFolder.size() + MakeGuidTempName().size() + 1 < kConvertPathChars;
    ahead->m_bReadBack = store.m_nSaveType == kSaveTypeMbox && !store.SavesThroughEngine()
                      && !store.m_saveOptions.m_bStoreTarget;
    ahead->m_bEmlInFolder = !ahead->m_bHandOver && (ahead->m_bConvert || ahead->m_bReadBack);
    ahead->m_pSource = &store;
    ahead->m_pComposer = composer;
    ahead->m_nMaxWorkers = static_cast<size_t>(workers);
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
        // A plan not kept leaves the items to the run, one at a time.
        const size_t wanted = items.size() / kItemsPerWorker;
        while (m_workers.size() < wanted && StartWorkerLocked()) {
        }
        if (m_workers.empty())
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
    const COstStore& source = *m_pSource;
    auto worker = std::make_unique<CWorker>();
    const QString folder = m_strBaseFolder + QStringLiteral("w%1/").arg(m_workers.size());
    worker->store = std::make_unique<COstStore>(folder);
    worker->dumpPath = folder + kPropertyDumpName;
    worker->store->m_strPropertyDumpPath = worker->dumpPath;
    worker->writer = std::make_unique<CWorkerWriter>(m_pComposer);
    if (!worker->store->OpenForComposing(source))
        return false;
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
    CWorker* raw = worker.get();
    try {
        raw->thread = std::thread([this, raw] { Work(*raw); });
    } catch (const std::system_error&) {
        // No thread to be had: the workers there are go on alone.
        return false;
    }
    m_workers.push_back(std::move(worker));
    m_nWindow = kItemsAheadPerWorker * m_workers.size();
    return true;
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
    // not answer): the run's thread is the window's, which stays alive, and
    // a cancel is seen, as while the run's own engine converts.
    const auto ready = [&] { return m_nTaken < m_results.size() && m_results[m_nTaken].has_value(); };
    while (!m_resultReady.wait_for(guard, kTakePollInterval, ready)) {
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
    guard.unlock();
    for (const QString& path : std::as_const(m_lastTakenFiles))
        QFile::remove(path);
    m_lastTakenFiles.clear();
    // A handed-over item's RTF body goes with its folder.
    if (!item.info.m_strRtfBodyFile.isEmpty() && !InFolder(item.info.m_strRtfBodyFile, item.handOverFolder))
        m_lastTakenFiles.append(item.info.m_strRtfBodyFile);
    // One place in the window came free: one worker can go on.
    m_jobReady.notify_one();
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
    ++m_nGeneration;
}

void CComposeAhead::Work(CWorker& worker)
{
    bool abandoned = false;
    for (;;) {
        CPlannedItem planned;
        size_t index = 0;
        uint64_t generation = 0;
        {
            std::unique_lock guard(m_lock);
            m_jobReady.wait(guard, [&] {
                return m_bStop || (m_nNext < m_plan.size() && m_nNext < m_nTaken + m_nWindow);
            });
            if (m_bStop) {
                abandoned = m_bAbandoned;
                break;
            }
            index = m_nNext++;
            planned = m_plan[index];
            generation = m_nGeneration;
        }
        CComposedItem item;
        try {
            item = ComposeOne(worker, planned);
        } catch (...) {
            // The run waits for every planned result: a failure is one too.
            item = CComposedItem();
            item.failed = true;
        }
        bool awaited = false;
        {
            std::lock_guard guard(m_lock);
            if (generation == m_nGeneration && index < m_results.size()) {
                m_results[index] = std::move(item);
                item = CComposedItem();
                awaited = index == m_nTaken;
            }
        }
        // A result of a plan dropped meanwhile is nobody's.
        RemoveFiles(item);
        ReleaseHandOver(item.handOverFolder);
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
    auto* ahead = static_cast<CComposeAhead*>(data);
    std::lock_guard guard(ahead->m_lock);
    return ahead->m_bStop ? 1 : 0;
}

CComposedItem CComposeAhead::ComposeOne(CWorker& worker, const CPlannedItem& planned)
{
    COstStore& store = *worker.store;
    CComposedItem item;
    // An item for the engine's own folder has its dump written there.
    const QString handOver = m_bHandOver || m_bEmlInFolder ? AcquireHandOver() : QString();
    store.m_strPropertyDumpPath = handOver.isEmpty() || !m_bHandOver ? worker.dumpPath : handOver + kPropertyDumpName;
    // Its EML too is written over the one its folder's last item left.
    store.m_strComposeTarget = handOver.isEmpty() ? QString() : handOver + kEngineEmlName;
    worker.writer->m_pItem = &item;
    store.m_bSavingLost = planned.lost;
    // The EML for the run's thread as bytes: kept as it is written, instead
    // of read back from the file.
    std::optional<CWrittenCopy> copy;
    if (m_bReadBack && !store.m_strComposeTarget.isEmpty())
        copy.emplace(store.m_strComposeTarget, static_cast<qsizetype>(kReadBackLimit));
    QString path;
    try {
        path = store.ShowItem(0, &planned.row);
    } catch (...) {
        item.failed = true;
    }
    store.m_bSavingLost = 0;
    worker.writer->m_pItem = nullptr;
    store.m_strComposeTarget.clear();
    item.info = store.m_itemInfo;
    item.composeError = store.m_strComposeError;
    // While the item's files are still where the worker's engine reads them.
    if (m_bConvert && !item.failed && !path.isEmpty())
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
    if (m_rewriteTyped && !item.failed && !path.isEmpty())
        item.typedRewritten = m_rewriteTyped(store, path);
    // The worker's work folder is emptied now and then: what the delivery
    // reads moves out of it first, unless it lies in the item's own folder.
    if (!handOver.isEmpty() && !path.isEmpty() && path == handOver + kEngineEmlName) {
        item.path = path;
        item.handOverFolder = handOver;
        // Taken here while it is fresh, the run's thread only writes it out;
        // the copy made while composing is not the file a rewrite replaced.
        if (m_bReadBack)
            item.emlBytes = copy && copy->m_bytes && !item.typedRewritten ? copy->m_bytes : ReadSmallFile(path);
        path.clear();
    } else {
        ReleaseHandOver(handOver);
    }
    if (!path.isEmpty() && KeepForDelivery(path, QStringLiteral(".eml"))) {
        item.path = path;
        // Its writeback starts here, on the worker, instead of all in the
        // run's sync at the end.
        if (store.DeliversComposedFile())
            StartWriteback(path);
    } else if (!path.isEmpty()) {
        QFile::remove(path);
        item.composeError = kNotKeptText;
    }
    // The engine's route: the dump it reads beside the item, and the RTF
    // body its item info may name. A name of a file that is not there stays
    // as the composition left it.
    QString dump = store.PropertyDumpPath();
    QFile converted(dump);
    // An item converted here needs its dump again only when the run converts
    // it itself after all: kept as bytes, its file is written over by the
    // worker's next item instead of a new one made.
    if (!item.convertedPath.isEmpty() && converted.open(QIODevice::ReadOnly))
        item.dumpBytes = converted.readAll();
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
        // The output as it will stand: its writeback starts now, as an EML's.
        StartWriteback(output);
        return output;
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
