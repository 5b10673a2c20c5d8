#pragma once

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "resources/Material.h"
#include "resources/Resource.h"

namespace qalder {

class ShaderSet;
class Texture;

/// A texture slot as a blueprint keeps it: the transform and a weak texture reference.
struct TextureInfoBlueprint
{
    Transform transform;
    WeakPtr<Texture> texture;
};
Q_BITWISE_MOVABLE(TextureInfoBlueprint);

/// What a pool caches for a registered material: a template material without slots or shader
/// set, and weak references to the textures and shader set, which live only as long as some
/// material uses them. Made once, never updated; only pools hold it.
class MaterialBlueprint : public Resource
{
public:
    /// Kind 0, no name, no shader set, no slots, an MT_OPAQUE template: a surface that had no
    /// material.
    MaterialBlueprint();
    /// The material's name and kind; weak references to its shader set and slot textures.
    explicit MaterialBlueprint(const Material& source);
    MaterialBlueprint(const MaterialBlueprint&) = delete;
    MaterialBlueprint& operator=(const MaterialBlueprint&) = delete;

    /// A new material with the template's fields, every slot and the shader set; empty when
    /// the shader set or a slot's texture has died, or a slot never had a texture.
    SharedPtr<Material> createInstance() const;

    WeakPtr<ShaderSet> shaderSet;
    /// Set when the source had a shader set: a dead one fails the instance, a missing one not.
    bool hadShaderSet = false;
    Array<TextureInfoBlueprint> textures;
    Material material;
};

} // namespace qalder
