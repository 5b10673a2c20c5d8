#include "animation/ObjectAnimation.h"
#include "animation/SubAnimation.h"
#include "core/SharedPtr.h"

#include <benchmark/benchmark.h>

using namespace qalder;

namespace {

// Keys appended in time order, as addPath and a script's loop add them: the time per key should
// stay flat as the count grows.
void appendKeys(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SharedPtr<ObjectAnimation> animation(new ObjectAnimation("path", 30.0f));
        for (int i = 0; i < count; ++i)
            animation->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
        benchmark::DoNotOptimize(animation->totaltime);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(appendKeys)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMillisecond);

// A chain of windows, each made from the last, its name read once at the end and released:
// the time per link should stay flat as the chain grows.
void chainWindows(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    SharedPtr<ObjectAnimation> base(new ObjectAnimation("base", 10.0f));
    for (int i = 0; i < 8; ++i)
        base->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    for (auto _ : state) {
        SharedPtr<SubAnimation> window(new SubAnimation(base.get(), 0, 5));
        for (int i = 1; i < depth; ++i)
            window = SharedPtr<SubAnimation>(new SubAnimation(window.get(), 0, 5));
        benchmark::DoNotOptimize(window->getAnimationName().length());
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(chainWindows)->RangeMultiplier(8)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A smooth spline through a path's keys: the time per key should stay flat as the count grows.
void buildCurved(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    SharedPtr<ObjectAnimation> animation(new ObjectAnimation("path", 30.0f));
    for (int i = 0; i < count; ++i)
        animation->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    for (auto _ : state) {
        animation->build(IM_CURVED);
        benchmark::DoNotOptimize(animation->curves.count());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(buildCurved)->RangeMultiplier(8)->Range(1 << 11, 1 << 20)->Unit(benchmark::kMillisecond);

} // namespace
