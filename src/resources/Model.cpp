#include "resources/Model.h"

namespace qalder {

Model::Model(const Model& other)
    : Resource(other), bindPoses(other.bindPoses), animations(other.animations), visible(other.visible)
{
    // In the original's order, not sorted again: surfaces of one name would change places, and
    // getSurface(i) of an object's model would be another surface than the loaded model's.
    for (const SharedPtr<Surface>& surface : other.surfaces)
        surfaces.add(SharedPtr<Surface>(new Surface(*surface)));
    surfaces.setSorted(other.surfaces.isSorted());
}

Model::~Model()
{
    locators.clear();
    shapes.clear();
    surfaces.clear();
    animations.clear();
    bindPoses.clear();
}

Surface* Model::getSurface(uint32_t index) const
{
    if (index >= surfaces.count())
        return nullptr;
    return surfaces[index].get();
}

void Model::setColor(const Color& color)
{
    for (uint32_t i = 0; i < surfaces.count(); ++i) {
        Surface* surface = surfaces[i].get();
        if (Material* material = surface ? surface->material.get() : nullptr)
            material->color = color;
    }
}

void Model::setDrawMode(qDrawMode mode)
{
    for (uint32_t i = 0; i < surfaces.count(); ++i) {
        Surface* surface = surfaces[i].get();
        if (Material* material = surface ? surface->material.get() : nullptr)
            material->set_mode(mode);
    }
}

void Model::setMaterial(Material* material)
{
    for (uint32_t i = 0; i < surfaces.count(); ++i) {
        Surface* surface = surfaces[i].get();
        if (surface == nullptr || surface->material.get() == material)
            continue;
        surface->material = SharedPtr<Material>(material);
    }
}

} // namespace qalder
