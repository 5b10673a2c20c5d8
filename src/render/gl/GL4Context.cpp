/*
 * Shares one SDL OpenGL context among a renderer's windows and lets one thread at a time use it.
 * acquire locks mutex_, leaves it locked on success and records the thread in holder_; release
 * clears holder_ and unlocks, so the two must pair. init runs while held and stores the context
 * before loading GL, so a failure can delete it and reset the pointer. Scope handles a thread that
 * already holds the context by switching windows and back instead of locking again.
 */
#include "render/gl/GL4Context.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Thread.h"
#include "render/gl/GLErrors.h"

#include <GL/glew.h>
#include <SDL_video.h>

#include <cstdio>

namespace qalder {

GL4Context::~GL4Context()
{
    // Null when init never ran or its failure cleared the context, so there is nothing to delete.
    void* context = context_.load(std::memory_order_acquire);
    if (context == nullptr)
        return;
    SDL_GL_DeleteContext(context);
    std::fputs("Deleted context!", stdout);
}

void GL4Context::setAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    // Legacy formats and GL_CLAMP are errors here; the texture code maps them to core ones.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

void GL4Context::init(SDL_Window* sdlWindow)
{
    if (exists())
        return;
    setAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    Logger::info(SDL_GetError());
    if (context == nullptr)
        reportError(1, "Failed to create SDL Context");
    context_.store(context, std::memory_order_release);
    try {
        checkGLErrors();
        glewExperimental = GL_TRUE;
        GLenum status = glewInit();
        // Loading leaves an error flag behind (it probes entry points the core profile lacks).
        glGetError();
        if (status != GLEW_OK) {
            std::fprintf(stderr, "%s\n", reinterpret_cast<const char*>(glewGetErrorString(status)));
            reportError(1, "Error initializing GL extensions");
        }
        if (!GLEW_VERSION_4_2)
            reportError(1, "System does not support OpenGL 4.2");
        GLint largest = 0;
        Q_GL(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest));
        // Stored with release ordering so that largestTextureSide can read it from any thread.
        largestTextureSide_.store(largest, std::memory_order_release);
        if (onCreated)
            onCreated();
    } catch (...) {
        // A context without entry points must not look usable to the next window or frame.
        SDL_GL_MakeCurrent(sdlWindow, nullptr);
        SDL_GL_DeleteContext(context);
        context_.store(nullptr, std::memory_order_release);
        throw;
    }
}

bool GL4Context::acquire(SDL_Window* sdlWindow)
{
    mutex_.lock();
    void* context = context_.load(std::memory_order_acquire);
    // With no context yet, this returns true and keeps the lock without making anything current,
    // so init can create the context under the lock.
    if (context != nullptr && SDL_GL_MakeCurrent(sdlWindow, context) != 0) {
        mutex_.unlock();
        return false;
    }
    holder_.store(currentThreadId(), std::memory_order_release);
    return true;
}

bool GL4Context::switchTo(SDL_Window* sdlWindow)
{
    void* context = context_.load(std::memory_order_acquire);
    return context == nullptr || SDL_GL_MakeCurrent(sdlWindow, context) == 0;
}

void GL4Context::release()
{
    if (exists())
        SDL_GL_MakeCurrent(nullptr, nullptr);
    // Cleared before unlocking: in the other order the next holder could store its id and then
    // lose it to this 0.
    holder_.store(0, std::memory_order_release);
    mutex_.unlock();
}

bool GL4Context::isHeldHere() const
{
    return holder_.load(std::memory_order_acquire) == currentThreadId();
}

GL4Context::Scope::Scope(GL4Context& context, SDL_Window* sdlWindow) : context_(context)
{
    // The mutex is not recursive, so a thread that holds the context must not acquire it again; it
    // switches windows and remembers the one to restore.
    if (context.isHeldHere()) {
        nested_ = true;
        previous_ = SDL_GL_GetCurrentWindow();
        current_ = context.switchTo(sdlWindow);
        return;
    }
    current_ = context.acquire(sdlWindow);
}

GL4Context::Scope::~Scope()
{
    // A failed acquire has already unlocked, and a failed nested switch changed nothing, so there
    // is nothing to undo.
    if (!current_)
        return;
    if (nested_)
        context_.switchTo(previous_);
    else
        context_.release();
}

} // namespace qalder
