#include "render/gl/GL4Window.h"

#include "app/Renderer.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"
#include "render/gl/GLErrors.h"

#include <GL/glew.h>
#include <SDL_mouse.h>
#include <SDL_video.h>

#include <algorithm>
#include <exception>

#include <dlfcn.h>

namespace qalder {

namespace {

/// SDL unloads its GL library with the last window. The EGL one (SDL's offscreen driver, which it
/// takes without a display, speaks EGL) leaves its handler for the end of each thread that made
/// a context current, and a worker that did would then crash as it ends: once loaded, that
/// library stays mapped to the process's end. GLX's libGL is linked, so it stays anyway. Main
/// thread.
void keepEglMapped()
{
    static bool kept = false;
    if (!kept)
        kept = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace

GL4Window::GL4Window(Window* window, const SharedPtr<GL4Context>& context, Renderer* renderer)
    : context_(context), window_(window), renderer_(renderer)
{
}

GL4Window::~GL4Window()
{
    close();
}

void GL4Window::setVSync(bool on)
{
    if (context_->isHeldHere()) {
        applySwapInterval(on);
        return;
    }
    // Swap intervals belong to the context current on a thread: let the next frame apply it.
    if (isOpen())
        dispatcher_.post([on] { applySwapInterval(on); });
}

void GL4Window::applySwapInterval(bool on)
{
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0)
        Logger::warning(String("GL4Window: Couldn't set the swap interval: ", SDL_GetError()));
}

void GL4Window::setGrabInput(bool grab)
{
    postGrab(getSdlWindow(), grab);
}

void GL4Window::postGrab(SDL_Window* sdlWindow, bool grab)
{
    // By id: the window may be destroyed before the main thread gets to it.
    uint32_t id = sdlWindow != nullptr ? SDL_GetWindowID(sdlWindow) : 0;
    mainThreadDispatcher.post([id, grab] {
        if (SDL_Window* target = SDL_GetWindowFromID(id))
            SDL_SetWindowGrab(target, grab ? SDL_TRUE : SDL_FALSE);
    });
    mainThreadDispatcher.post([grab] { SDL_SetRelativeMouseMode(grab ? SDL_TRUE : SDL_FALSE); });
}

void GL4Window::setCursorPos(int x, int y)
{
    SDL_Window* sdlWindow = getSdlWindow();
    if (sdlWindow == nullptr)
        return;
    // By id, on the main thread that owns the window: it may be destroyed before that runs.
    uint32_t id = SDL_GetWindowID(sdlWindow);
    mainThreadDispatcher.post([id, x, y] {
        if (SDL_Window* target = SDL_GetWindowFromID(id))
            SDL_WarpMouseInWindow(target, x, y);
    });
}

void GL4Window::open()
{
    SharedPtr<Window> window(window_);
    if (!window || isOpen())
        return;
    // The render job may have the shared context current on a worker: let it finish, unless
    // this is that worker, which would wait for itself.
    if (renderer_ && !context_->isHeldHere())
        renderer_->waitRender();

    SDL_Window* sdlWindow = nullptr;
    Window* engineWindow = window.get();
    mainThreadDispatcher.invokeAndWait(
        [this, engineWindow, &sdlWindow] { sdlWindow = openOnMainThread(*engineWindow, window_); });
    if (sdlWindow == nullptr)
        return;
    try {
        openContext(sdlWindow, window->get_VSync(), window->get_GrabInput());
    } catch (...) {
        mainThreadDispatcher.invokeAndWait([sdlWindow] { destroySdlWindow(sdlWindow); });
        throw;
    }
}

SDL_Window* GL4Window::openOnMainThread(Window& window, WeakPtr<Window>& link)
{
    GL4Context::setAttributes();
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    flags |= window.get_fullScreen() ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_RESIZABLE;
    SDL_Window* sdlWindow = SDL_CreateWindow("Qalder", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             static_cast<int>(window.get_width()),
                                             static_cast<int>(window.get_height()), flags);
    if (sdlWindow == nullptr) {
        // Thrown to the opener through invokeAndWait, which it releases; the pump goes on.
        Logger::error(String("GL4Window: ", SDL_GetError()));
        reportError(1, "Failed to create SDL window");
    }
    keepEglMapped();
    // The link is ours rather than a heap copy for the SDL window to own: SDL_Quit destroys a
    // window that a game still holds open without telling us, and the copy would be lost.
    SDL_SetWindowData(sdlWindow, WindowManager::WindowDataName, &link);
    postGrab(sdlWindow, window.get_GrabInput());
    return sdlWindow;
}

void GL4Window::openContext(SDL_Window* sdlWindow, bool vSync, bool grab)
{
    // Held from before the context is made: a frame starting now finds the window closed, and
    // one of another window waits for the context.
    std::lock_guard<std::mutex> lock(mutex_);
    GL4Context::Scope current(*context_, sdlWindow);
    if (!current.isCurrent())
        reportError(1, String("Failed to set current render context: ", SDL_GetError()));
    try {
        context_->init(sdlWindow);
        applySwapInterval(vSync);
        postGrab(sdlWindow, grab);
        checkGLErrors();
        createFramebuffers();
        Q_GL(glEnable(GL_SCISSOR_TEST));
        Q_GL(glEnable(GL_DEPTH_TEST));
    } catch (...) {
        targets_.reset();
        throw;
    }
    sdlWindow_.store(sdlWindow, std::memory_order_release);
    windowManager.windowOpened();
}

void GL4Window::close()
{
    if (!isOpen())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    SDL_Window* sdlWindow = sdlWindow_.exchange(nullptr, std::memory_order_acq_rel);
    if (sdlWindow == nullptr)
        return;
    windowManager.windowClosed();
    // Free the framebuffers while the window can still carry the context: after the close no
    // surface is left to make it current on, and deletions without one do nothing.
    {
        GL4Context::Scope current(*context_, sdlWindow);
        if (current.isCurrent())
            targets_.reset();
    }
    mainThreadDispatcher.invokeAndWait([sdlWindow] { destroySdlWindow(sdlWindow); });
}

void GL4Window::destroySdlWindow(SDL_Window* sdlWindow)
{
    SDL_SetWindowData(sdlWindow, WindowManager::WindowDataName, nullptr);
    SDL_DestroyWindow(sdlWindow);
}

void GL4Window::recreateFramebuffers(unsigned /*width*/, unsigned /*height*/)
{
    dispatcher_.post([this] { createFramebuffers(); });
}

unsigned GL4Window::getDisplayIndex()
{
    int index = SDL_GetWindowDisplayIndex(getSdlWindow());
    if (index < 0) {
        Logger::error(String("Failed to get Window display index: ", SDL_GetError()));
        return 0;
    }
    return static_cast<unsigned>(index);
}

void GL4Window::swap()
{
    if (SDL_Window* sdlWindow = getSdlWindow())
        SDL_GL_SwapWindow(sdlWindow);
}

void GL4Window::createFramebuffers()
{
    SharedPtr<Window> window(window_);
    if (!window)
        return;
    GLWindowTargetsMaker maker = getGLWindowTargetsMaker();
    // Dropped first, so that the old and the new targets are never alive together.
    targets_.reset();
    targets_ = maker(std::max<unsigned>(window->get_width(), 1), std::max<unsigned>(window->get_height(), 1));
    checkGLErrors();
}

} // namespace qalder
