#pragma once

#include "render/gl/GLCache.h"

namespace qalder {

class Shader;

/// One compiled GLSL stage, read from the file its shader names. Context thread only.
class GLShader : public CachedGPUObject
{
public:
    /// stage: GL_VERTEX_SHADER, GL_GEOMETRY_SHADER or GL_FRAGMENT_SHADER. A file that cannot
    /// be opened ("GLShader: couldn't open file: ") or a stage that does not compile ("Error in
    /// shader file: " with the compiler's log) is reported on standard error and leaves name 0.
    GLShader(const Shader& shader, unsigned stage);
    GLShader(const GLShader&) = delete;
    GLShader& operator=(const GLShader&) = delete;
    ~GLShader() override;

    /// 0 when the stage could not be made.
    unsigned name = 0;
};

/// The GL stage of a shader's stage number: 1 vertex, 2 geometry, 3 fragment; 0 for others.
unsigned glShaderStage(int stage);

} // namespace qalder
