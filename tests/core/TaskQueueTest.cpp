/*
 * Tests TaskQueue, which takes tasks with push from any thread and gives them back one at a time
 * through pop, or runs them all with runAll. The tests show that runAll also runs tasks queued
 * during the drain. The cases cover FIFO order, the release of captured state on pop and on
 * destruction, and an empty task throwing std::bad_function_call mid-drain. They also cover eight
 * producers pushing while the owner drains, and InputEventQueue carrying an SDL_Event intact.
 */
#include "core/TaskQueue.h"
#include "core/InputEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

TEST(TaskQueue, PopsInOrderAndNothingWhenEmpty)
{
    TaskQueue queue;
    TaskQueue::Task task;
    EXPECT_FALSE(queue.pop(task));
    std::vector<int> ran;
    queue.push([&] { ran.push_back(1); });
    queue.push([&] { ran.push_back(2); });
    ASSERT_TRUE(queue.pop(task));
    task();
    ASSERT_TRUE(queue.pop(task));
    task();
    EXPECT_FALSE(queue.pop(task));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(TaskQueue, PopLetsGoOfWhatTheTaskHolds)
{
    TaskQueue queue;
    auto held = std::make_shared<int>(0);
    queue.push([held] {});
    TaskQueue::Task task;
    ASSERT_TRUE(queue.pop(task));
    // Resetting the popped task destroys the last copy of the capture, so only held's own
    // reference remains.
    task = nullptr;
    // Its node is now the dummy, but the capture is gone already.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(TaskQueue, RunAllRunsTasksPushedDuringTheDrain)
{
    TaskQueue queue;
    std::vector<int> ran;
    queue.push([&] {
        ran.push_back(1);
        queue.push([&] { ran.push_back(3); });
    });
    queue.push([&] { ran.push_back(2); });
    queue.runAll();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    TaskQueue::Task task;
    EXPECT_FALSE(queue.pop(task));
}

TEST(TaskQueue, EmptyTaskThrowsAndLeavesTheRestQueued)
{
    TaskQueue queue;
    bool later = false;
    // A default Task is empty. Calling it throws, and runAll stops there with the later task still
    // queued, so a second runAll runs it.
    queue.push(TaskQueue::Task());
    queue.push([&] { later = true; });
    EXPECT_THROW(queue.runAll(), std::bad_function_call);
    EXPECT_FALSE(later);
    queue.runAll();
    EXPECT_TRUE(later);
}

TEST(TaskQueue, DestroyingDropsQueuedTasksUnrun)
{
    auto held = std::make_shared<int>(0);
    bool ran = false;
    {
        TaskQueue queue;
        for (int i = 0; i < 3; ++i)
            queue.push([held, &ran] { ran = true; });
        // Three captured copies plus held itself give a count of 4.
        EXPECT_EQ(held.use_count(), 4);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

TEST(InputEventQueue, CarriesWholeEvents)
{
    InputEventQueue queue;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_RETURN;
    event.key.repeat = 1;
    queue.push(event);
    SDL_Event out{};
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, uint32_t(SDL_KEYDOWN));
    EXPECT_EQ(out.key.keysym.sym, SDLK_RETURN);
    EXPECT_EQ(out.key.repeat, 1);
    EXPECT_FALSE(queue.pop(out));
}

TEST(TaskQueueConcurrency, EightProducersWhileTheOwnerDrains)
{
    constexpr int producers = 8;
    constexpr int perProducer = 100000;
    TaskQueue queue;
    // Written by the tasks, which run on the owner only.
    std::vector<int> next(producers, 0);
    int outOfOrder = 0;
    long received = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.push([&, p, i] {
                    // Each producer pushes its indices in order, so any gap or repeat in next[p]
                    // means one producer's tasks were reordered.
                    if (next[p] != i)
                        ++outOfOrder;
                    next[p] = i + 1;
                    ++received;
                });
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < producers)
        queue.runAll();
    // Each producer increments done only after its last push, so this final drain catches whatever
    // was pushed after the previous runAll.
    queue.runAll();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(received, long(producers) * perProducer);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(next, std::vector<int>(producers, perProducer));
}

} // namespace
