#include "resources/Model.h"

namespace qalder {

Model::Model(const Model& other)
    : Resource(other), bindPoses(other.bindPoses), animations(other.animations), visible(other.visible)
{
    for (const SharedPtr<Surface>& surface : other.surfaces)
        surfaces.add(SharedPtr<Surface>(new Surface(*surface)));
    if (surfaces.count() > 1) {
        surfaces.sort();
        surfaces.setSorted(true);
    }
}

Model::~Model()
{
    locators.clear();
    shapes.clear();
    surfaces.clear();
    animations.clear();
    bindPoses.clear();
}

} // namespace qalder
