/*
 * Compiles one GLSL stage from the file a shader resource names. The constructor reads the whole
 * file into a blob and passes its bytes to GL with an explicit length. A failed open or compile
 * writes the cause to standard error and leaves name 0, which the destructor skips. glShaderStage
 * turns a shader's stage number into the GL enum the constructor takes.
 */
#include "render/gl/GLShader.h"

#include "render/gl/GLErrors.h"
#include "resources/Blob.h"
#include "resources/ResourceFile.h"
#include "resources/Shader.h"

#include <GL/glew.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace qalder {

unsigned glShaderStage(int stage)
{
    switch (stage) {
    case 1: return GL_VERTEX_SHADER;
    case 2: return GL_GEOMETRY_SHADER;
    case 3: return GL_FRAGMENT_SHADER;
    default: return 0;
    }
}

GLShader::GLShader(const Shader& shader, unsigned stage)
{
    const String path = shader.getName();
    std::ifstream file;
    // Cleared first so a stale errno is not reported; when the open sets none, ENOENT is reported
    // instead.
    errno = 0;
    if (!openResourceFile(path.view(), file)) {
        const int cause = errno != 0 ? errno : ENOENT;
        std::fprintf(stderr, "GLShader: couldn't open file: %s\n%s\n", path.c_str(), std::strerror(cause));
        return;
    }
    SharedPtr<Blob> source(new Blob(path, file, RK_BLOB));
    // GL takes the length as a GLint, so a larger file cannot be passed; name stays 0 and nothing
    // is written.
    if (source->size > uint32_t(INT_MAX))
        return;

    name = glCreateShader(stage);
    if (name == 0) {
        // The refused stage left one error behind.
        glGetError();
        return;
    }
    const char* text = static_cast<const char*>(source->data);
    const GLint length = GLint(source->size);
    Q_GL(glShaderSource(name, 1, &text, &length));
    Q_GL(glCompileShader(name));
    GLint status = GL_FALSE;
    Q_GL(glGetShaderiv(name, GL_COMPILE_STATUS, &status));
    if (status == GL_TRUE)
        return;

    GLint logLength = 0;
    Q_GL(glGetShaderiv(name, GL_INFO_LOG_LENGTH, &logLength));
    // One byte past the reported length keeps the buffer terminated even when GL reports 0, which
    // prints an empty log.
    std::vector<char> log(size_t(logLength > 0 ? logLength : 0) + 1, '\0');
    Q_GL(glGetShaderInfoLog(name, GLsizei(log.size()), nullptr, log.data()));
    std::fprintf(stderr, "Error in shader file: %s\n%s\n", path.c_str(), log.data());
    Q_GL(glDeleteShader(name));
    name = 0;
}

GLShader::~GLShader()
{
    if (name != 0)
        Q_GL(glDeleteShader(name));
}

} // namespace qalder
