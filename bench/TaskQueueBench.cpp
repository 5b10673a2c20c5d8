#include "core/TaskQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

constexpr int pushesPerProducer = 100000;

// What the lock-free queue replaces: the same interface over a mutex-guarded deque.
class MutexTaskQueue
{
public:
    using Task = std::function<void()>;

    void push(const Task& task)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(task);
    }
    bool pop(Task& out)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty())
            return false;
        out = std::move(tasks_.front());
        tasks_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

// Producers push while the owner pops and runs until every task has arrived.
template <class Queue> void producersWhileOwnerDrains(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    const long total = long(producers) * pushesPerProducer;
    for (auto _ : state) {
        Queue queue;
        long ran = 0;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&queue, &ran] {
                for (int i = 0; i < pushesPerProducer; ++i)
                    queue.push([&ran] { ++ran; });
            });
        }
        std::function<void()> task;
        while (ran < total) {
            if (queue.pop(task))
                task();
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

BENCHMARK_TEMPLATE(producersWhileOwnerDrains, TaskQueue)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(producersWhileOwnerDrains, MutexTaskQueue)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The owner posts to itself and drains later, as a frame does with its deferred work: no
// other thread, so this is the queue's own cost per item.
template <class Queue> void ownerPushesThenDrains(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    Queue queue;
    long ran = 0;
    std::function<void()> task;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            queue.push([&ran] { ++ran; });
        while (queue.pop(task))
            task();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK_TEMPLATE(ownerPushesThenDrains, TaskQueue)->Arg(16)->Arg(10000);
BENCHMARK_TEMPLATE(ownerPushesThenDrains, MutexTaskQueue)->Arg(16)->Arg(10000);

} // namespace
