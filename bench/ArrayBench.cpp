/*
 * Times the engine's Array sort on two kinds of input: shared pointers to heap objects in shuffled
 * order, and ints with few or many distinct values. Each benchmark builds its source array once,
 * then each iteration copies it with timing paused, so only the sort is measured. Items processed
 * are reported as iterations times n.
 */
#include "core/Array.h"
#include "core/SharedPtr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace qalder;

namespace {

struct Item : qRefBase
{};

// Objects in shuffled order, so the sort by address has real work to do; only the sort is timed.
void sortSharedPtrs(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<SharedPtr<Item>> objects;
    for (uint32_t i = 0; i < n; ++i)
        objects.emplace_back(new Item);
    // The fixed seed gives every run the same shuffled order.
    std::shuffle(objects.begin(), objects.end(), std::mt19937(11));
    Array<SharedPtr<Item>> shuffled;
    shuffled.setCapacity(n);
    for (const SharedPtr<Item>& object : objects)
        shuffled.add(object);

    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so a fresh copy is needed each time; otherwise later iterations
        // would sort an already sorted array.
        Array<SharedPtr<Item>> array(shuffled);
        state.ResumeTiming();
        array.sort();
        benchmark::DoNotOptimize(array.items());
        // Dropping the copy's n references happens with timing paused, so it does not count as
        // sort time.
        state.PauseTiming();
        array.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(sortSharedPtrs)->Arg(100000)->Unit(benchmark::kMillisecond);

// Ints drawn from `keys` distinct values: 1 is all equal.
void sortManyEqualKeys(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto keys = static_cast<uint32_t>(state.range(1));
    std::mt19937 random(5);
    Array<int> source;
    source.setCapacity(n);
    for (uint32_t i = 0; i < n; ++i)
        source.add(int(random() % keys));

    for (auto _ : state) {
        state.PauseTiming();
        Array<int> array(source);
        state.ResumeTiming();
        array.sort();
        benchmark::DoNotOptimize(array.items());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(sortManyEqualKeys)
    ->ArgNames({"n", "keys"})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 100})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

} // namespace
