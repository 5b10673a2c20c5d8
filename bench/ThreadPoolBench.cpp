#include "core/Fiber.h"
#include "core/TaskGroup.h"
#include "core/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

using namespace qalder;

namespace {

constexpr int roundTripsPerJob = 10000;

// The floor: one switch to another fiber and one back, with nothing else.
void rawFiberSwitchPair(benchmark::State& state)
{
    namespace context = boost::context;
    bool done = false;
    context::fiber other(std::allocator_arg, context::protected_fixedsize_stack(Fiber::StackSize),
                         [&done](context::fiber&& back) {
                             while (!done)
                                 back = std::move(back).resume();
                             return std::move(back);
                         });
    for (auto _ : state)
        other = std::move(other).resume();
    done = true;
    other = std::move(other).resume();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rawFiberSwitchPair);

// A job submits a job under a group and waits for it: the wait parks the job's fiber, the
// worker runs the sub-job on another fiber, and finishing the group switches back.
void taskGroupWaitRoundTrip(benchmark::State& state)
{
    ThreadPool pool(1);
    auto roundTrips = [](void* data, uint64_t, void**, TaskGroup*) {
        auto* workers = static_cast<ThreadPool*>(data);
        TaskGroup group(workers);
        for (int i = 0; i < roundTripsPerJob; ++i) {
            workers->submit(&group, Job::create(+[](void*, uint64_t, void**, TaskGroup*) {}));
            workers->wait(&group);
        }
    };
    for (auto _ : state)
        pool.submitAndWait(Job::create(roundTrips, &pool));
    state.SetItemsProcessed(state.iterations() * roundTripsPerJob);
}
BENCHMARK(taskGroupWaitRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
