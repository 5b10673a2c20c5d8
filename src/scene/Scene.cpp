#include "scene/Scene.h"

#include "core/Argument.h"
#include "core/Log.h"
#include "scene/DirectionalLight.h"
#include "scene/Object.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"

namespace qalder {

Scene::Scene(Partition* partition) : partition_(partition)
{
    if (partition_)
        partition_->setOwner(this);
}

Scene::~Scene()
{
    directionalLights_.clear();
    // A partition that a script still holds must not name a dead scene.
    if (partition_ && partition_->getOwner() == this)
        partition_->setOwner(nullptr);
    partition_.reset();
}

void Scene::add(Object* object)
{
    if (object == nullptr)
        return;
    // The world's proxy for collision shapes is made here once physics exists.
    if (isDirectionalLight(object)) {
        if (auto* light = dynamic_cast<DirectionalLight*>(object))
            directionalLights_.add(SharedPtr<DirectionalLight>::fromBlock(ReferenceBlock::of(light)));
        return;
    }
    if (!partition_) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    partition_->add(object);
    object->partitionChanged();
}

void Scene::remove(Object* object)
{
    if (object == nullptr)
        return;
    if (isDirectionalLight(object)) {
        for (uint32_t i = 0; i < directionalLights_.count(); ++i) {
            if (directionalLights_[i].get() == object) {
                directionalLights_.setSorted(false);
                directionalLights_.removeAt(i);
                return;
            }
        }
        return;
    }
    // An object of another scene's partition is left where it is. The node that holds the
    // object removes it: in a tree that is seldom the root.
    if (partition_ && holds(object))
        object->getPartition()->remove(object);
}

void Scene::clear()
{
    if (!partition_) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    partition_->clear();
}

void Scene::step(float ms)
{
    const float t = ms * (simulationSpeed_ * 0.001f);
    // Without a world: animators advance by t and interpolate fully once they exist.
    stepped.fire(Argument(t));
}

void Scene::collect(PartitionQuery& query)
{
    if (!partition_) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    partition_->collect(query);
}

bool Scene::holds(const Object* object) const
{
    Partition* node = object->getPartition();
    while (node && node->getParent())
        node = node->getParent();
    return node != nullptr && node == partition_.get();
}

} // namespace qalder
