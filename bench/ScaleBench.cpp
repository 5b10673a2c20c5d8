#include "app/Control.h"
#include "core/Argument.h"
#include "core/Delegate.h"
#include "core/SharedPtr.h"
#include "core/Timer.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace qalder;

// Work at the scale of a script game, each at 10,000 and 100,000 so that the growth shows: the
// aim is at most a second at 100,000 and ten times the 10,000 figure.
//
// addToScene: objects without a model (no volume) added to a scene of a flat partition or of an
// octree, then the scene cleared. linkChildren: children linked to one parent, then unlinked.
// timerFrame: looping timers, each with a delegate of its own, all due once in one frame.

namespace {

constexpr int64_t smallCount = 10000;
constexpr int64_t largeCount = 100000;

void addToScene(benchmark::State& state, bool octree)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<SharedPtr<Object>> objects;
    objects.reserve(count);
    for (size_t i = 0; i < count; ++i)
        objects.emplace_back(new Object());
    for (auto _ : state) {
        SharedPtr<Partition> partition(octree ? new OctreePartition() : new Partition());
        SharedPtr<Scene> scene(new Scene(partition.get()));
        for (const SharedPtr<Object>& object : objects)
            scene->add(object.get());
        state.PauseTiming();
        scene->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void addToFlatScene(benchmark::State& state)
{
    addToScene(state, false);
}

void addToOctreeScene(benchmark::State& state)
{
    addToScene(state, true);
}

void linkChildren(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<SharedPtr<Object>> children;
    children.reserve(count);
    for (size_t i = 0; i < count; ++i)
        children.emplace_back(new Object());
    for (auto _ : state) {
        SharedPtr<Object> parent(new Object());
        Link* link = parent->get_link();
        for (const SharedPtr<Object>& child : children)
            link->add(child.get(), LM_CHILD, LT_ALL);
        state.PauseTiming();
        for (const SharedPtr<Object>& child : children)
            link->remove(child.get());
        parent.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

/// Counts its calls, as a script's timer handler would do a little work.
class CountingDelegate : public Delegate
{
public:
    explicit CountingDelegate(uint64_t* calls) : calls_(calls) {}
    bool call(Argument* /*arguments*/, uint32_t /*count*/) override
    {
        ++*calls_;
        return true;
    }
    bool equals(const Delegate& other) const override { return &other == this; }

private:
    uint64_t* calls_;
};

void timerFrame(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    SharedPtr<Control> control(new Control());
    std::vector<SharedPtr<Timer>> timers;
    timers.reserve(count);
    uint64_t calls = 0;
    for (size_t i = 0; i < count; ++i) {
        timers.emplace_back(control->createTimer(16.0f, true));
        timers.back()->get_elapsed() += SharedPtr<Delegate>(new CountingDelegate(&calls));
        timers.back()->start();
    }
    for (auto _ : state)
        control->updateTimers(16.0f);
    if (calls != state.iterations() * count)
        state.SkipWithError("a timer did not fire once per frame");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

/// Each run builds the whole count anew: few of them, medians of three.
void settings(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(addToFlatScene)->Arg(smallCount)->Arg(largeCount)->Apply(settings);
BENCHMARK(addToOctreeScene)->Arg(smallCount)->Arg(largeCount)->Apply(settings);
BENCHMARK(linkChildren)->Arg(smallCount)->Arg(largeCount)->Apply(settings);
BENCHMARK(timerFrame)->Arg(smallCount)->Arg(20000)->Arg(largeCount)->Apply(settings);

} // namespace
