#include "tests/support/GLTestContext.h"

#include "tests/support/SdlVideo.h"

#include <GL/glew.h>
#include <SDL.h>

#include <memory>

namespace qalder::test {

namespace {

/// The window and context every GLTestContext of the process shares.
struct SharedContext
{
    SharedContext()
    {
        // On X11 only: SDL's offscreen fallback has no GLX.
        if (!initX11Video()) {
            failure = std::string("No display: ") + SDL_GetError();
            return;
        }
        videoStarted = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("Qalder test", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) {
            failure = std::string("No GL window: ") + SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (context == nullptr) {
            failure = std::string("No OpenGL 4.2 core context: ") + SDL_GetError();
            return;
        }
        glewExperimental = GL_TRUE;
        const GLenum loaded = glewInit();
        // Loading asks for the extension string the legacy way, which a core context refuses.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (loaded != GLEW_OK || !GLEW_VERSION_4_2) {
            failure = "GLEW could not load OpenGL 4.2 (error " + std::to_string(loaded) + ")";
            SDL_GL_DeleteContext(context);
            context = nullptr;
        }
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    ~SharedContext()
    {
        if (context) {
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(context);
        }
        if (window)
            SDL_DestroyWindow(window);
        if (videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool videoStarted = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string failure;
};

SharedContext& sharedContext()
{
    // Never destroyed: stopping SDL video unloads Mesa's driver, whose few unfreed blocks then
    // have no symbols that a leak suppression could name. The process's end frees it all.
    static SharedContext* shared = new SharedContext;
    return *shared;
}

} // namespace

GLTestContext::GLTestContext()
{
    SharedContext& shared = sharedContext();
    failure_ = shared.failure;
    if (shared.context == nullptr)
        return;
    valid_ = true;
    makeCurrent();
    // Left over from an earlier test, which reports its own.
    while (glGetError() != GL_NO_ERROR) {
    }
}

GLTestContext::~GLTestContext()
{
    if (valid_)
        release();
}

void GLTestContext::makeCurrent()
{
    SDL_GL_MakeCurrent(sharedContext().window, sharedContext().context);
}

void GLTestContext::release()
{
    SDL_GL_MakeCurrent(nullptr, nullptr);
}

} // namespace qalder::test
