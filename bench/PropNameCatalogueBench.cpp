// One million property-name lookups, as the advanced-properties grid makes them
// for every row of every item: a mix of named ids, LIDs and ids nothing names.
#include "properties/PropNameCatalogue.h"
#include "properties/PropertyNameTable.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// BM_MillionLookups counts items as iterations times this size, so three iterations report
// 3,000,000 lookups.
constexpr size_t kLookupCount = 1000000;

// Every fourth id (indices 3, 7, 11 and so on) is drawn uniformly from 0 to 0xFFFF and may or may
// not be named. The other three quarters are picked from the ids of both name tables, so at least
// one table row must exist.
std::vector<uint32_t> MixedIds()
{
    std::vector<uint32_t> known;
    for (const auto rows : {PropertyTagNameRows(), NamedPropertyNameRows()})
        for (const auto& row : rows)
            known.push_back(row.id);

    // A fixed seed gives the same id sequence on every run, so timings stay comparable.
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pickKnown(0, known.size() - 1);
    std::uniform_int_distribution<uint32_t> anyId(0, 0xFFFF);
    std::vector<uint32_t> ids(kLookupCount);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = (i % 4 == 3) ? anyId(random) : known[pickKnown(random)];
    return ids;
}

void BM_MillionLookups(benchmark::State& state)
{
    PropNameCatalogue catalogue;
    // All three stages are registered before the timed loop, so only lookups are measured.
    catalogue.RegisterStage1();
    catalogue.RegisterStage2();
    catalogue.RegisterStage3();
    const std::vector<uint32_t> ids = MixedIds();
    for (auto _ : state) {
        for (uint32_t id : ids)
            benchmark::DoNotOptimize(catalogue.GetPropertyName(id));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_MillionLookups)->Unit(benchmark::kMillisecond);

// This times building and registering a whole catalogue. GetCount is kept live so the work cannot
// be dropped.
void BM_RegisterAllStages(benchmark::State& state)
{
    for (auto _ : state) {
        PropNameCatalogue catalogue;
        catalogue.RegisterStage1();
        catalogue.RegisterStage2();
        catalogue.RegisterStage3();
        benchmark::DoNotOptimize(catalogue.GetCount());
    }
}
BENCHMARK(BM_RegisterAllStages)->Unit(benchmark::kMicrosecond);

} // namespace
