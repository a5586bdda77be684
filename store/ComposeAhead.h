#pragma once
// Composing the items of a save run ahead of their delivery, on worker
// threads. Each worker reads the store file through a store object of its own
// (its own descriptor of the same file, its own caches and work folder) and
// composes with the run's composer; where each item becomes one file of the
// engine's, it converts the item too, with an engine of its own. The run
// takes the results one by one in the order it planned them, so numbering,
// reports and outputs are those of one sequential run; only the composing
// and converting overlap.
#include "store/ItemInfo.h"
#include "store/ItemRowRef.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class COstStore;
class CMessageWriter;

// The name of an item's RTF body in its hand-over folder.
inline const QString kHandOverRtfName = QStringLiteral("body.Rtf");
// An EML the run only writes out is composed into memory up to this size
// (CComposedItem::emlHeld); past it, into a work file of this name.
inline const QString kHeldEmlName = QStringLiteral("composed.eml");
constexpr qsizetype kHeldEmlLimit = 1024 * 1024;

// What composing one item left for its delivery and the run's report: made
// by a worker, handed to the run whole (CComposeAhead::Take) and delivered
// from there (COstStore::m_pItemAhead).
struct CComposedItem
{
    // The composed EML, moved out of the worker's work folder; empty for none.
    QString path;
    // The item's property dump for the conversion engine, moved likewise;
    // empty for none.
    QString dumpPath;
    // The same as bytes, for an item converted ahead (then dumpPath is empty).
    std::optional<QByteArray> dumpBytes;
    // The composed EML itself as well, where the run only writes it out (an
    // EML file, an MBOX message) and it is small.
    std::optional<QByteArray> emlBytes;
    // emlBytes is the composed EML: it was kept in memory instead of a file,
    // and path names no file (COstStore::HoldsComposedEml).
    bool emlHeld = false;
    // The item as the worker's own engine converted it, in the ready
    // folder; empty when the run is to convert it itself.
    QString convertedPath;
    // The folder that holds the item for the engine, each file under the
    // engine's name (COstStore::SendsItemsAhead); path then lies in it and
    // dumpPath is empty. Where items are not sent ahead, the folder holds
    // the EML alone (path), for the run to read and give back.
    QString handOverFolder;
    CItemInfo info;
    QString composeError;
    // The item's subject as the run names it in reports.
    QString subject;
    // The composer was asked (the item's properties were read).
    bool composed = false;
    // An entry of the raw scan that is block debris, not an item.
    bool blockDebris = false;
    // Reading or composing the item ended in an exception.
    bool failed = false;
    // The worker made the delivery's rewrite of a typed item (see
    // CComposeAhead::SetTypedItemRewrite): the run does not make it again.
    bool typedRewritten = false;
    // The delivery sent the item to the engine without waiting for its
    // answer (COstStore::SendItemAhead): the run takes handOverFolder and
    // gives it back once the engine has answered.
    bool sentAhead = false;
};


struct CPlannedItem
{
    CItemRowRef row;
    uint8_t lost = 0;
};

class CComposeAhead
{
public:
    // Workers for store's save run composing with composer, on the cores
    // other programs leave free, and one at least, in the run's stead, when
    // none is (a single core, or every core busy): the run's thread is the
    // window's. Null when the composer cannot be shared, or the store's
    // lookups or work folder cannot be (then the run composes item by item).
    static std::unique_ptr<CComposeAhead> Start(COstStore& store, CMessageWriter* composer);
    // How many workers a run may add beside its own thread, of cores usable
    // cores, with the system's load average text (/proc/loadavg): ownNow of
    // its runnable threads now are the run's own, ownOfLate of those it
    // averages.
    static int WorkersAllowed(int cores, const QByteArray& loadAverage, int ownNow, int ownOfLate);
    // Tests: every run gets workers as if the machine had workers free
    // cores for them, busy or not (0: none; -1: the machine decides again).
    static void PinWorkersForTests(int workers);
    ~CComposeAhead();
    CComposeAhead(const CComposeAhead&) = delete;
    CComposeAhead& operator=(const CComposeAhead&) = delete;

    // The items the run is about to save, in its order. Replaces any plan
    // not taken whole. Workers start here, as many as the plan's length
    // repays, one at least.
    void Plan(std::vector<CPlannedItem> items);
    enum class CTake
    {
        Taken,
        // row is not the next planned item (or nothing is planned): the run
        // composes it itself.
        NotPlanned,
        // stopping said stop before the item came: the workers and their
        // engines stop at once, and nothing more is planned.
        Stopped,
    };
    // The next planned item's composition, waiting for it as the run waits
    // for its own engine: stopping (the run's cancel poll, which keeps the
    // window alive) is asked every few milliseconds meanwhile.
    CTake Take(const CItemRowRef& row, uint8_t lost, CComposedItem& item, const std::function<bool()>& stopping);
    // Forgets what is planned and not taken; its files go.
    void Drop();
    // Gives back an item's folder for the engine (CComposedItem::handOverFolder)
    // once the engine is done with it: a later item is put there.
    void ReleaseHandOver(const QString& folder);
    // What the delivery does first to the composed file of a contact,
    // appointment, task or journal entry, for the workers to do instead: it
    // rewrites the file in place and is true for such an item (rewritten or
    // left as composed), false for mail. Set before the first plan.
    void SetTypedItemRewrite(std::function<bool(COstStore&, const QString&)> rewrite)
    {
        m_rewriteTyped = std::move(rewrite);
    }

private:
    struct CWorker;

    CComposeAhead() = default;
    void Work(CWorker& worker);
    // One worker more; false when all are started or none can be.
    bool StartWorkerLocked();
    // A worker's store, writer and engine link in the folder name under the
    // compose-ahead's own; null when its store cannot be opened.
    std::unique_ptr<CWorker> MakeWorker(const QString& name);
    // Workers the machine has cores for now.
    size_t FreeWorkers() const;
    // The items a worker takes at once, and how far composing may run ahead
    // of delivery (bounding the composed items waiting on disk): from what
    // an item has taken of late and the workers at work.
    size_t BatchLocked() const;
    size_t WindowLocked() const;
    CComposedItem ComposeOne(CWorker& worker, const CPlannedItem& planned);
    // The worker's engine's output of the item it has just composed; empty
    // for none.
    QString ConvertOne(CWorker& worker, const QString& emlPath);
    bool EngineReady(CWorker& worker);
    // The cancel poll of a worker's wait for its engine: the compose-ahead
    // ends or the run stopped.
    static uint8_t Stopping(void* data);
    // The run stopped while it waited: what is planned goes, and the workers
    // end their engines without waiting for them.
    void StopLocked();
    bool KeepForDelivery(QString& path, const QString& extension) const;
    // A folder for an item's files for the engine, free or new; empty when
    // none can be made.
    QString AcquireHandOver();
    // Moves the composed item's files into folder under the names the engine
    // reads there, with its info file; false (the EML gone) when that fails.
    bool HandOver(CComposedItem& item, const QString& emlPath, const QString& folder) const;
    static bool InFolder(const QString& path, const QString& folder);
    // An item's files but those of its folder, which stay to be written over.
    static void RemoveFiles(const CComposedItem& item);
    void DropLocked();

    // Started as the plans need them, up to m_nMaxWorkers.
    std::vector<std::unique_ptr<CWorker>> m_workers;
    // A lone worker gets a second for the share of composing the run's
    // thread would otherwise take while it waits.
    bool m_bWorkerForRun = false;
    size_t m_nMaxWorkers = 0;
    // The run's store the workers' stores are opened like, and its composer.
    const COstStore* m_pSource = nullptr;
    CMessageWriter* m_pComposer = nullptr;
    QString m_strBaseFolder;
    QString m_strReadyFolder;
    // Each worker converts the items it composes (ConvertsEachItemToOneFile).
    bool m_bConvert = false;
    // Each item goes to the run's engine in a folder of its own
    // (COstStore::SendsItemsAhead).
    bool m_bHandOver = false;
    // The composed EML is only read by the run (converted), never delivered
    // itself: it is written over a folder's last one.
    bool m_bEmlInFolder = false;
    // The run only writes each EML out (COstStore::HoldsComposedEml): small
    // ones are composed into memory and go to it as bytes
    // (CComposedItem::emlHeld).
    bool m_bHold = false;
    // The items' files in the ready folder reach the destination renamed,
    // not copied: their writeback may start as they are made.
    bool m_bWriteBack = false;
    std::function<bool(COstStore&, const QString&)> m_rewriteTyped;
    // The workers at work on the plan (the others wait): no more than the
    // machine had cores for when it was made.
    size_t m_nWorking = 0;
    // Workers waiting for work or for room in the window, and whether the
    // run has woken them since one last took a batch.
    size_t m_nIdleWorkers = 0;
    bool m_bWakeSent = false;
    // The run's thread waits for the next result.
    bool m_bRunWaiting = false;
    // The time composing an item took of late, in nanoseconds.
    int64_t m_nItemNanos = 0;

    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::condition_variable m_resultReady;
    std::vector<CPlannedItem> m_plan;
    std::vector<std::optional<CComposedItem>> m_results;
    size_t m_nNext = 0;
    size_t m_nTaken = 0;
    // The files of the item taken last that its delivery may still read
    // (its RTF body); they go when the next one is taken.
    QStringList m_lastTakenFiles;
    // The items' folders for the engine not in use, and how many were made.
    std::vector<QString> m_freeHandOvers;
    int m_nHandOvers = 0;
    // Results of a dropped plan that arrive late are discarded by this.
    uint64_t m_nGeneration = 0;
    // Set under the lock, with the plan dropped; read without it too, by
    // the workers between their items and inside the item under way
    // (CWorkStop).
    std::atomic<bool> m_bStop{false};
    // Stopped by the run (StopLocked) rather than at its end.
    bool m_bAbandoned = false;
};
