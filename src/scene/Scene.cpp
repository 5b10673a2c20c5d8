#include "scene/Scene.h"

#include "core/Argument.h"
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
    if (partition_) {
        partition_->add(object);
        object->partitionChanged();
    }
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
    if (partition_ && object->getPartition())
        partition_->remove(object);
}

void Scene::clear()
{
    if (partition_)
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
    if (partition_)
        partition_->collect(query);
}

} // namespace qalder
