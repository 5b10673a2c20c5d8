#include "core/String.h"

#include <benchmark/benchmark.h>

using namespace qalder;

// Appending characters one at a time: the growth rule adds 25 bytes per reallocation.
static void appendCharacters(benchmark::State& state)
{
    for (auto _ : state) {
        String text;
        for (int i = 0; i < state.range(0); ++i)
            text += 'x';
        benchmark::DoNotOptimize(text.getData());
    }
}
BENCHMARK(appendCharacters)->Arg(64)->Arg(4096);
