#pragma once

#include "core/Array.h"
#include "core/Color.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "resources/Resource.h"

namespace qalder {

class ShaderSet;
class Texture;

/// A material's type: chooses the geometry path of its surfaces.
enum qMaterialType : int
{
    MT_OPAQUE = 1,
    MT_TRANSPARENT = 2,
    MT_TRANSLUCENT = 3,
    qMT_SKIN = 4,
};

/// A material's draw mode: chooses the pass that draws its surfaces.
enum qDrawMode : int
{
    DM_NORMAL = 0,
    DM_ADDITIVE = 1,
    DM_EMISSIVE = 2,
};

/// One texture slot of a material: the slot's UV transform and a shared texture (may be empty).
struct TextureInfo
{
    Transform transform;
    SharedPtr<Texture> texture;
};
Q_BITWISE_MOVABLE(TextureInfo);

/// How a surface is drawn: texture slots, colour, type, draw mode, shader set and sidedness.
class Material : public Resource
{
public:
    /// Kind 2, no name, white, DM_NORMAL, no shader set, single-sided.
    explicit Material(qMaterialType materialType);
    /// Copies every field; textures and the shader set are shared, the slot array is new.
    Material(const Material& other);
    /// As the copy constructor, the Resource part last; the target keeps its observers.
    Material& operator=(const Material& other);
    ~Material() override;

    qMaterialType get_type() const { return type; }
    /// Drops the shader set: it is chosen again for the new type.
    void set_type(qMaterialType newType);
    qDrawMode get_mode() const { return mode; }
    /// Drops the shader set: it is chosen again for the new mode.
    void set_mode(qDrawMode newMode);
    bool get_dualSided() const { return dualSided; }
    void set_dualSided(bool value) { dualSided = value; }

    SharedPtr<ShaderSet> getShaderSet() const { return shaderSet; }
    /// Null clears.
    void setShaderSet(ShaderSet* set);

    /// True when the shader set has a live, usable GPU program (one that failed to link is
    /// not) and every slot's texture a live GPU object (slots without a texture are skipped).
    bool isReady() const;

    Array<TextureInfo> textures;
    Color color = WHITE;
    qMaterialType type;
    qDrawMode mode = DM_NORMAL;
    SharedPtr<ShaderSet> shaderSet;
    bool dualSided = false;
};

} // namespace qalder
