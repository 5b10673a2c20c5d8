#pragma once

#include <string>

namespace qalder::test {

/// Makes the process's one test context current on the calling thread: a hidden SDL window
/// with an OpenGL 4.2 core context and GLEW loaded, made on first use and kept until exit
/// (starting SDL video and GLEW anew for every test proved unreliable). Released from the thread
/// with the object. Without a display (or without 4.2 core) it is not valid and failure() says
/// why: tests then skip with QALDER_REQUIRE_GL. One object at a time.
class GLTestContext
{
public:
    GLTestContext();
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool isValid() const { return valid_; }
    const std::string& failure() const { return failure_; }
    /// Makes the context current on the calling thread; release() lets go of it there.
    void makeCurrent();
    void release();

private:
    bool valid_ = false;
    std::string failure_;
};

} // namespace qalder::test

/// Skips the test when the context could not be made.
#define QALDER_REQUIRE_GL(glContext)                                                                                   \
    if (!(glContext).isValid())                                                                                        \
    GTEST_SKIP() << (glContext).failure()
