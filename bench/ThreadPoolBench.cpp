#include "core/Fiber.h"
#include "core/TaskGroup.h"
#include "core/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstdint>
#include <vector>

using namespace qalder;

namespace {

constexpr int roundTripsPerJob = 10000;
constexpr int jobsPerFrame = 10000;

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

// About a hundred nanoseconds of arithmetic, written where the next frame would read it.
void smallJob(void* data, uint64_t argument, void**, TaskGroup*)
{
    uint64_t x = argument + 1;
    for (int i = 0; i < 64; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    static_cast<uint64_t*>(data)[argument] = x;
}

// Seconds per job, printed with an SI prefix (n = nanoseconds).
benchmark::Counter perJob()
{
    return benchmark::Counter(jobsPerFrame,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One frame: a thread that is no worker makes 10,000 small jobs, submits them as one chain and
// waits for all of them. Job records, the queue and the wake-ups are what is measured.
void smallJobsFannedOut(benchmark::State& state)
{
    ThreadPool pool(static_cast<int>(state.range(0)));
    std::vector<uint64_t> results(jobsPerFrame);
    for (auto _ : state) {
        Job* first = nullptr;
        Job* last = nullptr;
        for (int i = 0; i < jobsPerFrame; ++i) {
            Job* job = Job::create(&smallJob, results.data(), uint64_t(i));
            if (last)
                last->setNext(job);
            else
                first = job;
            last = job;
        }
        pool.submitAndWait(first);
    }
    benchmark::DoNotOptimize(results.data());
    state.counters["per_job"] = perJob();
}
BENCHMARK(smallJobsFannedOut)->Arg(1)->Arg(getProcessorCount())->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same work as plain calls on one thread.
void smallJobsOnOneThread(benchmark::State& state)
{
    std::vector<uint64_t> results(jobsPerFrame);
    for (auto _ : state) {
        for (int i = 0; i < jobsPerFrame; ++i)
            smallJob(results.data(), uint64_t(i), nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(results.data());
    state.counters["per_job"] = perJob();
}
BENCHMARK(smallJobsOnOneThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
