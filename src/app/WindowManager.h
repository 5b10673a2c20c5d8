#pragma once

#include "core/Array.h"
#include "core/SharedPtr.h"

#include <SDL_events.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qalder {

class Control;
class Window;

/// The main thread's SDL event pump and the registry it routes by: the registered Controls
/// (raw, unowned) and the windows with input waiting for the next frame (weak). The mutex
/// guards the two lists only. One process-wide instance, windowManager.
class WindowManager
{
public:
    /// The SDL window data under which a platform window keeps a pointer to a WeakPtr<Window>
    /// that it owns and that lives as long as the SDL window.
    static constexpr const char* WindowDataName = "Obj";

    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    /// From now on every key and mouse event is queued into the Control's Input. Any thread.
    void addControl(Control* control);
    /// Unregisters; the last entry takes its place. An unknown Control changes nothing.
    void removeControl(Control* control);

    /// The engine Window of an SDL window id; empty when SDL knows no such window, it carries
    /// no engine Window, or that Window is gone. Main thread.
    SharedPtr<Window> findWindow(uint32_t sdlWindowId) const;

    /// Main thread: when waiting, blocks until an event is queued or `timeout` milliseconds
    /// have passed (negative: no limit); then routes every queued event. Returns the
    /// engine-running flag.
    bool pumpEvents(bool wait, int timeout = -1);
    /// Main thread: hands one event to the Inputs that must see it, runs a posted function,
    /// or records SDL's quit request.
    void routeEvent(const SDL_Event& event);
    /// Game job, once per frame: updates the Input of every window that got events since the
    /// last call.
    void dispatchInput();

    /// Set until SDL's quit event arrives; never set again.
    bool isEngineRunning() const { return engineRunning_.load(std::memory_order_acquire); }

    /// Kept by the platform windows as they open and close; any thread. A frame loop with no
    /// window open has no swap to pace it.
    void windowOpened() { openWindows_.fetch_add(1, std::memory_order_relaxed); }
    void windowClosed() { openWindows_.fetch_sub(1, std::memory_order_relaxed); }
    bool hasOpenWindows() const { return openWindows_.load(std::memory_order_relaxed) > 0; }
    /// Counted by the engine windows whose opening fails; any thread.
    void windowFailedToOpen() { failedOpens_.fetch_add(1, std::memory_order_relaxed); }
    uint32_t failedOpens() const { return failedOpens_.load(std::memory_order_relaxed); }
    /// Counted by the engine windows destroyed while still open, their last handle let go of
    /// rather than the window closed; any thread.
    void windowDroppedOpen() { droppedOpen_.fetch_add(1, std::memory_order_relaxed); }
    uint32_t droppedOpen() const { return droppedOpen_.load(std::memory_order_relaxed); }

private:
    void pushToControls(const SDL_Event& event);
    void pushToWindow(const SDL_Event& event, uint32_t sdlWindowId);
    void warpToCentre(uint32_t sdlWindowId);
    static void runPostedFunction(const SDL_Event& event);

    std::mutex mutex_;
    Array<WeakPtr<Window>> pendingWindows_;
    Array<Control*> controls_;
    std::atomic<bool> engineRunning_{true};
    std::atomic<int> openWindows_{0};
    std::atomic<uint32_t> failedOpens_{0};
    std::atomic<uint32_t> droppedOpen_{0};
};

/// The process-wide window manager; the last of the app's globals.
extern WindowManager windowManager;

} // namespace qalder
