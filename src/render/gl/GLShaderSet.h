#pragma once

#include "core/Array.h"
#include "render/gl/GLCache.h"
#include "render/gl/ShaderValues.h"

namespace qalder {

class ShaderSet;

/// A shader set's stages linked into one program, with a binding per active uniform that
/// receives a data source. Context thread only.
class GLShaderSet : public CachedGPUObject
{
public:
    /// Where a program reads its model matrix per instance (a mat4: this location and the next
    /// three) when it declares "qInstanceXform" there.
    static constexpr unsigned InstanceLocation = 6;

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
