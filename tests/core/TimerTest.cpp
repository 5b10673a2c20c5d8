/*
 * Tests Timer and TimerSchedule by replaying step scripts and counting how often a timer's elapsed
 * event fires. run applies start, pause, stop and update steps in order. countFires and
 * loggedTimer add a CallbackDelegate to get_elapsed() that counts fires or logs the timer's id,
 * and loggedTimer can also place the timer in a schedule. The table tests cover catching up after
 * long frames, the time left over, fatal errors for bad periods, handlers that change timers in
 * the middle of an update, observer order, and the order of a schedule's passes. The last test
 * checks that a schedule agrees with timers updated directly under random starts, pauses and
 * stops.
 */
#include "tests/support/CallbackDelegate.h"

#include "core/SharedPtr.h"
#include "core/Timer.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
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

// Steps are applied strictly in order; an unknown action makes FAIL() return from run at once, so
// later steps are skipped.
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
    // The hook runs after the count is raised, so a hook that changes the timer sees this fire
    // already counted; fires is captured by reference and must outlive the timer's updates.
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
    // Worked numbers: period 100 looping, update 350 gives 3 fires and 50 left; a one-shot fires
    // once, keeps 250 and stops; 0.3 into 100 gives 333 fires and 100 - 99.9 = 0.1 left. The last
    // two rows expect 1000 fires per update with 0 left, however small the period.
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
        // The tolerance absorbs float rounding in leftovers such as the 0.1 of the fractional
        // case.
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
    // Looping fails with a period of 1e-8 and passes with 2e-7, while a one-shot accepts 0 and
    // negatives. For minus infinity the endless-loop text is the one expected, not the finiteness
    // one.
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
        // Building the timer is enough to raise the error; an empty string means no fatal error
        // was expected.
        EXPECT_EQ(test::fatalText([&] { Timer timer(c.period, c.loop); }), c.fatal ? c.fatal : "");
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
    // With period 100 and 350 ms: a stop in the handler ends the catch-up after 1 fire with 0
    // kept, and a pause keeps 350 - 100 = 250. A start in a one-shot's handler keeps it running
    // with 50, and another 50 fires it again. After a pause, start plus a zero update fires once
    // more and then pauses again, keeping 250 - 100 = 150.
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
        // The single step runs inside the elapsed callback, so the timer is changed while its own
        // update is still looping.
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
    // Must be set before the timer updates; it is assigned right after construction below.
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

    // 25 ms over period 10 gives two expiries with 5 ms left, and each observer entry comes before
    // that expiry's event entry.
    EXPECT_EQ(log, (std::vector<std::string>{"update 255", "elapsed 0", "update 255", "elapsed 0"}));
}

// A timer, in the schedule if one is given, that notes each fire in a shared log.
SharedPtr<Timer> loggedTimer(TimerSchedule* schedule, float period, bool loop, int id, std::vector<int>& log)
{
    // The schedule is given only the raw pointer; the returned SharedPtr keeps the timer alive,
    // and dropping it removes the timer from the schedule, as the count of 3 in a later test
    // shows.
    SharedPtr<Timer> timer(new Timer(period, loop));
    if (schedule)
        schedule->add(timer.get());
    // log is captured by reference and must outlive every fire of this timer.
    timer->get_elapsed() += CallbackDelegate::make("log", [&log, id](Argument*, uint32_t) {
        log.push_back(id);
        return true;
    });
    return timer;
}

TEST(TimerSchedule, DueTimersFireEarliestFirstAndEqualDueTimesByAddress)
{
    TimerSchedule schedule;
    std::vector<int> log;
    SharedPtr<Timer> slow = loggedTimer(&schedule, 30, true, 30, log);
    SharedPtr<Timer> fastA = loggedTimer(&schedule, 10, true, 1, log);
    SharedPtr<Timer> middle = loggedTimer(&schedule, 20, true, 20, log);
    SharedPtr<Timer> fastB = loggedTimer(&schedule, 10, true, 2, log);
    SharedPtr<Timer> idle = loggedTimer(&schedule, 5, true, 5, log);
    for (Timer* timer : {slow.get(), fastA.get(), middle.get(), fastB.get()})
        timer->start();

    // 35 ms: both period-10 timers are due first and each catches up 3 times, then middle fires
    // once (15 left) and slow once (5 left). idle was never started and logs nothing.
    schedule.advance(35);

    // Each due timer catches up in full when its turn comes.
    const int first = fastA.get() < fastB.get() ? 1 : 2;
    const int second = 3 - first;
    EXPECT_EQ(log, (std::vector<int>{first, first, first, second, second, second, 20, 30})) << "never started: 5";
    EXPECT_FLOAT_EQ(slow->getAccumulated(), 5.0f);
    EXPECT_FLOAT_EQ(middle->getAccumulated(), 15.0f);

    log.clear();
    // After 4 more ms no timer reaches a period (fast ones 9 of 10, middle 19 of 20, slow 9 of
    // 30).
    schedule.advance(4);
    EXPECT_TRUE(log.empty());
    EXPECT_FLOAT_EQ(middle->getAccumulated(), 19.0f) << "time passes for timers that are not due";
    middle->pause();
    schedule.advance(100);
    EXPECT_FLOAT_EQ(middle->getAccumulated(), 19.0f) << "a paused timer keeps its time";
}

TEST(TimerSchedule, CallbacksMayStopStartOrDestroyOtherTimersDuringAPass)
{
    TimerSchedule schedule;
    std::vector<int> log;
    SharedPtr<Timer> first = loggedTimer(&schedule, 10, false, 1, log);
    SharedPtr<Timer> stopped = loggedTimer(&schedule, 15, true, 2, log);
    SharedPtr<Timer> destroyed = loggedTimer(&schedule, 20, true, 3, log);
    SharedPtr<Timer> started = loggedTimer(&schedule, 5, true, 4, log);
    for (Timer* timer : {first.get(), stopped.get(), destroyed.get()})
        timer->start();
    // During the 25 ms pass, first (due at 10) runs before stopped (15) and destroyed (20), so
    // both are gone before their turn. started is started mid-pass.
    first->get_elapsed() += CallbackDelegate::make("meddle", [&](Argument*, uint32_t) {
        stopped->stop();
        destroyed.reset();
        started->start();
        return true;
    });

    schedule.advance(25);
    EXPECT_EQ(log, std::vector<int>{1}) << "timers due later in the pass were stopped or gone";
    // Five timers, minus idle never added, would be 4; the reset of destroyed's only handle takes
    // it out, leaving 3.
    EXPECT_EQ(schedule.timerCount(), 3u);
    EXPECT_FLOAT_EQ(started->getAccumulated(), 0.0f) << "a timer started in a pass waits for the next";

    // 5 ms is exactly started's period, so it fires now. The one-shot first does not fire again,
    // and stopped keeps 0.
    schedule.advance(5);
    EXPECT_EQ(log, (std::vector<int>{1, 4}));
    EXPECT_FLOAT_EQ(stopped->getAccumulated(), 0.0f);
}

TEST(TimerSchedule, HandlersMayStartPauseStopDropOrMakeTimersDuringAPass)
{
    // In a handler, on the target: 'p' pause, 's' start, 'x' stop, 'd' drop the last handle,
    // 'n' make a looping timer and start it (the first time only). The handler is the target's
    // own, or that of a meddler due earlier in every pass. Each frame holds three and a half of
    // the target's periods, so that its own handler runs several times in one update.
    enum class Outcome
    {
        KeepsItsTime,     // fires once per period, no time lost or counted twice
        EndsAfter,        // fires this many times, then never again
        RestartsEachPass, // from 0 at each pass: running with nothing accumulated at the end
    };
    struct Case
    {
        const char* name;
        const char* ops;
        bool own;
        bool loop;
        Outcome outcome;
        // Expected target fires for EndsAfter and RestartsEachPass; -1 skips the count, and
        // KeepsItsTime ignores it.
        int fires;
    };
    const Case cases[] = {
        {"pause, start: own, looping", "ps", true, true, Outcome::KeepsItsTime, 0},
        {"pause, start: own, one-shot", "ps", true, false, Outcome::KeepsItsTime, 0},
        {"pause, start: another's, looping", "ps", false, true, Outcome::KeepsItsTime, 0},
        {"pause twice, start twice: own, looping", "ppss", true, true, Outcome::KeepsItsTime, 0},
        {"pause twice, start twice: another's, looping", "ppss", false, true, Outcome::KeepsItsTime, 0},
        {"pause, make a timer, start: own, looping", "pns", true, true, Outcome::KeepsItsTime, 0},
        {"pause, make a timer, start: own, one-shot", "pns", true, false, Outcome::KeepsItsTime, 0},
        {"pause, make a timer, start: another's, looping", "pns", false, true, Outcome::KeepsItsTime, 0},
        {"stop: own, looping", "x", true, true, Outcome::EndsAfter, 1},
        {"stop: own, one-shot", "x", true, false, Outcome::EndsAfter, 1},
        {"stop: another's, looping", "x", false, true, Outcome::EndsAfter, 0},
        {"stop: another's, one-shot", "x", false, false, Outcome::EndsAfter, 0},
        {"stop, start: own, looping", "xs", true, true, Outcome::RestartsEachPass, 12},
        {"stop, start: own, one-shot", "xs", true, false, Outcome::RestartsEachPass, 12},
        {"stop, start: another's, looping", "xs", false, true, Outcome::RestartsEachPass, -1},
        {"drop: own, looping", "d", true, true, Outcome::EndsAfter, 1},
        {"drop: own, one-shot", "d", true, false, Outcome::EndsAfter, 1},
        {"drop: another's, looping", "d", false, true, Outcome::EndsAfter, 0},
        {"stop, drop: another's, looping", "xd", false, true, Outcome::EndsAfter, 0},
        {"pause, start, drop: own, looping", "psd", true, true, Outcome::EndsAfter, 1},
    };
    // A frame of 35 over a period of 10 gives three and a half periods per frame: 12 frames make
    // 420 ms, or 42 expiries.
    const float period = 10;
    const float frame = 35;
    const int frames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerSchedule schedule;
        std::vector<int> log;
        std::vector<SharedPtr<Timer>> bystanders;
        // Six looping bystanders, all logged as 100, share every pass, so any disturbance the
        // handler causes to other timers shows up in their count.
        for (int i = 0; i < 6; ++i) {
            bystanders.push_back(loggedTimer(&schedule, period, true, 100, log));
            bystanders.back()->start();
        }
        SharedPtr<Timer> target = loggedTimer(&schedule, period, c.loop, 1, log);
        // With half the period, the meddler is due before the target in every pass.
        SharedPtr<Timer> meddler = loggedTimer(&schedule, period / 2, true, 2, log);
        SharedPtr<Timer> made;
        bool meddling = true;
        auto act = [&] {
            // The ops stop early once meddling is cleared or the target's handle has been dropped
            // by 'd'.
            for (const char* op = c.ops; *op && meddling && target; ++op) {
                switch (*op) {
                case 'p': target->pause(); break;
                case 's': target->start(); break;
                case 'x': target->stop(); break;
                case 'd': target.reset(); break;
                case 'n':
                    if (!made) {
                        made = loggedTimer(&schedule, period, true, 3, log);
                        made->start();
                    }
                    break;
                default: ADD_FAILURE() << "unknown op " << *op;
                }
            }
            return true;
        };
        (c.own ? target : meddler)->get_elapsed() += CallbackDelegate::make("act",
                                                                            [&](Argument*, uint32_t) { return act(); });
        // The raw pointer is kept so the final count can tell whether target still holds the
        // original timer.
        Timer* const targetTimer = target.get();
        target->start();
        meddler->start();

        for (int i = 0; i < frames; ++i)
            schedule.advance(frame);

        const auto fires = [&log](int id) { return static_cast<int>(std::count(log.begin(), log.end(), id)); };
        const int total = static_cast<int>(frame * frames / period);
        switch (c.outcome) {
        case Outcome::KeepsItsTime:
            ASSERT_TRUE(target);
            EXPECT_FALSE(target->isStopped());
            // No time is lost or counted twice: fires x 10 + leftover must equal 420.
            EXPECT_FLOAT_EQ(static_cast<float>(fires(1)) * period + target->getAccumulated(), frame * frames);
            if (c.loop) {
                // A timer started again during a pass waits for the next one.
                meddling = false;
                schedule.advance(0);
                EXPECT_EQ(fires(1), total);
            }
            break;
        case Outcome::EndsAfter:
            EXPECT_EQ(fires(1), c.fires);
            if (target) {
                EXPECT_TRUE(target->isStopped());
                EXPECT_EQ(target->getAccumulated(), 0.0f);
            }
            break;
        case Outcome::RestartsEachPass:
            ASSERT_TRUE(target);
            EXPECT_FALSE(target->isStopped());
            EXPECT_EQ(target->getAccumulated(), 0.0f);
            if (c.fires >= 0) {
                EXPECT_EQ(fires(1), c.fires);
            }
            break;
        }
        // Six bystanders, the target and the meddler make 8; a made timer adds one, and a dropped
        // target removes one.
        EXPECT_EQ(schedule.timerCount(), 8u + (made ? 1 : 0) - (target.get() == targetTimer ? 0 : 1));
        EXPECT_EQ(fires(100), 6 * total) << "every bystander fired once per period";
        if (std::strchr(c.ops, 'n')) {
            ASSERT_TRUE(made);
            // Made during the first pass, it sees only the last 11 frames: 35 x 11 / 10 = 38.5, so
            // 38 fires.
            EXPECT_EQ(fires(3), static_cast<int>(frame * (frames - 1) / period))
                << "a timer made in the first pass fires from the next";
        }
    }
}

TEST(TimerSchedule, FiresAsOftenAsTimersUpdatedEveryFrame)
{
    // Whole milliseconds add up exactly either way: the schedule must agree with timers that
    // are each updated with every frame, in counts and in the time left over.
    std::mt19937 random(11);
    TimerSchedule schedule;
    std::vector<int> scheduledLog;
    std::vector<int> directLog;
    std::vector<SharedPtr<Timer>> scheduled;
    std::vector<SharedPtr<Timer>> direct;
    for (int i = 0; i < 500; ++i) {
        // Whole-millisecond periods from 1 to 60, three in four of them looping.
        const auto period = static_cast<float>(1 + random() % 60);
        const bool loop = random() % 4 != 0;
        scheduled.push_back(loggedTimer(&schedule, period, loop, i, scheduledLog));
        // The direct twin has the same period and loop flag but is not in any schedule and is
        // updated by hand below.
        direct.push_back(loggedTimer(nullptr, period, loop, i, directLog));
    }
    for (int frame = 0; frame < 200; ++frame) {
        // Now and then a timer is started, paused or stopped between frames.
        const auto which = static_cast<size_t>(random() % scheduled.size());
        const int action = static_cast<int>(random() % 4);
        // The same action goes to the same index in both sets, so each scheduled timer and its
        // twin see the same commands.
        for (std::vector<SharedPtr<Timer>>* timers : {&scheduled, &direct}) {
            Timer& timer = *(*timers)[which];
            // On frame 0 the chosen timer is always started, and all the others are started just
            // after.
            if (action == 0 || frame == 0)
                timer.start();
            else if (action == 1)
                timer.pause();
            else if (action == 2)
                timer.stop();
        }
        if (frame == 0) {
            for (size_t i = 0; i < scheduled.size(); ++i) {
                scheduled[i]->start();
                direct[i]->start();
            }
        }
        // Frame lengths are whole milliseconds from 0 to 24, so the sums stay exact in float.
        const auto dt = static_cast<float>(random() % 25);
        schedule.advance(dt);
        for (const SharedPtr<Timer>& timer : direct)
            timer->update(dt);
    }
    // The schedule fires in due order and the direct loop fires in vector order, so only the
    // sorted id counts are compared.
    std::sort(scheduledLog.begin(), scheduledLog.end());
    std::sort(directLog.begin(), directLog.end());
    EXPECT_EQ(scheduledLog, directLog);
    for (size_t i = 0; i < scheduled.size(); ++i) {
        SCOPED_TRACE(i);
        // Exact equality holds because every period and frame length is a whole number of
        // milliseconds.
        EXPECT_EQ(scheduled[i]->getAccumulated(), direct[i]->getAccumulated());
        EXPECT_EQ(scheduled[i]->isStopped(), direct[i]->isStopped());
    }
}

} // namespace
