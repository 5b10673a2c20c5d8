#pragma once

#include "app/ThreadDispatcher.h"
#include "app/WindowHandle.h"
#include "core/SharedPtr.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GLWindowTargets.h"

#include <atomic>
#include <mutex>

struct SDL_Window;

namespace qalder {

class Renderer;
class Window;

/// The OpenGL platform window behind an engine Window: the SDL window (made and destroyed on
/// the main thread), the renderer's shared context and the window's framebuffers. Holds the
/// renderer alive and the Window weakly. The mutex is held by the render worker for a frame
/// and by close, so a close waits for the frame in progress.
class GL4Window : public WindowHandle
{
public:
    /// Closed; the renderer is held, the window weakly.
    GL4Window(Window* window, const SharedPtr<GL4Context>& context, Renderer* renderer);
    /// Closes the window; queued rebuilds are dropped.
    ~GL4Window() override;

    GL4Window(const GL4Window&) = delete;
    GL4Window& operator=(const GL4Window&) = delete;

    /// Sets the swap interval (1 on, 0 off) now when this thread holds the context, else at
    /// the window's next frame. A driver that refuses it only warns.
    void setVSync(bool on) override;
    /// Posts, without waiting, the window grab and the relative mouse mode to the main thread.
    void setGrabInput(bool grab) override;
    /// Posts, without waiting, a warp of the mouse into the open window to the main thread.
    void setCursorPos(int x, int y) override;
    /// Makes the SDL window on the main thread, then (with the shared context, made by the
    /// first window to open) its framebuffers. Waits for the renderer's render job first, except
    /// on the thread that is drawing. The SDL window's failure reaches the caller as the fatal
    /// error "Failed to create SDL window"; an open window stays as it is.
    void open() override;
    /// Waits for a frame of this window in progress, releases the framebuffers with the context
    /// current, and destroys the SDL window on the main thread. Never opened: nothing, no lock.
    void close() override;
    bool isOpen() override { return sdlWindow_.load(std::memory_order_acquire) != nullptr; }
    /// Queues a rebuild of the framebuffers at the Window's stored size for the window's next
    /// frame; the arguments are not used.
    void recreateFramebuffers(unsigned width, unsigned height) override;
    /// SDL's display index of the window; 0 with an error line when SDL cannot tell.
    unsigned getDisplayIndex() override;

    /// Shows the back buffer; the context is current here.
    void swap();
    /// Replaces the framebuffers with new ones of the Window's stored size (at least 1 x 1);
    /// the context is current here. Nothing when the Window is gone.
    void createFramebuffers();
    /// Applies the swap interval to the context current on this thread; a refusal warns.
    static void applySwapInterval(bool on);

    SDL_Window* getSdlWindow() const { return sdlWindow_.load(std::memory_order_acquire); }
    const SharedPtr<GL4Context>& getContext() const { return context_; }
    /// Null until the first open, and after a close.
    GLWindowTargets* getTargets() const { return targets_.get(); }
    std::mutex& getMutex() { return mutex_; }
    /// Drained by the drawing thread at the start of each of the window's frames.
    ThreadDispatcher& getDispatcher() { return dispatcher_; }

private:
    /// Main thread; the opener holds the window meanwhile. The SDL window's data points at link
    /// until it is destroyed.
    static SDL_Window* openOnMainThread(Window& window, WeakPtr<Window>& link);
    void openContext(SDL_Window* sdlWindow, bool vSync, bool grab);
    static void destroySdlWindow(SDL_Window* sdlWindow);
    static void postGrab(SDL_Window* sdlWindow, bool grab);

    // Set on open and cleared under the mutex on close; read by any thread.
    std::atomic<SDL_Window*> sdlWindow_{nullptr};
    SharedPtr<GL4Context> context_;
    SharedPtr<GLWindowTargets> targets_;
    std::mutex mutex_;
    // Also the SDL window's data, by which the main thread's pump finds the engine window;
    // never reassigned, as the pump reads it from the main thread.
    WeakPtr<Window> window_;
    SharedPtr<Renderer> renderer_;
    ThreadDispatcher dispatcher_;
};

} // namespace qalder
