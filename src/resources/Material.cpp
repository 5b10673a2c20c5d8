/*
 * Copies materials, drops the chosen shader set when the type or mode changes, and tells whether
 * the renderer has made the GPU objects of the shader set and each slot's texture.
 */
#include "resources/Material.h"

#include "resources/ShaderSet.h"
#include "resources/Texture.h"

namespace qalder {

Material::Material(qMaterialType materialType) : Resource(RK_MATERIAL), type(materialType) {}

Material::Material(const Material& other)
    : Resource(other),
      textures(other.textures),
      color(other.color),
      type(other.type),
      mode(other.mode),
      shaderSet(other.shaderSet),
      dualSided(other.dualSided)
{
}

Material& Material::operator=(const Material& other)
{
    if (this == &other)
        return *this;
    textures = other.textures;
    color = other.color;
    type = other.type;
    mode = other.mode;
    shaderSet = other.shaderSet;
    dualSided = other.dualSided;
    Resource::operator=(other);
    return *this;
}

Material::~Material()
{
    shaderSet.reset();
    textures.clear();
}

void Material::set_type(qMaterialType newType)
{
    type = newType;
    // Until a shader set is chosen again, isReady answers false.
    shaderSet.reset();
}

void Material::set_mode(qDrawMode newMode)
{
    mode = newMode;
    shaderSet.reset();
}

void Material::setShaderSet(ShaderSet* set)
{
    shaderSet = SharedPtr<ShaderSet>(set);
}

bool Material::isReady() const
{
    ShaderSet* set = shaderSet.get();
    // A program that failed to link stays linked but unusable, so the material is never ready with
    // it.
    if (set == nullptr || !set->gpuObject.isUsable())
        return false;
    for (const TextureInfo& slot : textures) {
        Texture* texture = slot.texture.get();
        // Empty slots pass; a texture without a live GPU object blocks.
        if (texture && !texture->gpuObject.isAlive())
            return false;
    }
    return true;
}

} // namespace qalder
