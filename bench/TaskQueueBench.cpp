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

BENCHMARK_TEMPLATE(producersWhileOwnerDrains, TaskQueue)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(producersWhileOwnerDrains, MutexTaskQueue)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
