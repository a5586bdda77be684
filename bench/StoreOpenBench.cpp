// Store opening speed: open + NBT folder walk + every folder's property
// context, on the largest sample store and on a synthetic store of 100,000
// messages; and the throughput of both block encodings.
#include "BenchSupport.h"
#include "StoreBuilder.h"
#include "platform/WorkFolders.h"
#include "store/BlockCrypt.h"
#include "store/OstStore.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Together with the next constant this gives 100 folders of 1,000 messages each, the 100,000
// messages of the synthetic store.
constexpr uint32_t kSyntheticFolders = 100;
constexpr uint32_t kMessagesPerFolder = 1000;

// Written once per run into a temporary folder.
const QString& SyntheticStore()
{
    // Static, so the written file outlives the lambda below and stays for the whole run; the
    // folder and file are removed when it is destroyed at exit.
    static QTemporaryDir dir;
    // The lambda runs only on the first call, so the store is built and written once and every
    // later call returns the same path.
    static const QString path = [] {
        CStoreBuilder builder(CStoreBuilderOptions{});
        // The root is added as its own parent; every folder below hangs from it.
        builder.AddNode(0x122, 0x122, NamedFolder(QString(), 0));
        uint32_t messageIndex = 1;
        for (uint32_t f = 0; f < kSyntheticFolders; ++f) {
            // Folder nids step by 32, so the low five bits always stay those of the base: folder 0
            // gets 0x10002, folder 1 0x10022, folder 99 0x10C62.
            const uint32_t folderNid = 0x10002 + (f << 5);
            builder.AddNode(folderNid, 0x122, NamedFolder(QStringLiteral("Folder %1").arg(f), kMessagesPerFolder));
            // messageIndex keeps counting across folders, from 1 up to 100,000, so every message
            // name and nid is unique in the store.
            for (uint32_t m = 0; m < kMessagesPerFolder; ++m, ++messageIndex) {
                CNodeContent message;
                message.SetString(0x0037, QStringLiteral("Message %1").arg(messageIndex), false);
                message.SetInt32(0x0E07, 1);
                // Same stepping by 32: message 1 gets nid 0x100024, message 2 0x100044.
                builder.AddNode(0x100004 + (messageIndex << 5), folderNid, message);
            }
        }
        const QString file = dir.filePath(QStringLiteral("synthetic.pst"));
        builder.Build().WriteToFile(file);
        return file;
    }();
    return path;
}

// Each iteration builds and opens a new store object, walks it, then reads the property context of
// every node the walk returned.
void OpenWalkAndReadFolders(benchmark::State& state, const QString& path)
{
    int64_t folders = 0;
    for (auto _ : state) {
        // A new work path is made each iteration, so no opened state carries over from the
        // previous one.
        COstStore store(PrivateRootFolder() + MakeGuidTempName() + "/");
        if (!store.Open(path)) {
            // A failed open ends the benchmark with an error instead of timing nothing.
            state.SkipWithError("store does not open");
            return;
        }
        CInt64List nids, bidData, bidSub, parents;
        // The four lists are filled in parallel; the loop relies on bidData[i] belonging to
        // nids[i].
        store.WalkBTrees(nids, bidData, bidSub, parents);
        for (size_t i = 0; i < nids.GetCount(); ++i) {
            CSubnodeList subnodes;
            CPropertyList props;
            CHeapBlockMap blockMap;
            store.ReadNodeProperties(static_cast<uint64_t>(bidData.GetAt(i)), props, subnodes, blockMap);
            // DoNotOptimize keeps the read string live, so the property decoding is not dropped by
            // the optimizer.
            benchmark::DoNotOptimize(props.GetString(0x3001, false));
            props.RemoveAll();
        }
        folders += static_cast<int64_t>(nids.GetCount());
    }
    // kAvgIterations divides the total by the iteration count, so the counter shows nodes per
    // open: 3 iterations of 100 nodes report 100.
    state.counters["folders"] = benchmark::Counter(static_cast<double>(folders), benchmark::Counter::kAvgIterations);
    // File size in MiB, read once after the timed loop.
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

void BM_OpenLargestFixture(benchmark::State& state)
{
    OpenWalkAndReadFolders(state, LargestFixture());
}
BENCHMARK(BM_OpenLargestFixture)->Unit(benchmark::kMillisecond);

void BM_OpenSynthetic100kMessages(benchmark::State& state)
{
    OpenWalkAndReadFolders(state, SyntheticStore());
}
BENCHMARK(BM_OpenSynthetic100kMessages)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    // A 64 KiB block whose bytes are i * 31 truncated to 8 bits, so the pattern repeats every 256
    // bytes.
    std::vector<uint8_t> block(65536);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 31);
    const int method = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Decoding is in place, so each iteration works on the previous iteration's output rather
        // than on the original pattern.
        CryptDecode(block.data(), static_cast<uint32_t>(block.size()), 0x1234, method);
        benchmark::DoNotOptimize(block.data());
    }
    // Lets the library report throughput: 1,000 iterations of 65,536 bytes count as 65,536,000
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
    state.SetLabel(method == kCryptPermute ? "permutation" : "cyclic");
}
// One run per encoding; each argument reaches CryptDecode through state.range(0).
BENCHMARK(BM_Decode)->Arg(kCryptPermute)->Arg(kCryptCyclic);

} // namespace
