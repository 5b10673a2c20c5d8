#pragma once

#include "resources/GPUObject.h"
#include "resources/Resource.h"

namespace qalder {

/// One GLSL source file and its pipeline stage; the renderer reads the file itself when it
/// builds the GL shader. The name is the file's path.
class Shader : public Resource
{
public:
    /// stage: 1 vertex, 2 geometry, 3 fragment (the renderer makes nothing for others).
    Shader(const String& path, int shaderStage) : Resource(path, RK_SHADER), stage(shaderStage) {}
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader() override { gpuObject.release(); }

    GPULink gpuObject;
    int stage;
};

} // namespace qalder
