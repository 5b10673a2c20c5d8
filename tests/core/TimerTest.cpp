#include "tests/support/CallbackDelegate.h"

#include "core/Error.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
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
        {"a long frame catches up in full", 1, true, {{'s'}, {'u', 250}}, 250, 0, false},
        {"a quarter-millisecond period catches up in full", 0.25f, true, {{'s'}, {'u', 250}}, 1000, 0, false},
        {"fractional periods keep the rest", 0.3f, true, {{'s'}, {'u', 100}}, 333, 0.1f, false},
        // The sum no longer changes when such a period is taken from it one at a time.
        {"a period too small to subtract", 2e-7f, true, {{'s'}, {'u', 16}}, 1000, 0, false},
        {"a period far below the frame fires a bounded number of times",
         5e-7f,
         true,
         {{'s'}, {'u', 16}, {'u', 16}},
         2000,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timer timer(c.period, c.loop);
        int fires = 0;
        countFires(timer, fires);

        run(timer, c.steps);

        EXPECT_EQ(fires, c.fires);
        EXPECT_NEAR(timer.getAccumulated(), c.accumulated, 1e-4f);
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
        const char* fatal;
    };
    const char* const Endless = "Timer set to loop with period 0 -> endless loop!";
    const char* const NotFinite = "Timer period is not a finite number!";
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"looping, 0", 0, true, Endless},
        {"looping, below epsilon", 1e-8f, true, Endless},
        {"looping, negative", -5, true, Endless},
        {"looping, above epsilon", 2e-7f, true, nullptr},
        {"one-shot, 0", 0, false, nullptr},
        {"one-shot, negative", -5, false, nullptr},
        {"looping, NaN", nan, true, NotFinite},
        {"one-shot, NaN", nan, false, NotFinite},
        {"looping, infinite", infinity, true, NotFinite},
        {"one-shot, infinite", infinity, false, NotFinite},
        {"looping, minus infinity", -infinity, true, Endless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Timer timer(c.period, c.loop);
            EXPECT_EQ(c.fatal, nullptr);
        } catch (const QalderException& e) {
            ASSERT_NE(c.fatal, nullptr);
            EXPECT_STREQ(e.text(), c.fatal);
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
        {"pause keeps the expiries still due", true, 'p', {{'s'}, {'u', 350}, {'s'}, {'u', 0}}, 2, 150, true},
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
