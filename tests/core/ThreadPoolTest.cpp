#include "JobTestUtil.h"

#include "core/Error.h"
#include "core/String.h"
#include "core/Thread.h"
#include "core/ThreadPool.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

// A pool with a handler that records failures instead of ending the process.
class ThreadPoolConcurrency : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        pool = std::make_unique<ThreadPool>(GetParam());
        pool->setJobErrorHandler([this](const String& text) {
            std::lock_guard<std::mutex> lock(failuresMutex);
            failures.emplace_back(text.c_str());
        });
    }

    std::vector<std::string> takeFailures()
    {
        std::lock_guard<std::mutex> lock(failuresMutex);
        return std::move(failures);
    }

    int workers() const { return GetParam(); }

    std::unique_ptr<ThreadPool> pool;
    std::mutex failuresMutex;
    std::vector<std::string> failures;
};

INSTANTIATE_TEST_SUITE_P(Workers, ThreadPoolConcurrency, testing::Values(1, 2, 4));

// Callback that counts completions and notes where the last one ran.
struct CompletionLog
{
    std::atomic<int> count{0};
    std::atomic<uint64_t> thread{0};
    std::atomic<unsigned> workerIndex{~0u};

    static void record(TaskGroup* group, unsigned workerIndex)
    {
        auto* log = static_cast<CompletionLog*>(group->callbackArgument);
        log->thread = currentThreadId();
        log->workerIndex = workerIndex;
        log->count.fetch_add(1);
    }
};

TEST_P(ThreadPoolConcurrency, ChainRunsEveryJobOnceWithTheWorkersSlot)
{
    std::vector<void*> slots(static_cast<size_t>(workers()), nullptr);
    std::atomic<int> runs{0};
    std::atomic<int> badSlots{0};
    // Each job checks its slot against the worker it runs on.
    struct Context
    {
        std::atomic<int>* runs;
        std::atomic<int>* badSlots;
        ThreadPool* pool;
    } context{&runs, &badSlots, pool.get()};
    Job* first = nullptr;
    for (int i = 0; i < 100; ++i) {
        Job* next = Job::create(
            [](void* data, uint64_t, void** slot, TaskGroup* group) {
                auto* c = static_cast<Context*>(data);
                if (slot != group->slots + (c->pool->getWorkerIndex() - 1))
                    c->badSlots->fetch_add(1);
                c->runs->fetch_add(1);
            },
            &context);
        next->setNext(first);
        first = next;
    }
    pool->submitAndWait(first, slots.data());
    EXPECT_EQ(runs.load(), 100);
    EXPECT_EQ(badSlots.load(), 0);
}

TEST_P(ThreadPoolConcurrency, WaitWithNothingPendingReturnsAtOnceWithoutCallback)
{
    CompletionLog log;
    TaskGroup group(pool.get(), &CompletionLog::record, &log);
    pool->wait(&group);
    pool->submitAndWait(lambdaJob([&] { pool->wait(&group); }));
    EXPECT_EQ(log.count.load(), 0);
    EXPECT_EQ(group.getPending(), 0);
}

TEST_P(ThreadPoolConcurrency, WorkerWaiterGoesOnAfterCallbackAndAllJobs)
{
    constexpr int subJobs = 8;
    CompletionLog log;
    std::atomic<int> finished{0};
    int finishedAtResume = -1;
    int callbacksAtResume = -1;
    pool->submitAndWait(lambdaJob([&] {
        TaskGroup group(pool.get(), &CompletionLog::record, &log);
        // One chain: submitted one by one, the group could complete in between.
        Job* chain = nullptr;
        for (int i = 0; i < subJobs; ++i) {
            Job* job = lambdaJob([&] { finished.fetch_add(1); });
            job->setNext(chain);
            chain = job;
        }
        pool->submit(&group, chain);
        pool->wait(&group);
        finishedAtResume = finished.load();
        callbacksAtResume = log.count.load();
    }));
    EXPECT_EQ(finishedAtResume, subJobs);
    EXPECT_EQ(callbacksAtResume, 1);
}

TEST_P(ThreadPoolConcurrency, NonWorkerWaiterRunsTheCallbackItself)
{
    CompletionLog log;
    TaskGroup group(pool.get(), &CompletionLog::record, &log);
    // The job outlasts the start of the wait, so the waiter really blocks (not required).
    pool->submit(&group, lambdaJob([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }));
    pool->wait(&group);
    EXPECT_EQ(log.count.load(), 1);
    EXPECT_EQ(log.thread.load(), currentThreadId());
    EXPECT_EQ(log.workerIndex.load(), 0u);
    EXPECT_EQ(group.callback, &CompletionLog::record);
    EXPECT_EQ(group.callbackArgument, &log);

    // Reusable once completed.
    pool->submit(&group, lambdaJob([] {}));
    pool->wait(&group);
    EXPECT_EQ(log.count.load(), 2);
}

TEST_P(ThreadPoolConcurrency, WaitOnAReusedGroupLetsTheEarlierCompletionFinishFirst)
{
    // Submit, let that job finish (its completion may still be running), submit again and
    // wait: the wait must not install itself while the earlier completion reads the group.
    constexpr int rounds = 2000;
    CompletionLog log;
    TaskGroup group(pool.get(), &CompletionLog::record, &log);
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> finished{0};
        pool->submit(&group, lambdaJob([&] { finished.fetch_add(1); }));
        spinUntil([&] { return finished.load() == 1; });
        pool->submit(&group, lambdaJob([&] { finished.fetch_add(1); }));
        pool->wait(&group);
        ASSERT_EQ(finished.load(), 2) << "round " << round;
    }
    pool->wait(&group);
    EXPECT_GE(log.count.load(), rounds);
    EXPECT_LE(log.count.load(), 2 * rounds);
    EXPECT_EQ(group.callback, &CompletionLog::record);
    EXPECT_EQ(group.callbackArgument, &log);
}

TEST_P(ThreadPoolConcurrency, WaitOnAnIdleGroupNeverSwallowsAConcurrentCompletion)
{
    // One thread keeps waiting on the group while another submits to it: every job's
    // completion must still run the callback once.
    constexpr int jobs = 2000;
    CompletionLog log;
    TaskGroup group(pool.get(), &CompletionLog::record, &log);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        while (!done.load())
            pool->wait(&group);
    });
    bool allCompleted = true;
    for (int i = 0; i < jobs && allCompleted; ++i) {
        pool->submit(&group, lambdaJob([] {}));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.count.load() != i + 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                allCompleted = false;
                ADD_FAILURE() << "the completion of job " << i << " never ran";
                break;
            }
            std::this_thread::yield();
        }
    }
    done = true;
    waiter.join();
    EXPECT_TRUE(allCompleted);
}

TEST_P(ThreadPoolConcurrency, ParkedWaitersFreeTheirWorkers)
{
    // Every worker parks in a wait at once; the sub-jobs then need every worker at once.
    const int n = workers();
    std::latch outerIn(n);
    std::latch innerIn(n);
    std::atomic<int> innerDone{0};
    Job* outer = nullptr;
    for (int i = 0; i < n; ++i) {
        Job* job = lambdaJob([&] {
            outerIn.arrive_and_wait();
            pool->submitAndWait(lambdaJob([&] {
                innerIn.arrive_and_wait();
                innerDone.fetch_add(1);
            }));
        });
        job->setNext(outer);
        outer = job;
    }
    pool->submitAndWait(outer);
    EXPECT_EQ(innerDone.load(), n);
}

TEST_P(ThreadPoolConcurrency, JobsQueuedBehindABusyWorkerAreStolen)
{
    if (workers() < 2)
        GTEST_SKIP() << "needs a second worker";
    // A job fans out from its worker, whose own queue takes the first share, and then keeps
    // the worker busy until every job of the fan-out has run: only thieves can run that share.
    constexpr int fanOut = 64;
    std::atomic<int> ran{0};
    std::atomic<int> ranByTheBusyWorker{0};
    TaskGroup group(pool.get());
    pool->submitAndWait(lambdaJob([&] {
        const unsigned busy = pool->getWorkerIndex();
        Job* chain = nullptr;
        for (int i = 0; i < fanOut; ++i) {
            Job* job = lambdaJob([&, busy] {
                if (pool->getWorkerIndex() == busy)
                    ranByTheBusyWorker.fetch_add(1);
                ran.fetch_add(1);
            });
            job->setNext(chain);
            chain = job;
        }
        pool->submit(&group, chain);
        spinUntil([&] { return ran.load() == fanOut; });
    }));
    pool->wait(&group);
    EXPECT_EQ(ran.load(), fanOut);
    EXPECT_EQ(ranByTheBusyWorker.load(), 0);
}

TEST_P(ThreadPoolConcurrency, WaiterResumesOnTheThreadThatFinishedTheGroup)
{
    if (workers() < 2)
        GTEST_SKIP() << "needs a second worker";
    uint64_t parkedOn = 0;
    uint64_t resumedOn = 0;
    unsigned resumedIndex = 0;
    std::atomic<uint64_t> lastThread{0};
    std::atomic<unsigned> lastIndex{0};
    CompletionLog log;
    pool->submitAndWait(lambdaJob([&] {
        TaskGroup group(pool.get(), &CompletionLog::record, &log);
        parkedOn = currentThreadId();
        std::latch bothRunning(2);
        std::atomic<bool> lastClaimed{false};
        // Two jobs that must run at once, so at least one is on another thread; one of those
        // finishes last, after everything else in the group.
        auto body = [&] {
            bothRunning.arrive_and_wait();
            if (currentThreadId() == parkedOn || lastClaimed.exchange(true))
                return;
            // Pending is 1 both before the waiter enters and once it has parked: only the
            // parked waiter tells them apart, else the group could finish before the wait.
            spinUntil([&] { return group.waiter.load() != nullptr && group.getPending() == 1; });
            lastThread = currentThreadId();
            lastIndex = pool->getWorkerIndex();
        };
        pool->submit(&group, chainOf({lambdaJob(body), lambdaJob(body)}));
        pool->wait(&group);
        resumedOn = currentThreadId();
        resumedIndex = pool->getWorkerIndex();
    }));
    EXPECT_NE(resumedOn, parkedOn);
    EXPECT_EQ(resumedOn, lastThread.load());
    EXPECT_EQ(resumedIndex, lastIndex.load());
    EXPECT_EQ(log.thread.load(), lastThread.load());
    EXPECT_EQ(log.count.load(), 1);
}

TEST_P(ThreadPoolConcurrency, FailingJobIsReportedAndStillFinished)
{
    struct Case
    {
        const char* name;
        std::function<void()> body;
        const char* text;
    };
    const Case cases[] = {
        {"fatal error", [] { reportError(1, "job went wrong"); }, "job went wrong"},
        {"standard exception", [] { throw std::runtime_error("runtime trouble"); }, "runtime trouble"},
        {"anything else", [] { throw 42; }, "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Nested, so a worker's wait depends on the failing job too.
        pool->submitAndWait(lambdaJob([&] { pool->submitAndWait(lambdaJob(c.body)); }));
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(takeFailures(), std::vector<std::string>{c.text});
        EXPECT_NE(errors.find(std::string("Error occurred in thread: ") + c.text), std::string::npos) << errors;
        // Every worker survived.
        std::atomic<int> runs{0};
        Job* chain = nullptr;
        for (int i = 0; i < workers() * 4; ++i) {
            Job* job = lambdaJob([&] { runs.fetch_add(1); });
            job->setNext(chain);
            chain = job;
        }
        pool->submitAndWait(chain);
        EXPECT_EQ(runs.load(), workers() * 4);
    }
}

TEST_P(ThreadPoolConcurrency, SecondWaiterIsFatalAndTheFirstStillResumes)
{
    bool resumed = false;
    pool->submitAndWait(lambdaJob([&] {
        TaskGroup group(pool.get());
        TaskGroup secondGroup(pool.get());
        std::atomic<bool> secondTried{false};
        // Runs only once the first waiter is parked; the group's job waits for it.
        Job* second = lambdaJob([&] {
            spinUntil([&] { return group.waiter.load() != nullptr; });
            struct Mark
            {
                std::atomic<bool>& flag;
                ~Mark() { flag = true; }
            } mark{secondTried};
            pool->wait(&group);
        });
        pool->submit(&secondGroup, second);
        pool->submit(&group, lambdaJob([&] { spinUntil([&] { return secondTried.load(); }); }));
        pool->wait(&group);
        resumed = true;
        // Its failure has been reported once its job is finished.
        pool->wait(&secondGroup);
    }));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(takeFailures(), std::vector<std::string>{"Can't wait more than once for a task group!"});
}

TEST_P(ThreadPoolConcurrency, NestedWaitStressKeepsCountsAndCallbacks)
{
    // Sub-jobs finish while their waiters are still parking, on any worker.
    constexpr int outerJobs = 400;
    constexpr int subJobs = 3;
    struct Outer
    {
        std::atomic<int> finished{0};
        CompletionLog log;
        int seenAtResume = -1;
        int callbacksAtResume = -1;
    };
    std::vector<Outer> outers(outerJobs);
    Job* chain = nullptr;
    for (Outer& outer : outers) {
        Job* job = lambdaJob([&] {
            TaskGroup group(pool.get(), &CompletionLog::record, &outer.log);
            Job* subs = nullptr;
            for (int i = 0; i < subJobs; ++i) {
                Job* sub = lambdaJob([&] { outer.finished.fetch_add(1); });
                sub->setNext(subs);
                subs = sub;
            }
            pool->submit(&group, subs);
            pool->wait(&group);
            outer.seenAtResume = outer.finished.load();
            outer.callbacksAtResume = outer.log.count.load();
        });
        job->setNext(chain);
        chain = job;
    }
    pool->submitAndWait(chain);
    for (const Outer& outer : outers) {
        ASSERT_EQ(outer.seenAtResume, subJobs);
        ASSERT_EQ(outer.callbacksAtResume, 1);
    }
}

TEST_P(ThreadPoolConcurrency, WorkersAreNamedByTheirIndex)
{
    std::atomic<int> misnamed{0};
    Job* chain = nullptr;
    for (int i = 0; i < workers() * 4; ++i) {
        Job* job = lambdaJob([&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::string expected = "Pool Thread " + std::to_string(pool->getWorkerIndex());
            if (expected != name)
                misnamed.fetch_add(1);
        });
        job->setNext(chain);
        chain = job;
    }
    pool->submitAndWait(chain);
    EXPECT_EQ(misnamed.load(), 0);
}

TEST(ThreadPoolConcurrency, HundredThousandNestedWaitsOnOneWorkerReuseFibers)
{
    ThreadPool pool(1);
    constexpr int chains = 1000;
    constexpr int depth = 100;
    struct Step
    {
        ThreadPool* pool;
        int left;
        long* waits;
    };
    // Each level submits the next and waits for it.
    static void (*descend)(void*, uint64_t, void**, TaskGroup*) = [](void* data, uint64_t, void**, TaskGroup*) {
        auto* step = static_cast<Step*>(data);
        if (step->left == 0)
            return;
        Step next{step->pool, step->left - 1, step->waits};
        step->pool->submitAndWait(Job::create(descend, &next));
        ++*step->waits;
    };
    long waits = 0;
    for (int i = 0; i < chains; ++i) {
        Step top{&pool, depth, &waits};
        pool.submitAndWait(Job::create(descend, &top));
    }
    EXPECT_EQ(waits, long(chains) * depth);
    // Fibers come back to the free list: one per level of nesting, plus the first.
    EXPECT_LE(pool.getFiberCount(), uint32_t(depth + 1));
}

TEST(ThreadPoolConcurrency, OneWorkerRunsSeparateSubmissionsInOrderWhileItsQueueNeverEmpties)
{
    // Each job queues the next two submissions before it returns, so the worker's queue holds
    // hundreds of spent and live submissions at once and never runs dry until the end.
    ThreadPool pool(1);
    constexpr int submissions = 1000;
    std::vector<int> order;
    TaskGroup group(&pool);
    std::function<void(int)> submitFrom = [&](int index) {
        for (int next = 2 * index + 1; next <= 2 * index + 2 && next < submissions; ++next)
            pool.submit(&group, lambdaJob([&, next] {
                order.push_back(next);
                submitFrom(next);
            }));
    };
    pool.submit(&group, lambdaJob([&] {
        order.push_back(0);
        submitFrom(0);
    }));
    pool.wait(&group);
    // Breadth first: a FIFO queue runs the jobs in the order they were queued.
    ASSERT_EQ(order.size(), size_t(submissions));
    for (int i = 0; i < submissions; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(ThreadPoolConcurrency, DestroyingThePoolDropsQueuedJobsUnrun)
{
    auto pool = std::make_unique<ThreadPool>(1);
    std::atomic<bool> started{false};
    std::atomic<int> queuedRuns{0};
    TaskGroup group(pool.get());
    ThreadPool* p = pool.get();
    pool->submit(nullptr, lambdaJob([&] {
                     started = true;
                     spinUntil([&] { return !p->isRunning(); });
                 }));
    spinUntil([&] { return started.load(); });
    // Plain jobs: a dropped job's user data stays its owner's.
    auto count = [](void* runs, uint64_t, void**, TaskGroup*) { static_cast<std::atomic<int>*>(runs)->fetch_add(1); };
    pool->submit(&group, chainOf({Job::create(count, &queuedRuns), Job::create(count, &queuedRuns)}));
    pool.reset();
    EXPECT_EQ(queuedRuns.load(), 0);
    EXPECT_EQ(group.getPending(), 2);
}

TEST(ThreadPool, FinishingMoreJobsThanPendingIsFatal)
{
    TaskGroup group(nullptr);
    EXPECT_EQ(test::fatalText([&] { TaskGroup::finishJob(&group); }), "Error in job management!");
}

TEST(ThreadPool, ThreadOutsideThePoolHasWorkerIndexZero)
{
    EXPECT_EQ(globalThreadPool.getWorkerIndex(), 0u);
}

TEST(ThreadPoolDeathTest, FailingJobEndsTheProcessByDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ThreadPool pool(1);
            pool.submitAndWait(lambdaJob([] { reportError(1, "fatal in a job"); }));
        },
        testing::ExitedWithCode(1), "Error occurred in thread: fatal in a job");
}

} // namespace
