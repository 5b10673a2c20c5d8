/*
 * Keeps a material as a template without shader set or slots, plus weak references to them, and
 * rebuilds full materials from it; createInstance returns empty once any referenced part has died.
 */
#include "resources/MaterialBlueprint.h"

#include "resources/ShaderSet.h"
#include "resources/Texture.h"

namespace qalder {

MaterialBlueprint::MaterialBlueprint() : Resource(RK_UNTYPED), material(MT_OPAQUE) {}

MaterialBlueprint::MaterialBlueprint(const Material& source)
    : Resource(source.name, source.kind),
      shaderSet(source.shaderSet),
      hadShaderSet(bool(source.shaderSet)),
      material(source)
{
    // Cleared so that the template alone keeps no shader set or texture alive, and each copy of it
    // starts without slots.
    material.shaderSet.reset();
    material.textures.clear();
    for (const TextureInfo& slot : source.textures)
        textures.add(TextureInfoBlueprint{slot.transform, WeakPtr<Texture>(slot.texture)});
}

SharedPtr<Material> MaterialBlueprint::createInstance() const
{
    SharedPtr<ShaderSet> set = shaderSet.lock();
    if (hadShaderSet && !set)
        return SharedPtr<Material>();
    SharedPtr<Material> instance(new Material(material));
    for (const TextureInfoBlueprint& slot : textures) {
        SharedPtr<Texture> texture = slot.texture.lock();
        if (!texture)
            return SharedPtr<Material>();
        instance->textures.add(TextureInfo{slot.transform, texture});
    }
    instance->shaderSet = set;
    return instance;
}

} // namespace qalder
