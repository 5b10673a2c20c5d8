#pragma once

#include <atomic>
#include <cstdint>

class Fiber;
class ThreadPool;
struct TaskGroup;

extern ThreadPool globalThreadPool;

/// One unit of work: a plain record from memAlloc, freed by the pool once it has run. A
/// submission takes a whole chain linked through `next`.
struct Job
{
    /// (user data, argument, the running worker's slot in the group's slots or null, group).
    using Function = void (*)(void* userData, uint64_t argument, void** slot, TaskGroup* group);

    void* userData = nullptr;
    Function function = nullptr;
    /// Set by the pool on submission.
    TaskGroup* group = nullptr;
    uint64_t argument = 0;
    Job* next = nullptr;

    void setNext(Job* job) { next = job; }
    /// A job from memAlloc, ready to submit; null when memory runs out.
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

    explicit TaskGroup(ThreadPool* owner = &globalThreadPool, Callback completion = nullptr,
                       void* argument = nullptr, void** workerSlots = nullptr)
        : callback(completion), callbackArgument(argument), slots(workerSlots), pool(owner)
    {
    }

    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    /// Takes one job off the pending count; true when it reached 0. At 0 the callback runs and
    /// a parked waiter resumes on this thread, which then goes on with the caller once a later
    /// wait takes it up again. Fatal "Error in job management!" below 0.
    static bool finishJob(TaskGroup* group);
    /// The callback a waiting non-worker installs: wakes it.
    static void signalWaiter(TaskGroup* group, unsigned workerIndex);

    /// The fiber parked in ThreadPool::wait, null when none.
    std::atomic<Fiber*> waiter{nullptr};
    Callback callback = nullptr;
    void* callbackArgument = nullptr;
    /// Jobs submitted and not finished, plus one while a waiter is entering its wait.
    std::atomic<int32_t> pending{0};
    /// Threads inside finishJob. The one that takes pending to 0 still reads the group and runs
    /// the callback afterwards, so no wait returns before this is 0 again.
    std::atomic<int32_t> finishing{0};
    /// One pointer-sized element per worker, indexed by worker index - 1; may be null.
    void** slots = nullptr;
    ThreadPool* pool = nullptr;
};
