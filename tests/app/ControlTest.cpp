/*
 * Tests Control's frame step while a fake clock sets the time. The cases cover the frame time
 * taken from the clock, the order of work inside one step, and how the scene list behaves under
 * add, remove, duplicates and destroyed scenes. They also cover timers driven by frame time,
 * loading the main script with or without a script host, and a real Scene's simulation speed.
 * SetUp installs fakeClock and a fresh Control. TearDown drops the Control before it clears the
 * script host factory and the clock source, so the Control's destruction still sees both.
 */
#include "AppFakes.h"

#include "app/Control.h"
#include "core/Error.h"
#include "core/SharedPtr.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

#include "tests/support/FakeClock.h"
#include "tests/support/FatalError.h"
#include "tests/support/TempDir.h"

#include <SDL_events.h>
#include <SDL_keycode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qalder;

using qalder::test::fakeClock;
using qalder::test::fakeNow;
using qalder::test::TempDir;

namespace {

/// A Control on a clock the test sets, with a scene and a stepped listener tracing each frame.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under fakeClock, adding 40 to fakeNow makes a 40 ms frame, as the timer test's tick
        // counts show.
        fakeNow = 1000;
        setClockSource(&fakeClock);
        control_ = SharedPtr<Control>(new Control());
    }
    void TearDown() override
    {
        // The Control goes first because it may still hold a host made by the factory.
        control_.reset();
        setScriptHostFactory(nullptr);
        setClockSource(nullptr);
    }

    SharedPtr<FakeScene> addScene(const std::string& name)
    {
        // The fake scene writes its name into trace_ on each step, and stepScenes reads that trace
        // back.
        SharedPtr<FakeScene> scene(new FakeScene(name, trace_));
        control_->addScene(scene.get());
        return scene;
    }

    /// Steps once and returns the scene names traced by that step.
    Trace stepScenes()
    {
        // Cleared first, so the result holds only this step's entries.
        trace_.clear();
        control_->step();
        return trace_;
    }

    SharedPtr<Control> control_;
    Trace trace_;
};

} // namespace

// dt is the time between the Control's creation and the step, in milliseconds, clamped to 250.
// Wrap case: stepped − created, taken modulo 2^64, is (16 ms + 1) − (2^64 − 16 ms + 1) = 32 ms.
TEST_F(ControlTest, StepTakesTheFrameTimeFromTheClock)
{
    struct Case
    {
        const char* name;
        uint64_t created, stepped; // nanoseconds
        float dt;
    };
    const uint64_t ms = 1000000;
    const Case cases[] = {
        {"40 ms apart", 500 * ms, 540 * ms, 40.0f},
        {"1000 ms apart is clamped", 5000 * ms, 6000 * ms, 250.0f},
        {"same instant", 7000 * ms, 7000 * ms, 0.0f},
        {"a fraction of a millisecond", 7000 * ms, 7000 * ms + 250000, 0.25f},
        {"fractional milliseconds", 100 * ms, 116 * ms + 500000, 16.5f},
        {"the clock wraps", ~uint64_t(0) - 16 * ms + 1, 16 * ms + 1, 32.0f},
        {"a wrap past the limit is clamped", ~uint64_t(0) - 200 * ms, 200 * ms, 250.0f},
        {"just under the limit", 0, 249 * ms, 249.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This source returns fakeNow unchanged, so the cases give raw nanoseconds; fakeClock is
        // put back at the end.
        setClockSource([] { return fakeNow; });
        fakeNow = c.created;
        // The Control is made after fakeNow is set to created, because it takes its first frame's
        // start time when it is built.
        control_ = SharedPtr<Control>(new Control());
        SharedPtr<FakeScene> scene = addScene("scene");
        float stepped = -1.0f;
        // The stepped event passes exactly one float argument, the frame's dt.
        control_->get_stepped() += CallbackDelegate::make("dt", [&stepped](Argument* arguments, uint32_t count) {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(arguments[0].type, AT_FLOAT);
            stepped = arguments[0].floatVal;
            return true;
        });
        fakeNow = c.stepped;
        EXPECT_TRUE(control_->step());
        EXPECT_EQ(stepped, c.dt);
        EXPECT_EQ(scene->lastDt, c.dt) << "the scenes step even with dt 0";
    }
    setClockSource(&fakeClock);
}

TEST_F(ControlTest, StepRunsItsPartsInFrameOrder)
{
    // The script host's main quits from the stepped event: the rest of that step still runs.
    TempDir dir("qalder-control-order");
    std::filesystem::path script = dir.write("qalder-control-order.as", "void main(Control@) {}\n");
    FakeHost::Script host;
    FakeHost::next = &host;
    setScriptHostFactory(&FakeHost::make);
    // The trace shows that loading also runs main at once, passing the Control.
    ASSERT_TRUE(control_->loadMainScript(script.c_str()));
    EXPECT_EQ(host.trace, (Trace{"load " + script.string(), "run void main(Control@) with Control"}));
    host.update = [this] { trace_.push_back("host"); };

    SharedPtr<FakeScene> scene = addScene("scene");
    SharedPtr<Timer> timer(control_->createTimer(10.0f, true));
    timer->start();
    listen(timer->get_elapsed(), "timer", trace_);
    control_->get_stepped() += CallbackDelegate::make("quit", [this](Argument* arguments, uint32_t) {
        trace_.push_back("stepped " + describe(arguments[0]));
        control_->quit();
        return true;
    });
    bool rendererGone = false;
    control_->setRenderer(new FakeRenderer(trace_, rendererGone));
    listen(control_->get_Input().keys(), "input", trace_);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_q;
    control_->get_Input().pushEvent(key);

    // A 10 ms frame matches the timer's 10 ms period, so the timer fires exactly once.
    fakeNow += 10;
    EXPECT_FALSE(control_->step()) << "quit ends the game after this step";
    // The order of a step is scenes, timers, the host's update, the stepped event, render, then
    // queued input. A quit from stepped still lets render and input run, and only the return value
    // of step changes.
    EXPECT_EQ(trace_, (Trace{"scene", "timer", "host", "stepped f10.000000", "render", "input u113 b0"}));
    // Setting no renderer releases the old one, which is what sets rendererGone.
    control_->setRenderer(nullptr);
    EXPECT_TRUE(rendererGone);
    control_.reset(); // before the host's script goes out of scope
}

// Removal puts the last scene into the removed one's slot: removing A from A,B,C leaves C,B.
TEST_F(ControlTest, ScenesStepInListOrderAndRemovalMovesTheLastIntoTheGap)
{
    SharedPtr<FakeScene> a = addScene("A");
    SharedPtr<FakeScene> b = addScene("B");
    SharedPtr<FakeScene> c = addScene("C");
    EXPECT_EQ(stepScenes(), (Trace{"A", "B", "C"}));

    control_->removeScene(a.get());
    EXPECT_EQ(stepScenes(), (Trace{"C", "B"}));

    control_->removeScene(a.get());
    EXPECT_EQ(stepScenes(), (Trace{"C", "B"})) << "a scene not in the list changes nothing";

    b.reset();
    EXPECT_EQ(stepScenes(), (Trace{"C"})) << "a destroyed scene is skipped";

    control_->addScene(c.get());
    EXPECT_EQ(stepScenes(), (Trace{"C", "C"})) << "a scene added twice steps twice";

    SharedPtr<FakeScene> late;
    c->onStep = [&] {
        if (!late)
            late = addScene("late");
    };
    // The scene added during the pass is stepped in that same pass, after the scenes already
    // listed.
    EXPECT_EQ(stepScenes(), (Trace{"C", "C", "late"})) << "a scene added during the pass steps in it";
}

// The ticker sees 40+40+40 = 120 ms, so it fires once with 20 ms left over. Later steps add 40, 40
// and 30 ms, for 230 ms in all. That makes two ticks, with 30 ms left after the Control is gone.
TEST_F(ControlTest, TimersFireFromTheFrameTimeAndMayDieAnywhere)
{
    SharedPtr<Timer> ticker(control_->createTimer(100.0f, true));
    ticker->start();
    int ticks = 0;
    ticker->get_elapsed() += CallbackDelegate::make("tick", [&ticks](Argument*, uint32_t) {
        ++ticks;
        return true;
    });
    for (int i = 0; i < 3; ++i) {
        fakeNow += 40;
        control_->step();
    }
    EXPECT_EQ(ticks, 1) << "120 ms of frames hold one 100 ms period";

    // A timer whose delegate drops the last reference to it, and one it creates meanwhile.
    SharedPtr<Timer> oneShot(control_->createTimer(10.0f, false));
    // Set from inside oneShot's callback, which also drops the last reference to oneShot while it
    // is firing.
    SharedPtr<Timer> created;
    int createdFires = 0;
    oneShot->start();
    oneShot->get_elapsed() += CallbackDelegate::make("drop", [&](Argument*, uint32_t) {
        created = SharedPtr<Timer>(control_->createTimer(10.0f, false));
        created->start();
        created->get_elapsed() += CallbackDelegate::make("count", [&createdFires](Argument*, uint32_t) {
            ++createdFires;
            return true;
        });
        oneShot.reset();
        return true;
    });
    fakeNow += 40;
    control_->step();
    EXPECT_FALSE(oneShot);
    fakeNow += 40;
    control_->step();
    EXPECT_EQ(createdFires, 1) << "a timer made in a callback runs from then on";

    // A zero period is rejected with a QalderException.
    EXPECT_THROW(control_->createTimer(0.0f, true), QalderException);

    // Timers outliving their Control must not reach into it: it lets them go, keeping the
    // time they had accumulated (ASan reports a use of the dead schedule).
    fakeNow += 30;
    control_->step();
    WeakPtr<Control> control(control_);
    control_.reset();
    ASSERT_TRUE(control.expired());
    // The Control's destruction leaves its timers alive, and they keep their accumulated time.
    EXPECT_EQ(ticks, 2);
    EXPECT_FLOAT_EQ(ticker->getAccumulated(), 30.0f) << "230 ms of frames since the start";
    ticker->pause();
    ticker->start();
    // With no Control left, update is called directly: 30 + 70 reaches the 100 ms period and gives
    // the third tick.
    ticker->update(70.0f);
    EXPECT_EQ(ticks, 3);
    ticker.reset();
    created.reset();
}

// 3000 timers are made and a random 1000 are kept. The fixed seed makes the drop order the same on
// every run. On one 10 ms step each survivor fires once, in ascending address order.
TEST_F(ControlTest, ManyTimersComeAndGoInAnyOrderAndFireByAddress)
{
    std::vector<SharedPtr<Timer>> timers;
    std::vector<const Timer*> fired;
    for (int i = 0; i < 3000; ++i) {
        timers.emplace_back(control_->createTimer(10.0f, true));
        timers.back()->start();
        const Timer* self = timers.back().get();
        timers.back()->get_elapsed() += CallbackDelegate::make("fired", [&fired, self](Argument*, uint32_t) {
            fired.push_back(self);
            return true;
        });
    }
    // Dropped in an order unrelated to their addresses or their making.
    std::mt19937 random(7);
    std::shuffle(timers.begin(), timers.end(), random);
    timers.resize(1000);

    fakeNow += 10;
    control_->step();
    ASSERT_EQ(fired.size(), timers.size());
    // Firing order follows the timers' addresses, not the order they were made or started.
    EXPECT_TRUE(std::is_sorted(fired.begin(), fired.end(), std::less<const Timer*>()));
    std::vector<const Timer*> alive;
    for (const SharedPtr<Timer>& timer : timers)
        alive.push_back(timer.get());
    std::sort(alive.begin(), alive.end(), std::less<const Timer*>());
    EXPECT_EQ(fired, alive);
}

// Each case gets a new Control and host. Without a host, the path only has to name an existing
// non-directory file, and no engine is created. A load the host refuses, or a bad path without a
// host, is fatal with one fixed message.
TEST_F(ControlTest, LoadMainScriptNeedsAScriptItCanLoad)
{
    TempDir dir("qalder-control-load");
    std::filesystem::path script = dir.write("qalder-control-load.as", "void main(Control@) {}\n");
    const std::string missing = (dir / "qalder-no-such-script.as").string();
    struct Case
    {
        const char* name;
        bool withHost;
        bool loads;
        std::string path;
        bool fatal;
        Trace host;
    };
    const Case cases[] = {
        {"host builds the script",
         true,
         true,
         script.string(),
         false,
         {"load " + script.string(), "run void main(Control@) with Control"}},
        {"host cannot build it", true, false, script.string(), true, {"load " + script.string()}},
        {"empty path runs no script", true, true, "", false, {}},
        {"no host, script present", false, true, script.string(), false, {}},
        {"no host, script named in another case and with '\\'",
         false,
         true,
         dir.path().string() + "\\QALDER-CONTROL-LOAD.AS",
         false,
         {}},
        {"no host, script missing", false, true, missing, true, {}},
        {"no host, a directory", false, true, dir.path().string(), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_ = SharedPtr<Control>(new Control());
        FakeHost::Script host;
        host.loads = c.loads;
        FakeHost::next = &host;
        setScriptHostFactory(c.withHost ? &FakeHost::make : nullptr);
        // fatalText captures the message of the fatal error raised by the call.
        if (c.fatal) {
            EXPECT_EQ(test::fatalText([&] { control_->loadMainScript(c.path.c_str()); }),
                      "Error loading main script. Check log for details");
        } else {
            EXPECT_TRUE(control_->loadMainScript(c.path.c_str()));
        }
        EXPECT_EQ(host.trace, c.host);
        // An engine exists only when a host was installed and the path is non-empty; an empty path
        // loads nothing.
        EXPECT_EQ(bool(control_->getScriptEngine()), c.withHost && !c.path.empty());
        control_.reset(); // before the host's script goes out of scope
    }
}

// The speed of 0.5 scales the frame: 40 ms × 0.5 = 20 ms, passed to the scene's stepped event as
// 0.02 seconds.
TEST_F(ControlTest, StepsARealSceneWithItsSimulationSpeed)
{
    SharedPtr<Scene> scene(new Scene(new Partition()));
    scene->set_simulationSpeed(0.5f);
    float stepped = -1.0f;
    scene->stepped += CallbackDelegate::make("scene", [&stepped](Argument* arguments, uint32_t) {
        stepped = arguments[0].floatVal;
        return true;
    });
    control_->addScene(scene.get());
    fakeNow += 40;
    EXPECT_TRUE(control_->step());
    EXPECT_FLOAT_EQ(stepped, 0.02f);

    control_->removeScene(scene.get());
    stepped = -1.0f;
    fakeNow += 40;
    control_->step();
    // The removed scene is no longer stepped, so stepped keeps its marker value.
    EXPECT_EQ(stepped, -1.0f);
}
