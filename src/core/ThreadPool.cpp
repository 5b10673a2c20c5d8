#include "core/ThreadPool.h"

#include "core/Condition.h"
#include "core/Error.h"
#include "core/Fiber.h"
#include "core/RecordPool.h"
#include "core/String.h"
#include "platform/os/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <utility>

namespace qalder {

namespace {

struct WorkerState
{
    const ThreadPool* pool = nullptr;
    unsigned index = 0;
};

// noipa: a job that waited may be on another worker now; every read must see the thread it is on.
[[gnu::noipa]] WorkerState& workerState()
{
    thread_local WorkerState state;
    return state;
}

/// A thread that is no worker waits for a group on this, one per thread for its lifetime.
struct WaitRecord
{
    std::mutex mutex;
    Condition condition{&mutex};
    bool signalled = false;
};

// Never used across a fiber switch: the threads that wait here are no workers.
[[gnu::noipa]] WaitRecord& waitRecord()
{
    thread_local WaitRecord record;
    return record;
}

[[noreturn]] void endProcessAfterJobFailure()
{
    std::fflush(nullptr);
    // Not exit(): its destructors would wait for the pool, and this is one of its workers.
    std::_Exit(1);
}

} // namespace

int getProcessorCount()
{
    return static_cast<int>(processorCount());
}

Job* Job::create(Function function, void* userData, uint64_t argument)
{
    void* storage = recordAlloc(sizeof(Job));
    if (storage == nullptr)
        return nullptr;
    Job* job = ::new (storage) Job;
    job->function = function;
    job->userData = userData;
    job->argument = argument;
    return job;
}

// ---------------------------------------------------------------------------------------------
// Task groups

bool TaskGroup::finishJobs(TaskGroup* group, uint32_t count)
{
    // One step: take the jobs off, and when they were the last, count a completion in progress.
    uint64_t state = group->state.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        int32_t pending = pendingOf(state);
        if (pending <= 0 || static_cast<uint32_t>(pending) < count)
            reportError(1, "Error in job management!");
        next = static_cast<uint32_t>(pending) == count ? state - count + OneCompletion : state - count;
    } while (!group->state.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (pendingOf(next) != 0)
        return false;

    // Only this thread touches the waiter now: it is parked, and a second one is refused.
    Fiber* waiter = group->waiter.load(std::memory_order_acquire);
    if (waiter)
        group->waiter.store(nullptr, std::memory_order_relaxed);
    Callback callback = group->callback;
    WorkerState worker = workerState();
    auto* pool = const_cast<ThreadPool*>(worker.pool);
    {
        struct Done
        {
            TaskGroup* group;
            ~Done() { group->state.fetch_sub(OneCompletion, std::memory_order_release); }
        } done{group};
        if (callback && pool == nullptr) {
            callback(group, 0);
        } else if (callback) {
            // A failing callback must not strand the waiter.
            try {
                callback(group, worker.index);
            } catch (const QalderException& exception) {
                pool->reportJobFailure(exception.text());
            } catch (const std::exception& exception) {
                pool->reportJobFailure(exception.what());
            }
        }
    }
    // From here on the group may be gone.
    if (waiter == nullptr)
        return true;

    // The waiter continues on this thread; this fiber becomes free once it is off the thread.
    Fiber* self = currentFiber();
    if (pool == nullptr || self == nullptr)
        reportError(1, "Error in job management!");
    self->switchTo(waiter, &ThreadPool::releaseFiber, pool->workers_.items()[worker.index - 1]);
    // A later wait took this fiber from the free list and gave it that wait's group.
    ThreadPool::finishHandOffs(self);
    return true;
}

void TaskGroup::signalWaiter(TaskGroup* group, unsigned /*workerIndex*/)
{
    auto* record = static_cast<WaitRecord*>(group->callbackArgument);
    std::lock_guard<std::mutex> lock(record->mutex);
    record->signalled = true;
    record->condition.notifyOne();
}

// ---------------------------------------------------------------------------------------------
// Workers

bool JobThread::start()
{
    return thread_.start([this] { return run(); }, String("Pool Thread ", String(number_)));
}

int JobThread::run()
{
    // No ideal-processor hint on Linux.
    WorkerState& state = workerState();
    state.pool = pool_;
    state.index = number_;
    Fiber* home = new Fiber();
    if (home == nullptr)
        return 0;
    setHomeFiber(home);
    setCurrentFiber(home);
    if (Fiber* first = pool_->createFiber())
        home->switchTo(first);
    // Only a pool fiber that ended comes back here: the pool has stopped.
    setCurrentFiber(nullptr);
    setHomeFiber(nullptr);
    workerState() = WorkerState();
    delete home;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The pool

ThreadPool::ThreadPool(int threadCount)
{
    threadCount_ = threadCount < 0 ? getProcessorCount() : threadCount;
    if (threadCount_ < 1)
        threadCount_ = 1;
    queues_ = std::make_unique<JobQueue[]>(static_cast<size_t>(threadCount_));
    sleepWords_ = std::make_unique<SleepWord[]>(static_cast<size_t>(threadCount_));
    workers_.setCapacity(static_cast<uint32_t>(threadCount_));
    for (int number = 1; number <= threadCount_; ++number) {
        auto* worker = new JobThread(this, static_cast<unsigned>(number));
        workers_.add(worker);
        // A worker that fails to start leaves the others to run the jobs.
        if (worker)
            worker->start();
    }
}

ThreadPool::~ThreadPool()
{
    running_.store(false, std::memory_order_seq_cst);
    for (int i = 0; i < threadCount_; ++i) {
        sleepWords_[i].state.store(SleepWord::Awake, std::memory_order_seq_cst);
        sleepWords_[i].state.notify_one();
    }
    for (JobThread* worker : workers_) {
        if (worker)
            worker->join();
    }
    for (JobThread* worker : workers_) {
        if (worker && worker->spareFiber)
            freeFibers_.add(worker->spareFiber);
        delete worker;
    }
    workers_.clear();
    for (int i = 0; i < threadCount_; ++i)
        queues_[i].dropAll();
    destroyFreeFibers();
}

unsigned ThreadPool::getWorkerIndex() const
{
    const WorkerState& state = workerState();
    return state.pool == this ? state.index : 0;
}

void ThreadPool::setJobErrorHandler(JobErrorHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    errorHandler_ = std::move(handler);
}

void ThreadPool::submit(TaskGroup* group, Job* chain)
{
    enqueueJobs(group, chain, false);
}

void ThreadPool::submitAndWait(Job* chain, void** slots)
{
    if (chain == nullptr)
        return;
    TaskGroup group(this, nullptr, nullptr, slots);
    // A worker runs jobs while it waits: wake one fewer.
    enqueueJobs(&group, chain, getWorkerIndex() != 0);
    wait(&group);
}

void ThreadPool::enqueueJobs(TaskGroup* group, Job* chain, bool callerRunsOne)
{
    if (chain == nullptr)
        return;
    uint32_t count = 0;
    for (Job* job = chain; job; job = job->next)
        ++count;
    // Contiguous ranges, one per queue: each worker starts on its own share without meeting the
    // others. A worker's submission starts at its own queue, so a single job stays with it.
    const auto queues = static_cast<uint32_t>(threadCount_);
    const uint32_t parts = count < queues ? count : queues;
    JobBatch* batch = JobBatch::create(group, count, parts);
    if (batch == nullptr)
        reportError(1, "ThreadPool::submit: Out of Memory!");
    QueuedJob* jobs = batch->jobs();
    for (Job* job = chain; job; ++jobs) {
        *jobs = {job->function, job->userData, job->argument};
        Job* next = job->next;
        recordFree(job, sizeof(Job));
        job = next;
    }
    // Counted before any job can run and finish.
    if (group)
        group->state.fetch_add(count, std::memory_order_acq_rel);

    const unsigned worker = getWorkerIndex();
    // A batch that fills every queue starts at the first one, so that the same share of a
    // frame's jobs lands on the same worker every frame and finds its data in that worker's
    // cache. Smaller batches from outside the pool take turns, to spread them out.
    const uint32_t first = worker            ? worker - 1
                           : parts == queues ? 0
                                             : nextQueue_.fetch_add(1, std::memory_order_relaxed) % queues;
    batch->ranges.store(parts, std::memory_order_relaxed);
    uint32_t begin = 0;
    for (uint32_t part = 0; part < parts; ++part) {
        const uint32_t size = count / parts + (part < count % parts ? 1 : 0);
        JobRange* range = ::new (batch->parts() + part) JobRange{batch, begin, begin + size, nullptr};
        queues_[(first + part) % queues].append(range);
        begin += size;
    }
    wakeWorkers(callerRunsOne ? count - 1 : count, first);
}

ThreadPool::JobBatch* ThreadPool::JobBatch::create(TaskGroup* group, uint32_t count, uint32_t parts)
{
    void* storage = recordAlloc(bytesFor(count, parts));
    if (storage == nullptr)
        return nullptr;
    auto* batch = ::new (storage) JobBatch;
    batch->group = group;
    batch->count = count;
    batch->partCount = parts;
    return batch;
}

void ThreadPool::JobBatch::release(JobBatch* batch)
{
    if (batch == nullptr || batch->ranges.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const size_t bytes = bytesFor(batch->count, batch->partCount);
    batch->~JobBatch();
    recordFree(batch, bytes);
}

void ThreadPool::JobQueue::append(JobRange* range)
{
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t size = range->end - range->begin;
    if (front.batch == nullptr) {
        front = {range->batch, range->begin, range->end, nullptr};
    } else {
        range->next = nullptr;
        if (waitingTail)
            waitingTail->next = range;
        else
            waitingHead = range;
        waitingTail = range;
    }
    // Sequentially consistent, as is the sleepers' side in sleep(): either a worker going to
    // sleep sees these jobs, or wakeWorkers sees it among the sleepers.
    count.store(count.load(std::memory_order_relaxed) + size, std::memory_order_seq_cst);
}

ThreadPool::JobBatch* ThreadPool::JobQueue::advance()
{
    if (front.begin != front.end)
        return nullptr;
    JobBatch* spent = front.batch;
    if (JobRange* next = waitingHead) {
        waitingHead = next->next;
        if (waitingHead == nullptr)
            waitingTail = nullptr;
        front = {next->batch, next->begin, next->end, nullptr};
    } else {
        front = JobRange();
    }
    return spent;
}

bool ThreadPool::JobQueue::popFront(const TaskGroup* onlyOf, QueuedJob& job, TaskGroup*& group)
{
    JobBatch* spent = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (front.batch == nullptr)
            return false;
        if (onlyOf && front.batch->group != onlyOf)
            return false;
        job = front.batch->jobs()[front.begin++];
        group = front.batch->group;
        count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        spent = advance();
    }
    JobBatch::release(spent);
    return true;
}

bool ThreadPool::JobQueue::stealHalf(JobRange& taken)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (front.batch == nullptr)
        return false;
    const uint32_t size = front.end - front.begin;
    if (size == 1) {
        taken = front;
        front.begin = front.end;
        // The range's reference goes with what was taken.
        advance();
    } else {
        const uint32_t middle = front.end - size / 2;
        taken = {front.batch, middle, front.end, nullptr};
        front.end = middle;
        front.batch->ranges.fetch_add(1, std::memory_order_relaxed);
    }
    count.store(count.load(std::memory_order_relaxed) - (taken.end - taken.begin), std::memory_order_relaxed);
    return true;
}

void ThreadPool::JobQueue::dropAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    while (front.batch) {
        JobBatch* batch = front.batch;
        front.begin = front.end;
        advance();
        JobBatch::release(batch);
    }
    count.store(0, std::memory_order_relaxed);
}

void ThreadPool::wakeWorkers(uint32_t count, uint32_t first)
{
    if (count == 0)
        return;
    // After the queues' counts were stored (see JobQueue::append and sleep).
    if (sleepers_.load(std::memory_order_seq_cst) == 0)
        return;
    // The owners of the queues that got jobs first; they start on their own shares.
    const auto queues = static_cast<uint32_t>(threadCount_);
    for (uint32_t step = 0; step < queues && count != 0; ++step) {
        SleepWord& word = sleepWords_[(first + step) % queues];
        uint32_t asleep = SleepWord::Asleep;
        if (word.state.load(std::memory_order_relaxed) != asleep ||
            !word.state.compare_exchange_strong(asleep, SleepWord::Awake, std::memory_order_seq_cst))
            continue;
        word.state.notify_one();
        --count;
    }
}

void ThreadPool::sleep(unsigned workerIndex)
{
    SleepWord& word = sleepWords_[workerIndex - 1];
    // Sequentially consistent on both sides: either this re-check sees the jobs or the running
    // flag, or the submitter (or the pool's destructor) sees this word asleep and wakes it.
    word.state.store(SleepWord::Asleep, std::memory_order_seq_cst);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (anyJobQueued() || !running_.load(std::memory_order_seq_cst))
        word.state.store(SleepWord::Awake, std::memory_order_relaxed);
    else
        word.state.wait(SleepWord::Asleep, std::memory_order_acquire);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

bool ThreadPool::stealInto(unsigned workerIndex)
{
    const auto queues = static_cast<unsigned>(threadCount_);
    JobQueue& own = queues_[workerIndex - 1];
    for (unsigned step = 1; step < queues; ++step) {
        JobQueue& victim = queues_[(workerIndex - 1 + step) % queues];
        if (victim.count.load(std::memory_order_relaxed) == 0)
            continue;
        // The loot is free: this worker steals only once its own queue has run dry, and a
        // queued range leaves the queue's links as it becomes the front.
        if (!victim.stealHalf(own.loot))
            continue;
        // The loot becomes this worker's own, for others to steal in turn.
        own.append(&own.loot);
        return true;
    }
    return false;
}

bool ThreadPool::anyJobQueued() const
{
    for (int i = 0; i < threadCount_; ++i) {
        if (queues_[i].count.load(std::memory_order_seq_cst) != 0)
            return true;
    }
    return false;
}

void ThreadPool::flushFinished(Finished& finished)
{
    if (finished.count == 0)
        return;
    TaskGroup* group = std::exchange(finished.group, nullptr);
    TaskGroup::finishJobs(group, std::exchange(finished.count, 0));
}

bool ThreadPool::popJob(Finished& finished, QueuedJob& job, TaskGroup*& group)
{
    for (;;) {
        // A flush may have parked this fiber until the pool stopped; it is then ended by a
        // thread that is no worker.
        if (!running_.load(std::memory_order_acquire))
            return false;
        // Read at every round: a flush may finish a group and move this fiber to another worker.
        const unsigned workerIndex = getWorkerIndex();
        JobQueue& own = queues_[workerIndex - 1];
        if (finished.count != 0) {
            // Only a job of the same group runs before the finished ones are counted: that
            // group cannot complete while the job runs, so whatever the job waits for, the
            // delay holds nobody up. A job popped is never held across a flush, which may
            // park this fiber.
            if (own.popFront(finished.group, job, group))
                return true;
            flushFinished(finished);
            continue;
        }
        if (own.popFront(nullptr, job, group))
            return true;
        if (stealInto(workerIndex))
            continue;
        sleep(workerIndex);
    }
}

void ThreadPool::workerLoop()
{
    Fiber* self = currentFiber();
    // Finished jobs of one group, counted off together: one step on the group's shared count
    // per run of its jobs instead of one per job.
    Finished finished;
    for (;;) {
        try {
            finishHandOffs(self);
            QueuedJob job;
            TaskGroup* group = nullptr;
            while (running_.load(std::memory_order_acquire)) {
                if (!popJob(finished, job, group))
                    break;
                runJob(job, group);
                if (group) {
                    finished.group = group;
                    ++finished.count;
                }
            }
            flushFinished(finished);
            return;
        } catch (const QalderException& exception) {
            // A broken group count; the job boundary has caught everything else.
            reportJobFailure(exception.text());
        } catch (const std::exception& exception) {
            reportJobFailure(exception.what());
        }
    }
}

void ThreadPool::runJob(const QueuedJob& job, TaskGroup* group)
{
    void* noSlot = nullptr;
    void** slot = &noSlot;
    if (group)
        slot = group->slots ? group->slots + (getWorkerIndex() - 1) : nullptr;

    // The job boundary: a failure is reported and the job still counts as finished, so the
    // worker survives and nobody waits for it forever.
    try {
        if (job.function == nullptr)
            throw std::bad_function_call();
        job.function(job.userData, job.argument, slot, group);
    } catch (const QalderException& exception) {
        reportJobFailure(exception.text());
    } catch (const std::exception& exception) {
        reportJobFailure(exception.what());
    } catch (...) {
        reportJobFailure("Unknown exception");
    }
}

void ThreadPool::reportJobFailure(const char* text)
{
    reportErrorBox("Error occurred in thread", text);
    JobErrorHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = errorHandler_;
    }
    if (!handler)
        endProcessAfterJobFailure();
    handler(String(text));
}

// ---------------------------------------------------------------------------------------------
// Waiting

void ThreadPool::waitForCompletionsToLeave(const TaskGroup* group)
{
    while (TaskGroup::completionsOf(group->state.load(std::memory_order_acquire)) != 0)
        std::this_thread::yield();
}

void ThreadPool::wait(TaskGroup* group)
{
    if (group->waiter.load(std::memory_order_acquire) != nullptr)
        reportError(1, "Can't wait more than once for a task group!");
    // The extra count keeps the group from completing before this waiter is ready for it. It
    // is taken only while jobs are pending: added to an idle group and taken off again, it
    // could swallow the completion of a job submitted in between.
    uint64_t state = group->state.load(std::memory_order_acquire);
    do {
        if (TaskGroup::pendingOf(state) == 0) {
            // Nothing pending, but the last finish may still be running the callback: the
            // caller must find it done, and may destroy the group once we return.
            waitForCompletionsToLeave(group);
            return;
        }
    } while (
        !group->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // The finish of an earlier round may still be reading the waiter and the callback; no new
    // completion can start while the extra count is held, so let that one leave first.
    waitForCompletionsToLeave(group);
    if (JobThread* worker = workerOfThisThread())
        waitOnWorker(group, worker);
    else
        waitOffWorker(group);
}

void ThreadPool::waitOnWorker(TaskGroup* group, JobThread* worker)
{
    Fiber* self = currentFiber();
    group->waiter.store(self, std::memory_order_release);
    Fiber* next = takeFreeFiber(worker);
    if (next == nullptr)
        next = createFiber();
    if (next == nullptr) {
        group->waiter.store(nullptr, std::memory_order_release);
        TaskGroup::finishJob(group);
        reportError(1, "ThreadPool::wait: Out of Memory!");
    }
    // The next fiber takes the extra count off once this one is parked, then runs jobs here.
    next->handOff = group;
    self->switchTo(next);
    // Resumed by the worker that finished the group's last job, after the callback and after
    // that finish had left the group.
}

void ThreadPool::waitOffWorker(TaskGroup* group)
{
    WaitRecord& record = waitRecord();
    record.signalled = false;
    TaskGroup::Callback callback = group->callback;
    void* argument = group->callbackArgument;
    group->callback = &TaskGroup::signalWaiter;
    group->callbackArgument = &record;
    TaskGroup::finishJob(group);
    {
        std::unique_lock<std::mutex> lock(record.mutex);
        record.condition.wait(lock, [&record] { return record.signalled; });
    }
    // The finish that woke us is still leaving the group.
    waitForCompletionsToLeave(group);
    group->callback = callback;
    group->callbackArgument = argument;
    // Called without the record's lock, so the callback may wait for another group.
    if (callback)
        callback(group, 0);
}

// ---------------------------------------------------------------------------------------------
// Fibers

Fiber* ThreadPool::createFiber()
{
    try {
        Fiber* fiber = new Fiber([this] { workerLoop(); });
        if (fiber)
            fiberCount_.fetch_add(1, std::memory_order_relaxed);
        return fiber;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

JobThread* ThreadPool::workerOfThisThread() const
{
    unsigned index = getWorkerIndex();
    return index ? workers_.items()[index - 1] : nullptr;
}

Fiber* ThreadPool::takeFreeFiber(JobThread* worker)
{
    if (Fiber* fiber = std::exchange(worker->spareFiber, nullptr))
        return fiber;
    std::lock_guard<std::mutex> lock(mutex_);
    if (freeFibers_.isEmpty())
        return nullptr;
    uint32_t last = freeFibers_.count() - 1;
    Fiber* fiber = freeFibers_[last];
    freeFibers_.removeAt(last);
    return fiber;
}

void ThreadPool::releaseFiber(Fiber* fiber, void* jobThread)
{
    // Runs after the switch away from `fiber`, still on the worker it ran on: from here on any
    // worker may resume it.
    auto* worker = static_cast<JobThread*>(jobThread);
    fiber->handOff = nullptr;
    if (worker->spareFiber == nullptr) {
        worker->spareFiber = fiber;
        return;
    }
    ThreadPool* self = worker->pool_;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->freeFibers_.add(fiber);
}

void ThreadPool::finishHandOffs(Fiber* fiber)
{
    while (TaskGroup* group = fiber->handOff) {
        fiber->handOff = nullptr;
        TaskGroup::finishJob(group);
    }
}

void ThreadPool::destroyFreeFibers()
{
    if (freeFibers_.isEmpty())
        return;
    // Each free fiber is parked inside the pool's code. Resumed here, it finds the pool stopped
    // and ends, coming back to a home made for this thread, which deletes it.
    Fiber* previousCurrent = currentFiber();
    Fiber* previousHome = homeFiber();
    Fiber* home = new Fiber();
    if (home == nullptr)
        return;
    setHomeFiber(home);
    setCurrentFiber(home);
    for (Fiber* fiber : freeFibers_)
        home->switchTo(fiber);
    freeFibers_.clear();
    setHomeFiber(previousHome);
    setCurrentFiber(previousCurrent);
    delete home;
}

} // namespace qalder
