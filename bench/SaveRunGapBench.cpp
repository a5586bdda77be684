// How long the window goes unserved while a save run takes one big item: a
// folder of short mails with one big item among them (200,000 recipients, a
// 50 MB body or a 100 MB attachment) saved by the real save run to each
// type, its cancel poll pumping the window's events as the main window's
// does. A 2 ms timer of the window's thread records the longest gap between
// its turns during the run ("gap ms"), and the longest without the time the
// thread waited for a core the system gave to others ("own gap ms"): on a
// shared machine only the second is the run's doing. The Cancel cases ask
// to stop while the big item is in hand and report when the run's poll
// first saw it ("seen ms") and when the run ended ("ended ms"), both after
// the asking.
//
// Workers are the machine's choice, as in the program; OST_GAP_WORKERS=N
// pins them (0: none). Run it under taskset to see one or two cores. The
// stores are written once into the working folder (SaveRunGap-*.pst) and
// kept.
#include "BenchProcess.h"
#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "StoreFileWriter.h"
#include "TestMailItem.h"

#include "export/ItemComposer.h"
#include "export/PdfPrinter.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "platform/widgets/MessagePump.h"
#include "properties/ItemRendering.h"
#include "store/ComposeAhead.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Short mails before and after the big one: a folder long enough for workers.
constexpr int kShortItems = 20;

enum class CBig { Recipients, Body, Attachment };

const char* BigName(CBig big)
{
    switch (big) {
    case CBig::Recipients: return "recipients200k";
    case CBig::Body: return "body50MB";
    case CBig::Attachment: return "attachment100MB";
    }
    return "";
}

void Setup()
{
    static const bool done = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Private work folders: the user's are shared with other runs.
        static QTemporaryDir root;
        const QString run = root.filePath(QStringLiteral("run"));
        const QString cache = root.filePath(QStringLiteral("cache"));
        QDir().mkpath(run);
        QDir().mkpath(cache);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        CoreApp("SaveRunGapBench");
        SetPrintProgramPath(QStringLiteral(PRINTHTML_PATH));
        const QByteArray pinned = qgetenv("OST_GAP_WORKERS");
        if (!pinned.isEmpty())
            CComposeAhead::PinWorkersForTests(pinned.toInt());
        return true;
    }();
    (void)done;
}

CTestMailItem ShortItem(int i)
{
    CTestMailItem item;
    item.subject = QStringLiteral("Short %1").arg(i);
    item.senderName = QStringLiteral("Sender");
    item.senderAddress = QStringLiteral("sender@example.com");
    item.body = QStringLiteral("A short message.\r\n");
    item.deliveryTime = 0x01D3B58F6B1E0000ull + static_cast<uint64_t>(i);
    item.recipients.push_back({QStringLiteral("Reader"), QStringLiteral("reader@example.com")});
    return item;
}

CTestMailItem BigItem(CBig big)
{
    CTestMailItem item = ShortItem(kShortItems);
    item.subject = QStringLiteral("The big one");
    switch (big) {
    case CBig::Recipients:
        for (int i = 0; i < 200'000; ++i)
            item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("reader%1@example.com").arg(i),
                                       static_cast<uint32_t>(1 + i % 3)});
        break;
    case CBig::Body: {
        const QString line = QStringLiteral("A line of a very long body, one of very many of its kind.\r\n");
        item.body.reserve(50 * 1024 * 1024);
        while (item.body.size() < 50 * 1024 * 1024)
            item.body += line;
        break;
    }
    case CBig::Attachment: {
        CTestAttachment attachment;
        attachment.name = QStringLiteral("big.bin");
        QByteArray data(100 * 1024 * 1024, Qt::Uninitialized);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (char& c : data) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        attachment.data = data;
        item.attachments.push_back(attachment);
        break;
    }
    }
    return item;
}

// Written in a process of its own, so that the item's memory is not this one's.
QString StorePath(CBig big)
{
    const QString path =
        QDir::current().absoluteFilePath(QStringLiteral("SaveRunGap-%1.pst").arg(QLatin1String(BigName(big))));
    if (QFile::exists(path))
        return path;
    const pid_t pid = fork();
    if (pid == 0) {
        CStoreFileWriter file;
        if (!file.Create(path + QStringLiteral(".part")))
            _exit(1);
        CStoreBuilder builder{CStoreBuilderOptions()};
        builder.SetBlockSink(&file);
        CMailStoreWriter writer(builder, QStringLiteral("SaveRunGap"));
        const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
        for (int i = 0; i < kShortItems; ++i)
            writer.AddMessage(inbox, MailItemNodeContent(ShortItem(i), false));
        writer.AddMessage(inbox, MailItemNodeContent(BigItem(big), false));
        for (int i = kShortItems + 1; i <= 2 * kShortItems; ++i)
            writer.AddMessage(inbox, MailItemNodeContent(ShortItem(i), false));
        writer.Finish();
        _exit(file.Finish(builder) ? 0 : 1);
    }
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return QFile::rename(path + QStringLiteral(".part"), path) ? path : QString();
}

struct CGaps
{
    double longestMs = 0;
    double ownLongestMs = 0;
    double seenMs = -1;
    double endedMs = -1;
    uint32_t saved = 0;
};

// One run; with cancel set, the stop is asked a little after the run has
// delivered the items before the big one, as a user's click would come.
bool SaveOnce(const QString& storePath, int saveType, bool cancel, CGaps& gaps)
{
    COstStore store(GetTempWorkFolder(QString()));
    if (!store.Open(storePath))
        return false;
    CItemRendering renderer;
    store.m_pRenderer = &renderer;
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(QStringLiteral("SaveRunGap.pst"), 9, 9);
    store.Scan(&tree, false, QString());
    QTemporaryDir dest;
    CSaveRun run(store);
    run.m_hStartItem = store.m_hRootItem;
    run.m_nSaveType = saveType;
    run.m_strSaveFolder = dest.path();
    const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
    run.m_pComposer = composer.get();

    CGapClock gapClock;
    const QElapsedTimer& clock = gapClock.clock;
    std::atomic<int64_t> askedAt{-1};
    int64_t seenAt = -1;
    std::thread asker;
    run.m_cancel = [&] {
        PumpWaitingMessages();
        if (askedAt.load() < 0)
            return false;
        if (seenAt < 0)
            seenAt = clock.nsecsElapsed();
        return true;
    };
    run.m_progress = [&](uint32_t saved) {
        if (cancel && saved == kShortItems && !asker.joinable())
            asker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                askedAt = clock.nsecsElapsed();
            });
    };
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&gapClock] { gapClock.Tick(); });
    timer.start();
    gapClock.Start();
    const CSaveRunResult result = run.Run();
    gapClock.Tick();
    const int64_t ended = gapClock.last;
    timer.stop();
    if (asker.joinable())
        asker.join();
    gaps.longestMs = gapClock.longest / 1e6;
    gaps.ownLongestMs = gapClock.ownLongest / 1e6;
    gaps.saved = result.m_nSaved;
    if (askedAt >= 0) {
        gaps.seenMs = seenAt >= 0 ? (seenAt - askedAt) / 1e6 : -1;
        gaps.endedMs = (ended - askedAt) / 1e6;
    }
    return true;
}

void Gap(benchmark::State& state, CBig big, int saveType, bool cancel)
{
    Setup();
    const QString path = StorePath(big);
    if (path.isEmpty()) {
        state.SkipWithError("the store was not written");
        return;
    }
    CGaps gaps;
    for (auto _ : state)
        if (!SaveOnce(path, saveType, cancel, gaps))
            state.SkipWithError("the store cannot be opened");
    state.counters["gap ms"] = gaps.longestMs;
    state.counters["own gap ms"] = gaps.ownLongestMs;
    state.counters["saved"] = gaps.saved;
    if (cancel) {
        state.counters["seen ms"] = gaps.seenMs;
        state.counters["ended ms"] = gaps.endedMs;
    }
}

const struct
{
    int type;
    const char* name;
} kTypes[] = {
    {kSaveTypeEml, "eml"}, {kSaveTypeMbox, "mbox"}, {kSaveTypeMsg, "msg"},
    {kSaveTypeHtml, "html"}, {kSaveTypePst, "pst"}, {kSaveTypePdf, "pdf"},
};

const bool kRegistered = [] {
    for (CBig big : {CBig::Recipients, CBig::Body, CBig::Attachment})
        for (const auto& type : kTypes) {
            // A 50 MB body printed is tens of thousands of pages.
            if (big == CBig::Body && type.type == kSaveTypePdf)
                continue;
            for (bool cancel : {false, true}) {
                const std::string name = std::string(cancel ? "Cancel/" : "Gap/") + BigName(big) + "/" + type.name;
                benchmark::RegisterBenchmark(name.c_str(), [big, type = type.type, cancel](benchmark::State& state) {
                    Gap(state, big, type, cancel);
                })->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
            }
        }
    return true;
}();

} // namespace
