#pragma once

#include "core/Array.h"
#include "math/Matrix4x4.h"
#include "render/gl/GLCache.h"
#include "render/gl/ShaderValues.h"

namespace qalder {

class ShaderSet;

/// What an instanced program reads per instance: the model matrix's top three rows (its last
/// row is always 0, 0, 0, 1), a row per four floats, and where the instance's skinning
/// matrices start in the palette buffer, NoPalette for an instance drawn in its bind pose.
struct InstanceData
{
    static constexpr uint32_t NoPalette = 0xFFFFFFFFu;

    float model[12] = {};
    uint32_t palette = NoPalette;
    uint32_t padding[3] = {};
};

/// A shader set's stages linked into one program, with a binding per active uniform that
/// receives a data source. Context thread only.
class GLShaderSet : public CachedGPUObject
{
public:
    /// Where a program reads its model matrix per instance (a mat3x4 whose columns are the
    /// matrix's rows: this location and the next two) when it declares "qInstanceXform" there;
    /// a skinned program reads its palette start ("qInstancePalette", a uint) at
    /// InstancePaletteLocation and the matrices from the buffer texture on PaletteUnit, four
    /// texels (columns) per matrix.
    static constexpr unsigned InstanceLocation = 6;
    static constexpr unsigned InstancePaletteLocation = 9;
    static constexpr unsigned PaletteUnit = 8;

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
    /// Binds casterProgram for a depth-only pass; the set must have one.
    void useCaster() const;
    /// Binds the colourless program, made on first use, and returns its bindings; null (and
    /// nothing bound) when the set has none.
    Array<UniVar>* useColourless();

    /// 0 when the program could not be made or linked.
    unsigned program = 0;
    /// Reads its model matrix per instance, and the camera's view-projection from the view
    /// block, rather than from qModelViewProj and qModelXform.
    bool instanced = false;
    /// The program's vertex and geometry stages with a fragment stage that does nothing: the
    /// same depths at less cost, for passes that write depth alone. Made for an instanced
    /// program whose fragment stages neither discard nor write the depth and whose other
    /// stages read no uniform outside blocks but samplers; 0 otherwise.
    unsigned casterProgram = 0;
    Array<UniVar> bindings;

private:
    /// The stages other than the fragment stages, linked with a fragment stage that does
    /// nothing; 0 when the fragment stages may discard or write the depth, or the link fails.
    unsigned linkWithoutFragments() const;
    /// One binding per active uniform of the linked program named in uniformNames, into the array.
    static void bindUniforms(unsigned linked, Array<UniVar>& into);
    void makeCasterProgram();

    /// For passes that write no colour (the light volumes' stencil marking): the same
    /// fragments reach the depth and stencil tests at less cost. Unlike the caster program it
    /// takes its uniforms like the program. Made on first use.
    unsigned colourlessProgram_ = 0;
    bool colourlessTried_ = false;
    Array<UniVar> colourlessBindings_;
};

} // namespace qalder
