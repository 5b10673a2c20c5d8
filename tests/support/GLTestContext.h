#pragma once

#include <string>

struct SDL_Window;

namespace qalder::test {

/// A hidden SDL window with an OpenGL 4.2 core context, GLEW loaded, current on the thread that
/// made it; released and destroyed with the object. Without a display (or without 4.2 core) it
/// is not valid, and failure() says why: tests then skip with QALDER_REQUIRE_GL.
class GLTestContext
{
public:
    GLTestContext();
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool isValid() const { return context_ != nullptr; }
    const std::string& failure() const { return failure_; }
    /// Makes the context current on the calling thread; release() lets go of it there.
    void makeCurrent();
    void release();

private:
    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::string failure_;
};

} // namespace qalder::test

/// Skips the test when the context could not be made.
#define QALDER_REQUIRE_GL(glContext)                                                                                   \
    if (!(glContext).isValid())                                                                                        \
    GTEST_SKIP() << (glContext).failure()
