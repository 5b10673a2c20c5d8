#pragma once

/// Every GL call the renderer makes goes through Q_GL (or is followed by Q_GL_CHECK): in debug
/// builds each error the call raised is logged with the call's text and place; in other builds
/// it is just the call, and errors are drained at the fixed points that call checkGLErrors.
#ifndef NDEBUG
#define QALDER_GL_CHECKS 1
#define Q_GL_CHECK(callText) ::qalder::checkGLErrors(callText, __FILE__, __LINE__)
#else
#define QALDER_GL_CHECKS 0
#define Q_GL_CHECK(callText) static_cast<void>(0)
#endif
#define Q_GL(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        Q_GL_CHECK(#call);                                                                                             \
    } while (0)

namespace qalder {

/// Reads every pending GL error and logs one error line per known code ("OpenGL: Invalid enum
/// found\n" and so on); unknown codes, GL_INVALID_FRAMEBUFFER_OPERATION among them, log nothing.
/// Never fatal. The context must be current on the calling thread.
void checkGLErrors();
/// As checkGLErrors, each line naming the call that raised the error and where it stands.
void checkGLErrors(const char* call, const char* file, int line);

/// The text logged for a GL error code; null for codes that log nothing.
const char* glErrorText(unsigned code);

} // namespace qalder
