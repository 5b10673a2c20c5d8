#include "render/gl/GLShaderSet.h"

#include "render/gl/GLErrors.h"
#include "render/gl/GLShader.h"
#include "resources/ShaderSet.h"

#include <GL/glew.h>

#include <cstdio>
#include <vector>

namespace qalder {

GLShaderSet::GLShaderSet(const ShaderSet& set)
{
    program = glCreateProgram();
    Q_GL_CHECK("glCreateProgram()");
    if (program == 0)
        return;
    String files;
    for (const SharedPtr<Shader>& shader : set.shaders) {
        if (!shader)
            continue;
        files += String(files.isEmpty() ? "" : ", ", shader->getName());
        SharedPtr<GPUObject> stage = shader->gpuObject.lock();
        // Every GPU object a shader links to is the GLShader the cache made for it.
        if (auto* glShader = static_cast<GLShader*>(stage.get()); glShader && glShader->name != 0)
            Q_GL(glAttachShader(program, glShader->name));
    }
    Q_GL(glLinkProgram(program));
    GLint status = GL_FALSE;
    Q_GL(glGetProgramiv(program, GL_LINK_STATUS, &status));
    if (status == GL_TRUE) {
        bindUniforms();
        instanced = glGetAttribLocation(program, "qInstanceXform") == GLint(InstanceLocation);
        Q_GL_CHECK("glGetAttribLocation(program, \"qInstanceXform\")");
        return;
    }

    GLint logLength = 0;
    Q_GL(glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength));
    std::vector<char> log(size_t(logLength > 0 ? logLength : 0) + 1, '\0');
    Q_GL(glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data()));
    std::fprintf(stderr, "Error in shader program: %s\n%s\n", files.c_str(), log.data());
    Q_GL(glDeleteProgram(program));
    program = 0;
}

GLShaderSet::~GLShaderSet()
{
    if (program != 0)
        Q_GL(glDeleteProgram(program));
    bindings.clear();
}

void GLShaderSet::bindUniforms()
{
    GLint count = 0;
    GLint maxLength = 0;
    Q_GL(glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count));
    Q_GL(glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength));
    std::vector<char> name(size_t(maxLength > 0 ? maxLength : 0) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        Q_GL(glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data()));
        const qDataSource source = dataSourceOf(String(name.data(), uint32_t(length)));
        if (source == DS_NONE)
            continue;
        const GLint location = glGetUniformLocation(program, name.data());
        Q_GL_CHECK("glGetUniformLocation(program, name)");
        bindings.add(UniVar(source, int32_t(location)));
    }
}

void GLShaderSet::use() const
{
    Q_GL(glUseProgram(program));
}

} // namespace qalder
