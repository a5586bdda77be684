// The raw recovery scan's throughput next to a plain sequential read of the
// same file in the same 64 KB chunks, on the largest sample store and on a
// synthetic store of 1 GB written to a temporary file for the run.
#include "BenchSupport.h"
#include "LargeStoreWriter.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr uint64_t kSyntheticSize = 1ull << 30;
constexpr uint64_t kChunk = 65536;

const QString& SyntheticStore()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("large.pst"));
        return WriteLargeStore(p, kSyntheticSize) ? p : QString();
    }();
    return path;
}

QString PathFor(int which)
{
    return which == 0 ? LargestFixture() : SyntheticStore();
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
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t at = 0; at < file.Size(); at += kChunk) {
            file.ReadAt(at, buffer.data(), kChunk);
            sum += buffer[at % kChunk];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}

void BM_RawScan(benchmark::State& state)
{
    const QString path = PathFor(static_cast<int>(state.range(0)));
    COstStore store{QString()};
    if (path.isEmpty() || !store.Open(path)) {
        state.SkipWithError("no store");
        return;
    }
    // A fresh scanner per run (as for a fresh store), made and destroyed
    // outside the timing: its lists' buffers are not the scan.
    uint64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scanner = std::make_unique<CRawScanner>();
        scanner->m_pFile = &store.m_file;
        scanner->m_bAnsi = store.IsAnsi();
        scanner->m_b4KPages = store.m_b4KPages;
        state.ResumeTiming();
        scanner->Run();
        state.PauseTiming();
        blocks = scanner->m_blockLists.GetCount();
        scanner.reset();
        state.ResumeTiming();
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.m_file.Size()));
}

} // namespace

// 0: the largest sample store; 1: the synthetic 1 GB store.
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
