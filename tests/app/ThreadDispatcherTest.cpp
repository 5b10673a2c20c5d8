/*
 * Checks how the dispatcher hands functions between threads. In the first test, eight pool workers
 * make calls with invokeAndWait while the main thread pumps SDL events; each call runs on the main
 * thread, and an exception it throws comes back to the waiting worker. Other tests check the owner
 * thread: invokeAndWait runs at once there, while a post waits for the pump. They also check a
 * dispatcher whose owner drains its queue by hand, and that an idle pump costs little CPU. The
 * last test checks that a failed post, made without SDL, throws and frees the copy of the function
 * it took.
 */
#include "app/ThreadDispatcher.h"
#include "app/WindowManager.h"
#include "core/Error.h"
#include "core/TaskGroup.h"
#include "core/Thread.h"
#include "core/ThreadPool.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

using namespace qalder;

namespace {

/// SDL video for the main thread's pump; a local manager routes, so the process-wide one
/// keeps its state.
class ThreadDispatcherDisplayConcurrency : public ::testing::Test
{
protected:
    // A failed SDL video init stops the test and prints SDL's own error text.
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override
    {
        // A non-blocking pump runs whatever is still queued before SDL_Quit shuts the event loop
        // down.
        manager_->pumpEvents(false);
        SDL_Quit();
    }

    /// Pumps until done is set; whoever sets it posts once more to wake the pump.
    void pumpUntil(const std::atomic<bool>& done)
    {
        // The flag must be set before the wake-up post. If the post came first, the pump could
        // handle it, still see false, and then block with nothing left to wake it.
        while (!done.load())
            manager_->pumpEvents(true);
    }

    std::unique_ptr<WindowManager> manager_ = std::make_unique<WindowManager>();
};

// Returns CPU time used by the calling thread only, from CLOCK_THREAD_CPUTIME_ID. For example, 2 s
// plus 500000000 ns gives 2.5.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

TEST_F(ThreadDispatcherDisplayConcurrency, InvokeAndWaitFromPoolWorkersRunsOnTheMainThread)
{
    constexpr int Jobs = 8;
    constexpr int CallsPerJob = 20;
    struct Shared
    {
        // This vector is not atomic. Each push happens inside an invokeAndWait call, so the main
        // thread runs the pushes one after another.
        std::vector<int> ranOnMain; // touched on the main thread only
        std::atomic<int> wrongThread{0};
        std::atomic<int> failuresSeen{0};
        // Counts down as jobs finish. Only the last job to finish sees zero and wakes the pump.
        std::atomic<int> jobsLeft{Jobs};
        std::atomic<bool> done{false};
        // Set after the last job's final post. The test waits for it so that shared is not
        // destroyed while that worker still uses it.
        std::atomic<bool> woken{false};
        uint64_t mainId = 0;
    } shared;
    shared.mainId = currentThreadId();

    auto job = [](void* data, uint64_t index, void**, TaskGroup*) {
        auto& state = *static_cast<Shared*>(data);
        for (int call = 0; call < CallsPerJob; ++call) {
            // Gives each call its own value across the 8 x 20 calls. For example, job 3, call 5
            // gives 65.
            int value = int(index) * CallsPerJob + call;
            try {
                // The worker blocks until the pump runs this function, so capturing state by
                // reference is valid for the whole call.
                mainThreadDispatcher.invokeAndWait([&state, value] {
                    if (currentThreadId() != state.mainId)
                        ++state.wrongThread;
                    state.ranOnMain.push_back(value);
                    if (value % 7 == 0)
                        throw QalderException("refused on the main thread");
                });
            } catch (const QalderException& error) {
                // Only the exception with this exact text is counted, so any other error would
                // make the final count come out wrong.
                if (std::string(error.text()) == "refused on the main thread")
                    ++state.failuresSeen;
            }
        }
        // The pre-decrement gives a result of 0 to exactly one job, the last one.
        if (--state.jobsLeft == 0) {
            state.done = true;
            // An empty function whose only job is to wake the blocked pumpUntil loop.
            mainThreadDispatcher.post([] {});
            state.woken = true;
        }
    };
    Job* chain = nullptr;
    // Builds the chain backwards, from i = 7 down to 0, so the head is job 0 and the links run in
    // ascending order.
    for (int i = Jobs; i-- != 0;) {
        Job* next = Job::create(job, &shared, uint64_t(i));
        next->setNext(chain);
        chain = next;
    }
    globalThreadPool.submit(nullptr, chain);
    pumpUntil(shared.done);
    // Spins until the last worker has finished with shared.
    while (!shared.woken)
        std::this_thread::yield();

    EXPECT_EQ(shared.wrongThread.load(), 0);
    EXPECT_EQ(shared.ranOnMain.size(), size_t(Jobs * CallsPerJob));
    // Counts the multiples of 7 in 0..159, which are 0, 7, …, 154, giving 23 expected failures.
    int expectedFailures = 0;
    for (int value = 0; value < Jobs * CallsPerJob; ++value)
        expectedFailures += value % 7 == 0;
    EXPECT_EQ(shared.failuresSeen.load(), expectedFailures) << "every throwing call released its caller with the error";
}

// On the owner thread, invokeAndWait runs the function inline. A posted function runs only when
// pumpEvents processes it, and an empty function throws std::bad_function_call.
TEST_F(ThreadDispatcherDisplayConcurrency, OwnerRunsAtOnceButPostsWaitForThePump)
{
    int runs = 0;
    mainThreadDispatcher.invokeAndWait([&runs] { ++runs; });
    EXPECT_EQ(runs, 1) << "on the owner thread the function runs directly";
    mainThreadDispatcher.post([&runs] { ++runs; });
    EXPECT_EQ(runs, 1) << "a post never runs directly";
    manager_->pumpEvents(false);
    EXPECT_EQ(runs, 2);
    EXPECT_THROW(mainThreadDispatcher.invokeAndWait(nullptr), std::bad_function_call);
}

TEST_F(ThreadDispatcherDisplayConcurrency, QueueDispatcherRunsWhatItsOwnerDrains)
{
    // The owner here is the test thread. It drains the queue itself with runAll instead of relying
    // on SDL.
    ThreadDispatcher dispatcher; // owned by this thread, posting into its queue
    std::atomic<bool> done{false};
    std::vector<int> order;
    // Each invokeAndWait call returns only after its function has run, so the 50 pushes arrive in
    // order. Only the draining thread touches order.
    std::thread caller([&] {
        for (int i = 0; i < 50; ++i)
            dispatcher.invokeAndWait([&order, i] { order.push_back(i); });
        done = true;
    });
    // Done is set only after the 50th call has returned, so no call is left in the queue when the
    // loop ends.
    while (!done)
        dispatcher.getQueue().runAll();
    caller.join();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST_F(ThreadDispatcherDisplayConcurrency, AnIdlePumpSleeps)
{
    std::atomic<bool> done{false};
    std::thread waker([&done] {
        // The pump sits idle for about half a second. It is then woken the same way pumpUntil
        // expects: the flag first, then the post.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        done = true;
        mainThreadDispatcher.post([] {});
    });
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = threadCpuSeconds();
    pumpUntil(done);
    double cpu = threadCpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    waker.join();
    // A busy pump would burn the whole wait; a sleeping one a small share of it.
    EXPECT_LT(cpu, wall * 0.25) << cpu << " s of CPU in " << wall << " s";
}

// No fixture is used, so SDL is not initialised here.
TEST(ThreadDispatcher, AFailedPostIsReportedAndFreesTheFunction)
{
    // Without SDL's event loop the push fails.
    auto token = std::make_shared<int>(0);
    // The post throws, and a use count of 1 shows that the lambda's captured copy of token was
    // destroyed.
    EXPECT_THROW(mainThreadDispatcher.post([token] {}), QalderException);
    EXPECT_EQ(token.use_count(), 1) << "the posted copy was freed";
    // A caller on another thread is not left waiting either.
    std::thread caller([&token] {
        // A worker thread also gets the error instead of blocking forever waiting for a pump that
        // never runs the function.
        EXPECT_THROW(mainThreadDispatcher.invokeAndWait([token] {}), QalderException);
        SDL_TLSCleanup(); // SDL's error text lives in this thread's storage; no SDL thread frees it
    });
    caller.join();
    EXPECT_EQ(token.use_count(), 1);
}
