#pragma once

#include "core/RefBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct SDL_Window;

namespace qalder {

/// The one OpenGL 4.2 core context that all windows of a renderer share, made by the first
/// window to open. It is current on at most one thread at a time: whoever acquired it, from
/// acquire to release (the render worker from a window's frame begin to its present, or a
/// thread opening or closing a window). Deleted by whichever thread drops the last reference.
class GL4Context : public qRefBase
{
public:
    GL4Context() = default;
    /// Deletes the SDL context on this thread.
    ~GL4Context() override;

    GL4Context(const GL4Context&) = delete;
    GL4Context& operator=(const GL4Context&) = delete;

    /// Sets SDL's attributes for the context and the windows that will carry it (4.2 core,
    /// double-buffered, 8-bit colour channels, 24-bit depth). Windows pick their pixel format
    /// when they are made, so this runs before every SDL window is created too.
    static void setAttributes();

    /// The calling thread holds the context (acquire): makes it for the SDL window when there is
    /// none yet, which leaves it current here, loads the GL entry points and runs onCreated.
    /// Fatal "Failed to create SDL Context", "Error initializing GL extensions" or "System does
    /// not support OpenGL 4.2"; the context is then gone again.
    void init(SDL_Window* sdlWindow);
    bool exists() const { return context_.load(std::memory_order_acquire) != nullptr; }

    /// Waits until no other thread holds the context, then holds it and makes it current here
    /// for the window (made by init when it does not exist yet). False, and not held, when SDL
    /// refuses; SDL's error text tells why. Not when the calling thread holds it already.
    bool acquire(SDL_Window* sdlWindow);
    /// Makes the held context current for another window; false when SDL refuses.
    bool switchTo(SDL_Window* sdlWindow);
    /// Makes nothing current on the calling thread and lets the next holder in.
    void release();
    /// Whether the calling thread holds the context.
    bool isHeldHere() const;

    /// GL_MAX_TEXTURE_SIZE of the context, read when it was made; 0 before. Any thread.
    int32_t largestTextureSide() const { return largestTextureSide_.load(std::memory_order_acquire); }

    /// Runs once, right after the context is made, with it current.
    std::function<void()> onCreated;

    /// Holds the context for one window for a scope; when the calling thread holds it already
    /// (the render worker in a frame), it is switched to the window and back at the end.
    class Scope
    {
    public:
        Scope(GL4Context& context, SDL_Window* sdlWindow);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        /// False when SDL refused to make the context current.
        bool isCurrent() const { return current_; }

    private:
        GL4Context& context_;
        SDL_Window* previous_ = nullptr;
        bool nested_ = false;
        bool current_ = false;
    };

private:
    // Written by init under the lock; read unlocked by a frame asking whether there is one.
    std::atomic<void*> context_{nullptr};
    std::mutex mutex_;
    std::atomic<uint64_t> holder_{0};
    std::atomic<int32_t> largestTextureSide_{0};
};

} // namespace qalder
