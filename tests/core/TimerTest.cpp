#include "tests/support/CallbackDelegate.h"

#include "core/Error.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qalder;

using qalder::test::CallbackDelegate;

namespace {

// One timer action: 's' start, 'p' pause, 'x' stop, 'u' update by dt milliseconds.
struct Step
{
    char action;
    float dt = 0.0f;
};

void run(Timer& timer, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        switch (step.action) {
        case 's': timer.start(); break;
        case 'p': timer.pause(); break;
        case 'x': timer.stop(); break;
        case 'u': timer.update(step.dt); break;
        default: FAIL() << "unknown step " << step.action;
        }
    }
}

// Counts fires and runs hook on each.
void countFires(Timer& timer, int& fires, std::function<void()> hook = nullptr)
{
    timer.get_elapsed() += CallbackDelegate::make("count", [&fires, hook](Argument*, uint32_t) {
        ++fires;
        if (hook)
            hook();
        return true;
    });
}

TEST(Timer, UpdatesFireOncePerWholePeriod)
{
    struct Case
    {
        const char* name;
        float period;
        bool loop;
        std::vector<Step> steps;
        int fires;
        float accumulated;
        bool stopped;
    };
    const Case cases[] = {
        {"a new timer waits for start", 100, true, {{'u', 350}}, 0, 0, true},
        {"one-shot fires once and keeps the rest", 100, false, {{'s'}, {'u', 350}}, 1, 250, true},
        {"looping catches up and keeps the rest", 100, true, {{'s'}, {'u', 350}}, 3, 50, false},
        {"exactly one period fires", 100, true, {{'s'}, {'u', 60}, {'u', 40}}, 1, 0, false},
        {"one-shot with period 0 fires at its first update", 0, false, {{'s'}, {'u', 16}, {'u', 16}}, 1, 16, true},
        {"pause then start continues", 100, true, {{'s'}, {'u', 60}, {'p'}, {'u', 500}, {'s'}, {'u', 40}}, 1, 0, false},
        {"stop then start restarts from 0", 100, true, {{'s'}, {'u', 60}, {'x'}, {'s'}, {'u', 60}}, 0, 60, false},
        {"restarted one-shot continues from the rest", 100, false, {{'s'}, {'u', 250}, {'s'}, {'u', 0}}, 2, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timer timer(c.period, c.loop);
        int fires = 0;
        countFires(timer, fires);

        run(timer, c.steps);

        EXPECT_EQ(fires, c.fires);
        EXPECT_FLOAT_EQ(timer.getAccumulated(), c.accumulated);
        EXPECT_EQ(timer.isStopped(), c.stopped);
    }
}

TEST(Timer, LoopingWithoutAPositivePeriodIsFatal)
{
    struct Case
    {
        const char* name;
        float period;
        bool loop;
        bool fatal;
    };
    const Case cases[] = {
        {"looping, 0", 0, true, true},
        {"looping, below epsilon", 1e-8f, true, true},
        {"looping, negative", -5, true, true},
        {"looping, above epsilon", 2e-7f, true, false},
        {"one-shot, 0", 0, false, false},
        {"one-shot, negative", -5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Timer timer(c.period, c.loop);
            EXPECT_FALSE(c.fatal);
        } catch (const QalderException& e) {
            EXPECT_TRUE(c.fatal);
            EXPECT_STREQ(e.text(), "Timer set to loop with period 0 -> endless loop!");
        }
    }
}

TEST(Timer, CallbacksThatChangeTheTimerAreHonoured)
{
    struct Case
    {
        const char* name;
        bool loop;
        char actionInCallback;
        std::vector<Step> steps;
        int fires;
        float accumulated;
        bool stopped;
    };
    const Case cases[] = {
        {"stop ends the catching up and keeps 0", true, 'x', {{'s'}, {'u', 350}}, 1, 0, true},
        {"stop then start restarts from 0", true, 'x', {{'s'}, {'u', 350}, {'s'}, {'u', 99}}, 1, 99, false},
        {"pause ends the catching up", true, 'p', {{'s'}, {'u', 350}}, 1, 250, true},
        {"start re-arms a one-shot", false, 's', {{'s'}, {'u', 150}}, 1, 50, false},
        {"re-armed one-shot fires again", false, 's', {{'s'}, {'u', 150}, {'u', 50}}, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timer timer(100, c.loop);
        int fires = 0;
        countFires(timer, fires, [&] { run(timer, {{c.actionInCallback}}); });

        run(timer, c.steps);

        EXPECT_EQ(fires, c.fires);
        EXPECT_FLOAT_EQ(timer.getAccumulated(), c.accumulated);
        EXPECT_EQ(timer.isStopped(), c.stopped);
    }
}

struct Listener : qObserver
{
    void onUpdate(const void*, Observable::UpdateType type) { log->push_back("update " + std::to_string(type)); }
    std::vector<std::string>* log;
};

TEST(Timer, ObserversHearEachExpiryBeforeTheEvent)
{
    std::vector<std::string> log;
    Listener listener;
    listener.log = &log;
    Timer timer(10, true);
    timer.addObserver(&listener, NT_UPDATE, &Listener::onUpdate);
    timer.get_elapsed() += CallbackDelegate::make("elapsed", [&](Argument*, uint32_t count) {
        log.push_back("elapsed " + std::to_string(count));
        return true;
    });

    timer.start();
    timer.update(25);

    EXPECT_EQ(log, (std::vector<std::string>{"update 255", "elapsed 0", "update 255", "elapsed 0"}));
}

} // namespace
