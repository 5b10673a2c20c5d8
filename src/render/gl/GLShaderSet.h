#pragma once

#include "core/Array.h"
#include "math/Matrix4x4.h"
#include "render/gl/GLCache.h"
#include "render/gl/ShaderValues.h"

namespace qalder {

class ShaderSet;

/// What an instanced program reads per instance: the model matrix and the matrix that turns
/// normals (the inverse transpose of the model's upper 3 x 3), a column per four floats.
struct InstanceData
{
    Matrix4x4 model;
    float normal[12] = {};
};

/// A shader set's stages linked into one program, with a binding per active uniform that
/// receives a data source. Context thread only.
class GLShaderSet : public CachedGPUObject
{
public:
    /// Where a program reads its model matrix per instance (a mat4: this location and the next
    /// three) when it declares "qInstanceXform" there; its normal matrix ("qInstanceNormal", a
    /// mat3) follows at InstanceNormalLocation.
    static constexpr unsigned InstanceLocation = 6;
    static constexpr unsigned InstanceNormalLocation = 10;

    /// Attaches the stages whose GL shaders compiled and links them. A link failure writes
    /// "Error in shader program: " with the set's files and the linker's log to standard
    /// error and leaves program 0: the set then counts as unusable, and its materials draw
    /// with the renderer's fallback instead of drawing nothing.
    explicit GLShaderSet(const ShaderSet& set);
    GLShaderSet(const GLShaderSet&) = delete;
    GLShaderSet& operator=(const GLShaderSet&) = delete;
    ~GLShaderSet() override;

    bool isUsable() const override { return program != 0; }

    /// One binding per active uniform named in uniformNames (array elements never are).
    void bindUniforms();
    void use() const;

    /// 0 when the program could not be made or linked.
    unsigned program = 0;
    /// Reads its model matrix per instance, and the camera's view-projection from the view
    /// block, rather than from qModelViewProj and qModelXform.
    bool instanced = false;
    Array<UniVar> bindings;
};

} // namespace qalder
