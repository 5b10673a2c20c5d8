/*
 * Turns GL error codes into log lines. glErrorText maps each known code to fixed text. Both
 * checkGLErrors variants call glGetError until it returns GL_NO_ERROR and log each known code; the
 * second variant also appends the call's text and the file name.
 */
#include "render/gl/GLErrors.h"

#include "core/Log.h"
#include "core/String.h"

#include <GL/glew.h>

#include <cstring>

namespace qalder {

const char* glErrorText(unsigned code)
{
    switch (code) {
    case GL_INVALID_ENUM: return "OpenGL: Invalid enum found\n";
    case GL_INVALID_VALUE: return "OpenGL: Invalid value found\n";
    case GL_INVALID_OPERATION: return "OpenGL: Invalid operation found\n";
    case GL_STACK_OVERFLOW: return "OpenGL: Stack overflow found\n";
    case GL_STACK_UNDERFLOW: return "OpenGL: Stack underflow found\n";
    case GL_OUT_OF_MEMORY: return "OpenGL: Stack of memory\n";
    case GL_TABLE_TOO_LARGE: return "Table too large\n";
    default: return nullptr;
    }
}

void checkGLErrors()
{
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        if (const char* text = glErrorText(code))
            Logger::error(text);
    }
}

void checkGLErrors(const char* call, const char* file, int line)
{
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        const char* text = glErrorText(code);
        if (text == nullptr)
            continue;
        // The known text without its line feed, then the call that raised it.
        String message(text, uint32_t(std::strlen(text) - 1));
        const char* base = std::strrchr(file, '/');
        message += String(" in ", call, " at ", base ? base + 1 : file, ":");
        message += String(int32_t(line));
        message += '\n';
        Logger::error(message);
    }
}

} // namespace qalder
