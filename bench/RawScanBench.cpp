// The raw recovery scan's throughput next to a plain sequential read of the
// same file in the same 64 KB chunks, on the largest sample store and on a
// synthetic store of 1 GB written to a temporary file for the run; and the
// peak memory of the whole six-step scan on synthetic stores of 1 GB and
// 4 GB, each measured in a child process of its own so that one figure does
// not carry the other's peak.
#include "BenchSupport.h"
#include "LargeStoreWriter.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t kSyntheticSize = 1ull << 30;
constexpr uint64_t kChunk = 65536;

QTemporaryDir& BenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& SyntheticStore()
{
    static const QString path = [] {
        const QString p = BenchFolder().filePath(QStringLiteral("large.pst"));
        return WriteLargeStore(p, kSyntheticSize) ? p : QString();
    }();
    return path;
}

QString PathFor(int which)
{
    return which == 0 ? LargestFixture() : SyntheticStore();
}

double PlainRead(const CStoreFileHandle& file, std::vector<uint8_t>& buffer)
{
    const auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (uint64_t at = 0; at < file.Size(); at += kChunk) {
        file.ReadAt(at, buffer.data(), kChunk);
        sum += buffer[at % kChunk];
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainRead(benchmark::State& state)
{
    const QString path = PathFor(static_cast<int>(state.range(0)));
    CStoreFileHandle file;
    if (path.isEmpty() || !file.Open(path)) {
        state.SkipWithError("no store");
        return;
    }
    std::vector<uint8_t> buffer(kChunk);
    for (auto _ : state)
        PlainRead(file, buffer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}

// Each iteration reads the file plainly, then scans it (only the scan is the
// iteration's time), so both figures come from the same cache state and the
// same load on the machine; scan_per_read is the ratio of the two times.
void BM_RawScan(benchmark::State& state)
{
    const QString path = PathFor(static_cast<int>(state.range(0)));
    COstStore store{QString()};
    if (path.isEmpty() || !store.Open(path)) {
        state.SkipWithError("no store");
        return;
    }
    std::vector<uint8_t> buffer(kChunk);
    uint64_t blocks = 0;
    double readSeconds = 0;
    double scanSeconds = 0;
    for (auto _ : state) {
        readSeconds += PlainRead(store.m_file, buffer);
        // A fresh scanner per run, as for a fresh store.
        auto scanner = std::make_unique<CRawScanner>();
        scanner->m_pFile = &store.m_file;
        scanner->m_bAnsi = store.IsAnsi();
        scanner->m_b4KPages = store.m_b4KPages;
        const auto start = std::chrono::steady_clock::now();
        scanner->Run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scanSeconds += seconds;
        state.SetIterationTime(seconds);
        blocks = scanner->m_blockLists.GetCount();
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(store.m_file.Size());
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["read_GBps"] = bytes / readSeconds / 1e9;
    state.counters["scan_GBps"] = bytes / scanSeconds / 1e9;
    state.counters["scan_per_read"] = scanSeconds / readSeconds;
}

// The child opens the store and runs the whole scan, as the program does for
// a store opened in the quick mode, and reports its resident-set peak.
[[noreturn]] void ScanInChild(const QString& path, int out)
{
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    auto tree = std::make_unique<CTreeCtrl>();
    auto store = std::make_unique<COstStore>(PrivateRootFolder() + MakeGuidTempName() + "/");
    store->m_hRootItem = tree->InsertItem(QStringLiteral("store"), 0, 0);
    long figures[3] = {before.ru_maxrss, 0, 0};
    if (store->Open(path)) {
        store->Scan(tree.get(), false, QString());
        figures[2] = static_cast<long>(store->m_rawScanner.m_blockLists.GetCount());
    }
    store.reset();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    figures[1] = after.ru_maxrss;
    const ssize_t written = write(out, figures, sizeof(figures));
    _exit(written == sizeof(figures) ? 0 : 1);
}

void BM_FullScanPeakMemory(benchmark::State& state)
{
    const uint64_t size = static_cast<uint64_t>(state.range(0)) << 30;
    const QString path = BenchFolder().filePath(QStringLiteral("peak-%1.pst").arg(state.range(0)));
    if (!WriteLargeStore(path, size)) {
        QFile::remove(path);
        state.SkipWithError("could not write the store");
        return;
    }
    long figures[3] = {};
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            ScanInChild(path, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        const bool got = child > 0 && read(pipeEnds[0], figures, sizeof(figures)) == sizeof(figures);
        close(pipeEnds[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (!got) {
            state.SkipWithError("the scan did not report");
            break;
        }
    }
    QFile::remove(path);
    state.counters["file_GB"] = static_cast<double>(size) / (1 << 30);
    state.counters["start_RSS_MB"] = static_cast<double>(figures[0]) / 1024.0;
    state.counters["peak_RSS_MB"] = static_cast<double>(figures[1]) / 1024.0;
    state.counters["blocks"] = static_cast<double>(figures[2]);
}

} // namespace

// 0: the largest sample store; 1: the synthetic 1 GB store.
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScan)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Store sizes in GB; one child scan each, the stores written for the run
// and removed after it.
BENCHMARK(BM_FullScanPeakMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
