#pragma once

#include <atomic>
#include <cstdint>

namespace qalder {

class Fiber;
class ThreadPool;
struct TaskGroup;

extern ThreadPool globalThreadPool;

/// One unit of work: a plain record from the record pool, given back by the thread pool as it
/// is submitted (the pool keeps a copy of what it runs). A submission takes a whole chain
/// linked through `next`.
struct Job
{
    /// (user data, argument, the running worker's slot in the group's slots or null, group).
    using Function = void (*)(void* userData, uint64_t argument, void** slot, TaskGroup* group);

    void* userData = nullptr;
    Function function = nullptr;
    uint64_t argument = 0;
    Job* next = nullptr;

    void setNext(Job* job) { next = job; }
    /// A job from the record pool, ready to submit; null when memory runs out.
    static Job* create(Function function, void* userData = nullptr, uint64_t argument = 0);
};

/// Counts a group's unfinished jobs and runs its completion callback each time the count
/// returns to 0; one thread at a time may wait for it. Owned by its user and reusable once it
/// has completed. Its jobs go to its own pool.
struct TaskGroup
{
    /// Runs once per completion, before the waiter goes on: on the worker that finished the last
    /// job (with its index), or on a waiting thread that is no worker, after it woke (index 0).
    using Callback = void (*)(TaskGroup* group, unsigned workerIndex);

    explicit TaskGroup(ThreadPool* owner = &globalThreadPool, Callback completion = nullptr, void* argument = nullptr,
                       void** workerSlots = nullptr)
        : callback(completion), callbackArgument(argument), slots(workerSlots), pool(owner)
    {
    }

    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    /// Takes one job off the pending count; true when it reached 0. At 0 the callback runs and
    /// a parked waiter resumes on this thread, which then goes on with the caller once a later
    /// wait takes it up again. Fatal "Error in job management!" when nothing is pending.
    static bool finishJob(TaskGroup* group) { return finishJobs(group, 1); }
    /// finishJob for `count` jobs in one step; fatal when fewer are pending.
    static bool finishJobs(TaskGroup* group, uint32_t count);
    /// The callback a waiting non-worker installs: wakes it.
    static void signalWaiter(TaskGroup* group, unsigned workerIndex);

    static constexpr uint64_t OneCompletion = uint64_t(1) << 32;
    static int32_t pendingOf(uint64_t state) { return static_cast<int32_t>(static_cast<uint32_t>(state)); }
    static uint32_t completionsOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
    int32_t getPending() const { return pendingOf(state.load(std::memory_order_acquire)); }

    /// The fiber parked in ThreadPool::wait, null when none.
    std::atomic<Fiber*> waiter{nullptr};
    Callback callback = nullptr;
    void* callbackArgument = nullptr;
    /// Low 32 bits: the pending count, jobs submitted and not finished plus one while a waiter
    /// is entering its wait. High 32 bits: completions still running. The finish that takes the
    /// count to 0 counts itself in the same step, because it still reads the group and runs the
    /// callback afterwards: no wait returns while a completion runs.
    std::atomic<uint64_t> state{0};
    /// One pointer-sized element per worker, indexed by worker index - 1; may be null.
    void** slots = nullptr;
    ThreadPool* pool = nullptr;
};

} // namespace qalder
