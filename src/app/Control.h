#pragma once

#include "app/Input.h"
#include "core/Array.h"
#include "core/Event.h"
#include "core/Observable.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/TaskGroup.h"
#include "core/Timer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qalder {

class IScene;
class Renderer;
class ScriptEngine;
class String;

/// The game's application object, handed to the main script: the scenes and timers it
/// advances each frame, the script host, the renderer the script chose, an Input that sees
/// every window's keys and mouse, and the game job's task group. Made by main; the frame step
/// runs on the game job, never on the main thread.
class Control : public qRefBase, public qObserver
{
public:
    Control();
    /// Shuts down first; timers that outlive it forget it.
    ~Control() override;

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Life cycle, main thread.

    /// Starts the game job and pumps events until it has ended; true. When SDL asks to quit and
    /// the game has not ended a second later, its script is stopped (see stopScript); when the
    /// game job is still busy a few seconds after that (engine work that no stop reaches), false
    /// with a log line: the caller must then end the process without waiting for it. When the
    /// script had already called quit as SDL asked, that stop does not fail the game.
    bool run(const String& path);
    /// Sets the script-running flag and submits the game job; true.
    bool startScript(const String& path);
    /// Unregisters from the window manager, waits for the game job and the renderer's last
    /// frame, releases the renderer and routes the events already queued. Safe to repeat.
    void shutdown();
    /// Posted to the main thread when the game job has ended.
    void clearScriptRunning() { scriptRunning_.store(false, std::memory_order_release); }
    bool isScriptRunning() const { return scriptRunning_.load(std::memory_order_acquire); }
    /// Any thread: stops the script running on the game job and every later script call, so
    /// that the game job ends even when its script never returns. The game counts as failed
    /// only when a running script was cut off (and see run). Repeatable; nothing happens before
    /// the script host exists or after it is gone.
    void stopScript();
    /// True once the game job ended on a fatal error (already logged and shown) or its script
    /// host reported script errors, a script cut off by a stop among them (but see run).
    bool hasGameJobFailed() const { return gameJobFailed_.load(std::memory_order_acquire); }

    // The game job.

    /// The game job's body: main script, then frames until the game ends; 0.
    int scriptMain(const String& path);
    /// Registers with the window manager, makes the script host and runs the script's main.
    /// An empty path runs no script. Fatal when the main script cannot be loaded or has no
    /// "void main(Control@)".
    bool loadMainScript(const String& path);
    /// One frame. False once quit was called or SDL asked the engine to quit, or, with an error
    /// line, when isLeftWithoutWindow.
    bool step();
    void updateScenes(float dt);
    /// Warns once of each window destroyed while open since the last frame.
    void warnOfDroppedWindows();
    void updateTimers(float dt);

    // Script side, game job.

    /// Fired once per frame with the frame time (milliseconds); scripts reach it as a field.
    Event stepped;

    /// A new timer (period in milliseconds) that this Control fires when due, in due-time
    /// order. The caller takes the first reference; the Control holds none.
    Timer* createTimer(float period, bool loop);
    /// Held weakly; a scene added twice steps twice per frame. Null adds an empty entry. A
    /// scene destroyed while still added is warned of at the next frame, its entry left empty.
    void addScene(IScene* scene);
    /// Removes the first entry of the scene; the last entry takes its place.
    void removeScene(IScene* scene);
    /// Strong reference; null clears it.
    void setRenderer(Renderer* renderer);
    Renderer* getRenderer() const;
    /// Ends the game after the frame in progress.
    void quit() { running_.store(false, std::memory_order_release); }
    Input& get_Input() { return input_; }
    Event& get_stepped() { return stepped; }
    /// The script host, empty before the game job made it and after it ended.
    const SharedPtr<ScriptEngine>& getScriptEngine() const { return scriptEngine_; }

private:
    static void gameJob(void* control, uint64_t body, void** slot, TaskGroup* group);
    static void onScriptTaskDone(TaskGroup* group, unsigned workerIndex);
    void releaseGameObjects();
    /// A window failed to open since this Control was made, none is open and the script has
    /// failed: the game would idle until it is signalled.
    bool isLeftWithoutWindow() const;
    void failGameJob(const char* text);

    Input input_;
    std::atomic<bool> running_{true};
    SharedPtr<ScriptEngine> scriptEngine_;
    /// Guards scriptEngine_ between the game job, which sets and clears it, and stopScript on
    /// other threads; never held while the host is destroyed.
    std::mutex hostMutex_;
    /// The clock's nanoseconds at construction and at each step.
    uint64_t lastTime_ = 0;
    SharedPtr<Renderer> renderer_;
    /// Unowned timers; each leaves it when destroyed, and those that outlive the Control
    /// are let go by it.
    TimerSchedule timers_;
    Array<WeakPtr<IScene>> scenes_;
    TaskGroup taskGroup_;
    std::atomic<bool> scriptRunning_{false};
    std::atomic<bool> gameJobFailed_{false};
    /// The window manager's count of failed openings when this Control was made.
    uint32_t failedOpensBefore_ = 0;
    /// The window manager's count of windows destroyed while open, as of the last warning.
    uint32_t droppedWindowsSeen_ = 0;
    /// Under hostMutex_: the stop is logged once, however often it is repeated.
    bool stopLogged_ = false;
    /// Under hostMutex_: whether a script cut off by a stop fails the game; not when the script
    /// had called quit before SDL asked the game to end.
    bool stopFailsGame_ = true;
};

} // namespace qalder
