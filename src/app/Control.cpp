#include "app/Control.h"

#include "app/Renderer.h"
#include "app/ScriptEngine.h"
#include "app/ThreadDispatcher.h"
#include "app/WindowManager.h"
#include "core/Argument.h"
#include "core/Error.h"
#include "core/GameStop.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/ThreadPool.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "scene/IScene.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qalder {

namespace {

/// A frame after a long stall advances the game by this much, not by the stall.
constexpr uint64_t MaxFrameNanoseconds = 250 * 1000000ull;
/// How long a game may go on after SDL's quit request before its script is stopped, and how
/// often the stop is repeated until the game job has ended (ms).
constexpr uint32_t QuitGrace = 1000;
constexpr int StopRepeat = 100;
/// How long the game job may stay busy after its script was first stopped: engine work that
/// never reaches a script statement (a long native call) cannot be stopped, and the process
/// then ends without it (ms).
constexpr uint32_t StopGrace = 3000;
/// The longest the main thread sleeps for events at a time (ms). A posted function wakes it
/// through the display connection, and a render thread reading that connection may take the
/// wake-up out before the main thread looks: a sleep without end would then never run it.
constexpr int IdleWait = 100;
/// The shortest frame of a game with no window open: nothing else paces it, and a script waiting
/// for a peer or a timer would otherwise keep a whole core busy.
constexpr std::chrono::milliseconds WindowlessFrame{1};

constexpr const char* MainFunction = "void main(Control@)";

using GameJobBody = std::function<int()>;

} // namespace

Control::Control()
    : lastTime_(currentNanoseconds()),
      taskGroup_(&globalThreadPool, &Control::onScriptTaskDone, this),
      failedOpensBefore_(windowManager.failedOpens()),
      droppedWindowsSeen_(windowManager.droppedOpen())
{
}

Control::~Control()
{
    shutdown();
}

bool Control::run(const String& path)
{
    startScript(path);
    bool quitting = false;
    uint64_t quitTime = 0;
    do {
        windowManager.pumpEvents(true, quitting ? StopRepeat : IdleWait);
        if (!windowManager.isEngineRunning() && isScriptRunning()) {
            // The game ends at its next frame; a script that never returns is stopped.
            uint64_t now = currentNanoseconds() / 1000000;
            if (!quitting) {
                quitting = true;
                quitTime = now;
                {
                    // A signal after the script's quit must leave the game the status it had.
                    std::lock_guard<std::mutex> lock(hostMutex_);
                    stopFailsGame_ = running_.load(std::memory_order_acquire);
                }
                // The frame may be waiting on something outside the game, such as a model's import.
                requestGameStop();
            } else if (now - quitTime >= QuitGrace + StopGrace) {
                Logger::error("Control: The game is still busy after its script was stopped: ending the process");
                return false;
            } else if (now - quitTime >= QuitGrace) {
                stopScript();
            }
        }
    } while (isScriptRunning());
    return true;
}

void Control::stopScript()
{
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (!scriptEngine_)
        return;
    // Not a failure by itself: on a busy machine engine work may outlast the grace. The game
    // fails when the stop cuts off running script code, which its host then reports.
    if (!stopLogged_) {
        stopLogged_ = true;
        Logger::warning("Control: The game did not end when asked to: stopping its script");
    }
    scriptEngine_->requestStop();
}

bool Control::startScript(const String& path)
{
    scriptRunning_.store(true, std::memory_order_release);
    auto body = std::make_unique<GameJobBody>([this, path]() { return scriptMain(path); });
    Job* job = Job::create(&Control::gameJob, this, reinterpret_cast<uint64_t>(body.get()));
    if (job == nullptr) {
        scriptRunning_.store(false, std::memory_order_release);
        reportError(1, "Control: Out of memory while starting the game job!");
    }
    body.release();
    globalThreadPool.submit(&taskGroup_, job);
    return true;
}

void Control::shutdown()
{
    windowManager.removeControl(this);
    globalThreadPool.wait(&taskGroup_);
    if (SharedPtr<Renderer> renderer = renderer_)
        renderer->waitRender();
    renderer_.reset();
    // Functions posted by the game job's end, among others, still run here.
    windowManager.pumpEvents(false);
}

void Control::gameJob(void* control, uint64_t body, void** /*slot*/, TaskGroup* /*group*/)
{
    std::unique_ptr<GameJobBody> function(reinterpret_cast<GameJobBody*>(body));
    try {
        (*function)();
    } catch (const QalderException& exception) {
        static_cast<Control*>(control)->failGameJob(exception.text());
    }
}

int Control::scriptMain(const String& path)
{
    try {
        loadMainScript(path);
        for (;;) {
            const auto frameStart = std::chrono::steady_clock::now();
            if (!step() || !isScriptRunning())
                break;
            if (!windowManager.hasOpenWindows())
                std::this_thread::sleep_until(frameStart + WindowlessFrame);
        }
    } catch (const QalderException& exception) {
        // Caught here, on the game job, so that the host and the renderer are still let go of
        // below and the task group completes: the main thread then stops waiting.
        failGameJob(exception.text());
    }
    releaseGameObjects();
    return 0;
}

void Control::failGameJob(const char* text)
{
    reportErrorBox("Error occurred in thread", text);
    gameJobFailed_.store(true, std::memory_order_release);
}

void Control::releaseGameObjects()
{
    SharedPtr<ScriptEngine> host;
    bool stopFailsGame = true;
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        host = std::move(scriptEngine_);
        stopFailsGame = stopFailsGame_;
    }
    const bool failed = host && (host->hasScriptFailed() || (stopFailsGame && host->wasScriptCutOff()));
    if (failed && !gameJobFailed_.exchange(true, std::memory_order_acq_rel))
        Logger::error("Control: The game ended after script errors");
    // Before the host: the frames' picks hold script callbacks.
    if (SharedPtr<Renderer> renderer = renderer_)
        renderer->releaseFrames();
    // Destroyed outside the lock: a script destructor may still run.
    host.reset();
    if (SharedPtr<Renderer> renderer = renderer_)
        renderer->waitRender();
    renderer_.reset();
}

void Control::onScriptTaskDone(TaskGroup* group, unsigned /*workerIndex*/)
{
    auto* control = static_cast<Control*>(group->callbackArgument);
    try {
        mainThreadDispatcher.post([control]() { control->clearScriptRunning(); });
    } catch (const QalderException&) {
        // Already logged. SDL refused the event, so it has events queued or no event loop at
        // all; either way the main thread's pump returns and sees the flag cleared here.
        control->clearScriptRunning();
    }
}

bool Control::loadMainScript(const String& path)
{
    windowManager.addControl(this);
    if (path.isEmpty())
        return true;

    SharedPtr<ScriptEngine> host = createScriptHost();
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        scriptEngine_ = host;
    }
    Logger::info(String("Control: Startup script: ", path));
    if (!scriptEngine_) {
        // No script host is built in: the main script is still looked for, so that a wrong
        // path fails as it will with a host, and the frames then run without scripts.
        if (pathKind(path.view()) != PathKind::File) {
            Logger::error(String("Control: Couldn't find the main script: ", path));
            reportError(1, "Error loading main script. Check log for details");
        }
        Logger::warning("Control: No script host available: running without scripts");
        return true;
    }

    if (!scriptEngine_->loadScriptFile(path))
        reportError(1, "Error loading main script. Check log for details");
    // Without its entry function a game would only spin through empty frames.
    if (!scriptEngine_->hasScriptFunction(MainFunction)) {
        Logger::error(String("Control: The main script has no function \"", MainFunction, "\": ", path));
        reportError(1, "Error loading main script. Check log for details");
    }
    Argument self(static_cast<qRefBase*>(this));
    scriptEngine_->runScriptFunction(MainFunction, &self, 1, nullptr);
    return true;
}

bool Control::step()
{
    uint64_t now = currentNanoseconds();
    // Unsigned: a wrap-around would still give the true difference.
    uint64_t elapsed = now - lastTime_;
    lastTime_ = now;
    // Fractional milliseconds: a fast frame is short, not 0, so scripts may divide by it.
    float dt = static_cast<float>(static_cast<double>(std::min(elapsed, MaxFrameNanoseconds)) / 1e6);

    warnOfDroppedWindows();
    updateScenes(dt);
    updateTimers(dt);
    // Held for their calls: script code inside may replace them.
    if (SharedPtr<ScriptEngine> host = scriptEngine_)
        host->update();
    stepped.fire(Argument(dt));
    if (SharedPtr<Renderer> renderer = renderer_)
        renderer->render();
    windowManager.dispatchInput();
    input_.update();
    if (!running_.load(std::memory_order_acquire) || !windowManager.isEngineRunning())
        return false;
    if (isLeftWithoutWindow()) {
        // The game fails with its script's errors, which its host reports as it ends.
        Logger::error("Control: No window of the game could open and its script failed: ending the game");
        return false;
    }
    return true;
}

bool Control::isLeftWithoutWindow() const
{
    if (windowManager.hasOpenWindows() || windowManager.failedOpens() == failedOpensBefore_)
        return false;
    SharedPtr<ScriptEngine> host = scriptEngine_;
    return host && host->hasScriptFailed();
}

void Control::updateScenes(float dt)
{
    // The count is read again at every index: a scene's step may add or remove scenes.
    for (uint32_t i = 0; i < scenes_.count(); ++i) {
        if (SharedPtr<IScene> scene = scenes_[i].lock()) {
            scene->step(dt);
        } else if (const ReferenceBlock* gone = scenes_[i].block()) {
            // The list holds scenes weakly: a scene that only a script's local held is gone once
            // that function returns, and its game would go on without a word. Said once a scene:
            // its entries before this one are emptied too, as a scene stepped earlier in this
            // frame may have dropped it.
            for (uint32_t j = 0; j < scenes_.count(); ++j) {
                if (j != i && scenes_[j].block() == gone)
                    scenes_[j].reset();
            }
            scenes_[i].reset();
            Logger::warning("Control: A scene added to the game was destroyed before removeScene: it no longer steps "
                            "or shows. Keep a handle to it (a global Scene@) for as long as it should run");
        }
    }
}

void Control::warnOfDroppedWindows()
{
    // The renderer holds its windows weakly: one that only a script's local held closed when
    // that function returned. Said at the next frame, not as it goes: a game that is ending lets
    // go of its windows open, and has no next frame.
    for (const uint32_t dropped = windowManager.droppedOpen(); droppedWindowsSeen_ != dropped; ++droppedWindowsSeen_)
        Logger::warning("Control: An open window of the game was destroyed before close: it no longer shows. Keep a "
                        "handle to it (a global Window@) for as long as it should show");
}

void Control::updateTimers(float dt)
{
    // A callback may create timers (they run from the next frame) or destroy any timer.
    timers_.advance(dt);
}

Timer* Control::createTimer(float period, bool loop)
{
    auto* timer = new Timer(period, loop);
    if (timer == nullptr)
        reportError(1, "Control: Out of memory while creating a timer!");
    timers_.add(timer);
    return timer;
}

void Control::addScene(IScene* scene)
{
    // Through the block, never a fresh strong reference: dropping that again would destroy
    // a scene nobody holds yet.
    SharedPtr<IScene> held = scene ? SharedPtr<IScene>::fromBlock(ReferenceBlock::of(scene)) : SharedPtr<IScene>();
    scenes_.add(WeakPtr<IScene>(held));
}

void Control::removeScene(IScene* scene)
{
    for (uint32_t i = 0; i < scenes_.count(); ++i) {
        if (scenes_[i].get() == scene) {
            // Unordered: the last entry moves into the gap.
            scenes_.setSorted(false);
            scenes_.removeAt(i, true);
            return;
        }
    }
}

void Control::setRenderer(Renderer* renderer)
{
    renderer_ = SharedPtr<Renderer>(renderer);
}

Renderer* Control::getRenderer() const
{
    return renderer_.get();
}

} // namespace qalder
