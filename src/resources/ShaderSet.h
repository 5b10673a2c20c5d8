#pragma once

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "resources/GPUObject.h"
#include "resources/Resource.h"
#include "resources/Shader.h"

namespace qalder {

/// The shaders a material draws with, in the order they were added; the renderer links them
/// into one program. Kind 0, no name.
class ShaderSet : public Resource
{
public:
    ShaderSet() : Resource(RK_UNTYPED) {}
    ShaderSet(const ShaderSet&) = delete;
    ShaderSet& operator=(const ShaderSet&) = delete;
    ~ShaderSet() override;

    /// Appends a strong reference (the same shader may come twice); false for null.
    bool addShader(Shader* shader);

    GPULink gpuObject;
    Array<SharedPtr<Shader>> shaders;
};

} // namespace qalder
