#include "scene/Scene.h"

#include "core/Argument.h"
#include "core/Log.h"
#include "scene/DirectionalLight.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"

namespace qalder {

Scene::Scene(Partition* partition) : partition_(partition)
{
    // Removals move the last entry into the freed place.
    animators_.setSorted(false);
    if (partition_)
        partition_->setOwner(this);
}

Scene::~Scene()
{
    directionalLights_.clear();
    animators_.clear();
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
    // Entered even when the partition refused a second add: the list takes duplicates.
    if (ObjectAnimator* animator = object->get_animator())
        animators_.add(WeakPtr<ObjectAnimator>(SharedPtr<ObjectAnimator>::fromBlock(ReferenceBlock::of(animator))));
    object->partitionChanged();
}

void Scene::remove(Object* object)
{
    if (object == nullptr)
        return;
    if (ObjectAnimator* animator = object->get_animator()) {
        for (uint32_t i = 0; i < animators_.count(); ++i) {
            if (animators_[i].get() == animator) {
                animators_.removeAt(i);
                break;
            }
        }
    }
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
    forEachAnimator([t](ObjectAnimator& animator) { animator.update(t); });
    forEachAnimator([](ObjectAnimator& animator) { animator.interpolate(1.0f); });
    stepped.fire(Argument(t));
}

template <class Call> void Scene::forEachAnimator(Call call)
{
    for (uint32_t i = animators_.count(); i-- > 0;) {
        // An update may remove entries of the list: the index is checked again each round.
        if (i >= animators_.count())
            continue;
        SharedPtr<ObjectAnimator> animator = animators_[i].lock();
        if (!animator) {
            animators_.removeAt(i);
            continue;
        }
        call(*animator);
    }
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
