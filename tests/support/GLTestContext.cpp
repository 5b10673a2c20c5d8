#include "tests/support/GLTestContext.h"

#include <GL/glew.h>
#include <SDL.h>

namespace qalder::test {

GLTestContext::GLTestContext()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failure_ = std::string("No display: ") + SDL_GetError();
        return;
    }
    videoStarted_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("Qalder test", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        failure_ = std::string("No GL window: ") + SDL_GetError();
        return;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    if (context == nullptr) {
        failure_ = std::string("No OpenGL 4.2 core context: ") + SDL_GetError();
        return;
    }
    glewExperimental = GL_TRUE;
    const GLenum loaded = glewInit();
    // Loading asks for the extension string the legacy way, which a core context refuses.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (loaded != GLEW_OK || !GLEW_VERSION_4_2) {
        failure_ = std::string("GLEW: ") + reinterpret_cast<const char*>(glewGetErrorString(loaded));
        SDL_GL_DeleteContext(context);
        return;
    }
    context_ = context;
}

GLTestContext::~GLTestContext()
{
    if (context_) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (window_)
        SDL_DestroyWindow(window_);
    if (videoStarted_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GLTestContext::makeCurrent()
{
    SDL_GL_MakeCurrent(window_, context_);
}

void GLTestContext::release()
{
    SDL_GL_MakeCurrent(nullptr, nullptr);
}

} // namespace qalder::test
