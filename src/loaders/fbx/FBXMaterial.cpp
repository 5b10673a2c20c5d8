#include "loaders/fbx/FBXMaterial.h"

#include "core/Color.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"

namespace qalder {

bool FBXMaterial::read(const fbx::Material* source, const SharedPtr<Model>& model)
{
    model_ = model;
    if (source == nullptr)
        return true;
    if (pool_ == nullptr)
        return setError("Resource pool not set for Material reader!");
    SharedPtr<Material> material(new Material(model->bindPoses.isEmpty() ? MT_OPAQUE : qMT_SKIN));
    material->name = String(model->name, ":mat_", source->name.c_str());
    // A textured material keeps the default colour.
    if (!readTexture(*source, material))
        readColor(*source, material->color);
    materials.insert(material->name, material);
    return true;
}

bool FBXMaterial::readTexture(const fbx::Material& source, const SharedPtr<Material>& material)
{
    if (source.diffuseTextures.empty())
        return false;
    const fbx::FileTexture& file = source.diffuseTextures.front();
    // The name as the file stores it: relative names are taken from the game's folder.
    SharedPtr<Texture> texture = pool_->getTexture(String(file.fileName.c_str()));
    if (!texture)
        return false;
    TextureInfo info;
    info.transform.setScale(float(file.scaleU), float(file.scaleV), 1.0f);
    info.texture = texture;
    material->textures.add(info);
    return true;
}

bool FBXMaterial::readColor(const fbx::Material& source, Color& color)
{
    if (!source.hasDiffuseColor || !source.hasDiffuseFactor) {
        color.setValue(0.0f, 0.0f, 0.0f, 1.0f);
        return true;
    }
    const double f = source.diffuseFactor;
    color.setValue(float(source.diffuseColor[0] * f), float(source.diffuseColor[1] * f),
                   float(source.diffuseColor[2] * f), 1.0f);
    return true;
}

} // namespace qalder
