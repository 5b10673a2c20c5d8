#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "core/TaskGroup.h"
#include "core/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qalder {

class Fiber;
class String;
class ThreadPool;

// Waiting inside a job never blocks a worker: the waiting fiber is parked, the worker goes on
// with other jobs on another fiber, and the parked fiber resumes on whichever worker finishes
// the group's last job. The price is that a job never knows which thread it is on after a wait.

/// One worker thread of a pool, numbered from 1. Its own stack only starts and ends the thread;
/// jobs run on pool fibers.
class JobThread : public qRefBase
{
public:
    JobThread(ThreadPool* pool, unsigned number) : pool_(pool), number_(number) {}

    /// Starts the thread "Pool Thread <number>"; false when it cannot be made.
    bool start();
    /// Waits for the thread to end.
    void join() { thread_.join(); }

    /// A free fiber kept for this worker's next wait; only this worker's thread touches it, so
    /// the common wait and resume need no lock.
    Fiber* spareFiber = nullptr;

private:
    friend class ThreadPool;

    int run();

    ThreadPool* pool_;
    unsigned number_;
    Thread thread_;
};

/// A pool of worker threads that run jobs on fibers, under task groups. Each worker has its own
/// queue, run in FIFO order; a submission is spread over the queues, and a worker whose queue
/// is empty steals half of another's front range, so no lock is shared by every job. Each
/// worker sleeps on its own word and is woken only by a submission that needs it.
/// globalThreadPool is the process's one; tests make their own.
class ThreadPool
{
public:
    /// Called after the error box for a failure caught at a job boundary, with its text; when it
    /// returns, the job is finished for its group as usual. Without one the process flushes its
    /// output and ends with exit code 1.
    using JobErrorHandler = std::function<void(const String& text)>;

    /// -1: one worker per processor of the process affinity mask. Starts the workers at once.
    explicit ThreadPool(int threadCount = -1);
    /// Stops the workers and waits for each to end; queued jobs are freed without running.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Queues a chain of jobs under the group (which may be null). Any thread.
    void submit(TaskGroup* group, Job* chain);
    /// Runs a chain under a group of its own and returns when all of it has finished; a worker
    /// that calls it runs jobs meanwhile. slots as in TaskGroup::slots.
    void submitAndWait(Job* chain, void** slots = nullptr);
    /// Returns when the group's pending count is 0, after its callback has run. On a worker the
    /// caller may come back on another thread; elsewhere the caller blocks. Not from inside a
    /// catch block (the exception being handled is the thread's, not the job's), nor from a
    /// group's own callback.
    /// Fatal "Can't wait more than once for a task group!" while another waiter is parked.
    void wait(TaskGroup* group);

    int getThreadCount() const { return threadCount_; }
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    /// 1 to thread count on this pool's workers, 0 on any other thread. Read it again after
    /// every wait.
    unsigned getWorkerIndex() const;
    /// Fibers made so far: waits reuse them, so this follows the most waits in progress at once.
    uint32_t getFiberCount() const { return fiberCount_.load(std::memory_order_relaxed); }
    /// Replaces the handler of failures caught at a job boundary; empty restores the default.
    void setJobErrorHandler(JobErrorHandler handler);

private:
    friend class JobThread;
    friend struct TaskGroup;

    /// What a queued job runs: its record's contents, copied at submission.
    struct QueuedJob
    {
        Job::Function function;
        void* userData;
        uint64_t argument;
    };

    struct JobBatch;

    /// Jobs begin to end - 1 of a batch, run from the front; a link of one queue's list.
    struct JobRange
    {
        JobBatch* batch = nullptr;
        uint32_t begin = 0;
        uint32_t end = 0;
        JobRange* next = nullptr;
    };

    /// The jobs of one submission side by side, with a range per queue they were spread over,
    /// in one allocation. The job records go back to the submitting thread's cache at once, so
    /// the next submission from that thread reuses them without waiting for other cores, and
    /// a worker reads its jobs from one array. Freed with its last range.
    struct JobBatch
    {
        TaskGroup* group = nullptr;
        uint32_t count = 0;
        uint32_t partCount = 0;
        /// Ranges still referring to it.
        std::atomic<uint32_t> ranges{0};

        JobRange* parts() { return reinterpret_cast<JobRange*>(this + 1); }
        QueuedJob* jobs() { return reinterpret_cast<QueuedJob*>(parts() + partCount); }
        static size_t bytesFor(uint32_t count, uint32_t parts)
        {
            return sizeof(JobBatch) + parts * sizeof(JobRange) + count * sizeof(QueuedJob);
        }
        /// Null when memory runs out.
        static JobBatch* create(TaskGroup* group, uint32_t count, uint32_t parts);
        /// Drops one range's reference; the last frees the batch.
        static void release(JobBatch* batch);
    };

    /// One worker's jobs, taken from the front by the worker and by thieves. The range being
    /// taken from is kept here by value, so workers popping their own queues write only lines
    /// of their own; the ranges behind it are linked in place (a batch's parts, or the owner's
    /// loot), so queueing never allocates.
    struct alignas(64) JobQueue
    {
        std::mutex mutex;
        /// Empty (no batch) when the queue is.
        JobRange front;
        /// Ranges queued behind the front one, the oldest first.
        JobRange* waitingHead = nullptr;
        JobRange* waitingTail = nullptr;
        /// Written under the mutex, read without it to find work.
        std::atomic<uint32_t> count{0};
        /// What the owner stole last, until it is copied to the front. Only the owner queues it,
        /// and only when its queue has run dry, so it is never queued twice.
        JobRange loot;

        void append(JobRange* range);
        /// The front job and its group; false when there is none or it is not of the given
        /// group (if any).
        bool popFront(const TaskGroup* onlyOf, QueuedJob& job, TaskGroup*& group);
        /// The back half of the front range (all of it when it holds one job); false when the
        /// queue is empty.
        bool stealHalf(JobRange& taken);
        /// Empties the queue, releasing the batches it referred to.
        void dropAll();

    private:
        /// Once the front range is empty, the next waiting one takes its place; the spent
        /// batch, for the caller to release.
        JobBatch* advance();
    };

    /// Where one worker sleeps. Each has its own word, so a wake-up goes to the one thread it
    /// is for, and woken workers do not queue up on a shared mutex.
    struct alignas(64) SleepWord
    {
        static constexpr uint32_t Awake = 0;
        static constexpr uint32_t Asleep = 1;
        std::atomic<uint32_t> state{Awake};
    };

    /// Jobs of one group that a fiber has run and not yet taken off the group's count.
    struct Finished
    {
        TaskGroup* group = nullptr;
        uint32_t count = 0;
    };

    void enqueueJobs(TaskGroup* group, Job* chain, bool callerRunsOne);
    /// Wakes up to `count` sleeping workers, starting with the one of queue `first`.
    void wakeWorkers(uint32_t count, uint32_t first);
    /// Sleeps until woken; returns at once when a job was queued or the pool stopped meanwhile.
    void sleep(unsigned workerIndex);
    /// Moves about half of another worker's jobs into this worker's queue; false when every
    /// other queue is empty.
    bool stealInto(unsigned workerIndex);
    bool anyJobQueued() const;
    /// May switch fibers (the last finish of a group resumes its waiter).
    void flushFinished(Finished& finished);
    /// The worker's own queue first, then stolen jobs; sleeps while there are none. False once
    /// the pool stops.
    bool popJob(Finished& finished, QueuedJob& job, TaskGroup*& group);
    void workerLoop();
    /// Runs the job of the group, which the caller finishes it for.
    void runJob(const QueuedJob& job, TaskGroup* group);
    void waitOnWorker(TaskGroup* group, JobThread* worker);
    void waitOffWorker(TaskGroup* group);
    /// Spins until no finish of the group is still running its completion.
    static void waitForCompletionsToLeave(const TaskGroup* group);
    Fiber* createFiber();
    /// The worker's spare first, then the shared list.
    Fiber* takeFreeFiber(JobThread* worker);
    static void releaseFiber(Fiber* fiber, void* jobThread);
    static void finishHandOffs(Fiber* fiber);
    void reportJobFailure(const char* text);
    void destroyFreeFibers();

    JobThread* workerOfThisThread() const;

    int threadCount_ = 1;
    /// Worker n at index n - 1; null where one could not be made. Fixed after construction.
    Array<JobThread*> workers_;
    /// Queue n - 1 and sleep word n - 1 belong to worker n.
    std::unique_ptr<JobQueue[]> queues_;
    std::unique_ptr<SleepWord[]> sleepWords_;
    /// Where a submission from a thread that is no worker starts spreading its jobs.
    std::atomic<uint32_t> nextQueue_{0};
    /// Workers asleep or about to be: a submission looks at the sleep words only when some are.
    std::atomic<int> sleepers_{0};
    /// Guards the free fibers and the error handler.
    std::mutex mutex_;
    Array<Fiber*> freeFibers_;
    std::atomic<bool> running_{true};
    std::atomic<uint32_t> fiberCount_{0};
    JobErrorHandler errorHandler_;
};

/// Processors in the process affinity mask; 1 when the mask cannot be read.
int getProcessorCount();

/// The process's pool, built before main with one worker per processor.
extern ThreadPool globalThreadPool;

} // namespace qalder
