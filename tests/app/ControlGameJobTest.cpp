#include "AppFakes.h"

#include "app/Control.h"
#include "core/Error.h"
#include "core/GameStop.h"
#include "core/SharedPtr.h"
#include "core/Thread.h"

#include "tests/support/TempDir.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <poll.h>

using namespace qalder;

using qalder::test::TempDir;

namespace {

/// SDL's event loop for the main thread's pump, a main script on disk, and a fake script
/// host the Control makes on its game job.
class ControlConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QALDER_NO_MESSAGE_BOX", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        script_ = dir_.write("main.as", "void main(Control@ control) {}\n");
        FakeHost::next = &host_;
        setScriptHostFactory(&FakeHost::make);
        control_ = SharedPtr<Control>(new Control());
        mainId_ = currentThreadId();
    }
    void TearDown() override
    {
        control_.reset();
        setScriptHostFactory(nullptr);
        SDL_Quit();
    }

    /// Runs the game to its end, as main does.
    void runGame()
    {
        control_->run(script_.c_str());
        control_->shutdown();
    }

    TempDir dir_{"qalder-game-job"};
    std::filesystem::path script_;
    FakeHost::Script host_;
    SharedPtr<Control> control_;
    uint64_t mainId_ = 0;
};

} // namespace

TEST_F(ControlConcurrency, TheGameJobRunsFramesUntilTheScriptQuits)
{
    std::atomic<int> frames{0};
    std::atomic<bool> offMain{true};
    host_.main = [this, &offMain](qRefBase* control) {
        offMain = offMain && currentThreadId() != mainId_;
        EXPECT_EQ(control, control_.get());
    };
    host_.update = [this, &frames, &offMain] {
        offMain = offMain && currentThreadId() != mainId_;
        if (++frames == 3)
            control_->quit();
    };
    Trace rendering;
    bool rendererGone = false;
    control_->setRenderer(new FakeRenderer(rendering, rendererGone));

    runGame();
    EXPECT_EQ(frames.load(), 3) << "the frame that quits is the last";
    EXPECT_TRUE(offMain.load()) << "script code runs on the game job";
    EXPECT_FALSE(control_->isScriptRunning());
    EXPECT_FALSE(control_->hasGameJobFailed());
    EXPECT_TRUE(host_.destroyed) << "the game job let go of the host";
    EXPECT_TRUE(rendererGone) << "and of the renderer, after its last frame";
    EXPECT_EQ(rendering, (Trace{"render", "render", "render", "releaseFrames", "waitRender"}));
    EXPECT_EQ(control_->getRenderer(), nullptr);
}

TEST_F(ControlConcurrency, AFatalErrorInTheGameJobEndsTheGameAsFailed)
{
    struct Case
    {
        const char* name;
        bool loads;
        bool failInFrame;
    };
    const Case cases[] = {
        {"the main script does not build", false, false},
        {"engine code fails in a frame", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_ = FakeHost::Script();
        host_.loads = c.loads;
        int frames = 0;
        host_.update = [&frames, &c] {
            if (c.failInFrame && ++frames == 2)
                reportError(1, "a frame went wrong");
        };
        Trace rendering;
        bool rendererGone = false;
        control_ = SharedPtr<Control>(new Control());
        control_->setRenderer(new FakeRenderer(rendering, rendererGone));

        runGame(); // returns: the main thread is not left waiting
        EXPECT_TRUE(control_->hasGameJobFailed());
        EXPECT_FALSE(control_->isScriptRunning());
        EXPECT_TRUE(host_.destroyed);
        EXPECT_TRUE(rendererGone);
        EXPECT_EQ(rendering.back(), "waitRender");
    }
}

TEST_F(ControlConcurrency, AStopAfterTheQuitGraceFailsTheGameOnlyWhenItCutsOffAScriptThatHadNotQuit)
{
    // SDL's quit stays recorded in the window manager: each case runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class ScriptQuit
    {
        Never,
        BeforeSdlQuit,
        AfterSdlQuit
    };
    struct Case
    {
        const char* name;
        ScriptQuit quit;
        bool failedBefore;
        bool cutsOffScript;
        int exitCode; // 2: ended cleanly, 3: ended as failed, 4: abandoned
    };
    const Case cases[] = {
        // A busy machine: the frame's engine work is still going when the grace ends.
        {"engine work outlasts the grace", ScriptQuit::Never, false, false, 2},
        {"a script still running is cut off", ScriptQuit::Never, false, true, 3},
        // A signal after the quit leaves the status the game had.
        {"the script had quit, then is cut off", ScriptQuit::BeforeSdlQuit, false, true, 2},
        {"the script had quit after errors, then is cut off", ScriptQuit::BeforeSdlQuit, true, true, 3},
        {"the script quits only in the grace, then is cut off", ScriptQuit::AfterSdlQuit, false, true, 3},
    };
    // The game's exit code, as the case's process ends with it.
    auto play = [this](const Case& c) {
        std::atomic<bool> stopped{false};
        host_.stop = [&stopped] { stopped = true; };
        host_.failed = [&c] { return c.failedBefore; };
        host_.cutOff = [&stopped, &c] { return c.cutsOffScript && stopped; };
        host_.update = [this, &stopped, &c] {
            if (c.quit == ScriptQuit::BeforeSdlQuit)
                control_->quit();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            if (c.quit == ScriptQuit::AfterSdlQuit) {
                // The main thread asks for the game's stop once it has seen SDL's quit.
                pollfd stop{gameStopDescriptor(), POLLIN, 0};
                EXPECT_EQ(poll(&stop, 1, 20000), 1);
                control_->quit();
            }
            // The frame goes on until the main thread has given up waiting for it.
            for (int waited = 0; !stopped && waited < 20000; ++waited)
                SDL_Delay(1);
        };
        const bool ended = control_->run(script_.c_str());
        control_->shutdown();
        return !ended ? 4 : control_->hasGameJobFailed() ? 3 : 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::_Exit(play(c)), ::testing::ExitedWithCode(c.exitCode), "");
    }
}
