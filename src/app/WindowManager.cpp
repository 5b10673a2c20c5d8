/*
 * Runs the main thread's side of input. pumpEvents drains SDL's queue into routeEvent, which
 * copies each key and mouse event into every registered Control's Input and into the Input of the
 * engine Window the event names. It also records that window once in pendingWindows_. Once per
 * frame the game job's dispatchInput takes that list under the mutex and updates the Input of each
 * window still alive. The mutex guards only controls_ and pendingWindows_. findWindow reaches a
 * Window through the WeakPtr stored as the SDL window's data.
 */
#include "app/WindowManager.h"

#include "app/Control.h"
#include "app/ThreadDispatcher.h"
#include "app/Window.h"

#include <SDL_mouse.h>
#include <SDL_video.h>

#include <memory>

namespace qalder {

void WindowManager::addControl(Control* control)
{
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.add(control);
}

void WindowManager::removeControl(Control* control)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < controls_.count(); ++i) {
        if (controls_[i] == control) {
            controls_.removeAt(i);
            return;
        }
    }
}

SharedPtr<Window> WindowManager::findWindow(uint32_t sdlWindowId) const
{
    SDL_Window* sdlWindow = SDL_GetWindowFromID(sdlWindowId);
    if (sdlWindow == nullptr)
        return SharedPtr<Window>();
    // A missing data entry gives an empty result, and lock gives an empty one when the Window has
    // already been destroyed.
    auto* window = static_cast<WeakPtr<Window>*>(SDL_GetWindowData(sdlWindow, WindowDataName));
    return window ? window->lock() : SharedPtr<Window>();
}

bool WindowManager::pumpEvents(bool wait, int timeout)
{
    SDL_Event event;
    // SDL waits in short slices or on the display connection, and a posted event wakes it:
    // an idle main thread sleeps instead of spinning.
    if (wait && (timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout)) == 1)
        routeEvent(event);
    // Polls even after a wait, so everything queued meanwhile is routed in this call; a timed-out
    // wait returns 0 and routes nothing itself.
    while (SDL_PollEvent(&event) == 1)
        routeEvent(event);
    return isEngineRunning();
}

void WindowManager::routeEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: engineRunning_.store(false, std::memory_order_release); break;
    case SDL_WINDOWEVENT: pushToWindow(event, event.window.windowID); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        pushToControls(event);
        pushToWindow(event, event.key.windowID);
        break;
    case SDL_MOUSEMOTION:
        // In relative mode the cursor is put back at the centre of the window the motion came
        // from, then the event is passed on as usual.
        if (SDL_GetRelativeMouseMode())
            warpToCentre(event.motion.windowID);
        pushToControls(event);
        pushToWindow(event, event.motion.windowID);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pushToControls(event);
        pushToWindow(event, event.button.windowID);
        break;
    case SDL_MOUSEWHEEL:
        pushToControls(event);
        pushToWindow(event, event.wheel.windowID);
        break;
    // A function posted through ThreadDispatcher onto SDL's queue runs here, on the main thread.
    case ThreadDispatcher::PostedFunctionEvent: runPostedFunction(event); break;
    default: break;
    }
}

void WindowManager::pushToControls(const SDL_Event& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Walks from the last registered Control to the first; the lock is held while each Input
    // queues the event, so addControl and removeControl wait meanwhile.
    for (uint32_t i = controls_.count(); i-- != 0;)
        controls_[i]->get_Input().pushEvent(event);
}

void WindowManager::pushToWindow(const SDL_Event& event, uint32_t sdlWindowId)
{
    SharedPtr<Window> window = findWindow(sdlWindowId);
    if (!window)
        return;
    window->get_Input().pushEvent(event);

    std::lock_guard<std::mutex> lock(mutex_);
    // Lists each window once per frame however many events it got, comparing the live window's
    // address with each weak entry.
    for (const WeakPtr<Window>& pending : pendingWindows_) {
        if (pending.get() == window.get())
            return;
    }
    pendingWindows_.add(WeakPtr<Window>(window));
}

void WindowManager::warpToCentre(uint32_t sdlWindowId)
{
    SharedPtr<Window> window = findWindow(sdlWindowId);
    if (!window)
        return;
    // The centre comes from the stored size and rounds down, e.g. 801 by 600 gives 400, 300.
    SDL_WarpMouseInWindow(SDL_GetWindowFromID(sdlWindowId), static_cast<int>(window->get_width() / 2),
                          static_cast<int>(window->get_height() / 2));
}

void WindowManager::runPostedFunction(const SDL_Event& event)
{
    // Owned from here on, so that it is freed even when it throws.
    std::unique_ptr<ThreadDispatcher::Function> function(static_cast<ThreadDispatcher::Function*>(event.user.data1));
    // A null data pointer runs nothing.
    if (function)
        (*function)();
}

void WindowManager::dispatchInput()
{
    Array<WeakPtr<Window>> windows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is copied under the lock and the Inputs are updated outside it, so the main
        // thread can keep pushing meanwhile; a window destroyed since it was listed fails the lock
        // and is skipped.
        windows = pendingWindows_;
        // Emptied in place: the storage stays for the next frame's windows.
        while (!pendingWindows_.isEmpty())
            pendingWindows_.removeAt(pendingWindows_.count() - 1);
    }
    for (const WeakPtr<Window>& entry : windows) {
        if (SharedPtr<Window> window = entry.lock())
            window->get_Input().update();
    }
}

} // namespace qalder
