#include "scene/Scene.h"

#include "core/Argument.h"
#include "core/Error.h"
#include "core/Log.h"
#include "resources/Model.h"
#include "scene/DirectionalLight.h"
#include "scene/EntityProxy.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/SceneWorld.h"

#include <cmath>

namespace qalder {

Scene::Scene(Partition* partition) : partition_(partition)
{
    // Removals move the last entry into the freed place.
    animators_.setSorted(false);
    ragdolls_.setSorted(false);
    if (partition_)
        partition_->setOwner(this);
}

Scene::~Scene()
{
    directionalLights_.clear();
    ragdolls_.clear();
    animators_.clear();
    soundContext_.reset();
    // A script may keep the world: it must not call back into a dead scene.
    if (world_)
        world_->removeObserver(this, NT_BOTH);
    world_.reset();
    // A partition that a script still holds must not name a dead scene.
    if (partition_ && partition_->getOwner() == this)
        partition_->setOwner(nullptr);
    partition_.reset();
}

void Scene::add(Object* object)
{
    if (object == nullptr)
        return;
    // Checked before the world takes the proxy: remove could not take it out again.
    if (!partition_ && !isDirectionalLight(object)) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    Model* model = object->get_model();
    if (model && model->shapes.count() != 0 && object->get_proxy() == nullptr) {
        if (SceneWorld* world = get_world()) {
            object->set_proxy(world->createStaticProxy());
            object->get_proxy()->addGeom(model->shapes);
        }
    }
    if (EntityProxy* proxy = object->get_proxy()) {
        if (SceneWorld* world = get_world())
            world->addProxy(proxy);
    }
    if (isDirectionalLight(object)) {
        if (auto* light = dynamic_cast<DirectionalLight*>(object))
            directionalLights_.add(SharedPtr<DirectionalLight>::fromBlock(ReferenceBlock::of(light)));
        return;
    }
    partition_->add(object);
    // Entered even when the partition refused a second add: the list takes duplicates.
    if (ObjectAnimator* animator = object->get_animator())
        animators_.add(WeakPtr<ObjectAnimator>(SharedPtr<ObjectAnimator>::fromBlock(ReferenceBlock::of(animator))));
    if (ObjectRagdoll* ragdoll = object->get_ragdoll()) {
        if (SceneWorld* world = get_world())
            forEachBoneProxy(*ragdoll, [world](EntityProxy& proxy) { world->addProxy(&proxy); });
        ragdolls_.add(WeakPtr<ObjectRagdoll>(SharedPtr<ObjectRagdoll>::fromBlock(ReferenceBlock::of(ragdoll))));
    }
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
    SceneWorld* world = get_world();
    if (ObjectRagdoll* ragdoll = object->get_ragdoll()) {
        if (world)
            forEachBoneProxy(*ragdoll, [world](EntityProxy& proxy) { world->removeProxy(&proxy); });
        for (uint32_t i = 0; i < ragdolls_.count(); ++i) {
            if (ragdolls_[i].get() == ragdoll) {
                ragdolls_.removeAt(i);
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
    if (partition_ && holds(object)) {
        object->getPartition()->remove(object);
        if (world)
            world->removeProxy(object->get_proxy());
    }
}

SceneWorld* Scene::get_world()
{
    if (world_)
        return world_.get();
    SceneWorldMaker maker = getSceneWorldMaker();
    if (maker == nullptr)
        return nullptr;
    world_ = SharedPtr<SceneWorld>(maker(this));
    if (world_)
        world_->addObserver(this, NT_UPDATE, &Scene::onWorldStep);
    return world_.get();
}

void Scene::onWorldStep(const void* /*world*/, Observable::UpdateType /*type*/)
{
    const float step = world_ ? world_->getStep() : 0.0f;
    forEachRagdoll([step](ObjectRagdoll& ragdoll) { ragdoll.update(step); });
    forEachAnimator([step](ObjectAnimator& animator) { animator.update(step); });
    // Controllers go first to last, and a dead entry stays until the next walk above.
    for (uint32_t i = 0; i < ragdolls_.count(); ++i) {
        if (SharedPtr<ObjectRagdoll> ragdoll = ragdolls_[i].lock())
            ragdoll->updateController(step);
    }
}

template <class Call> void Scene::forEachBoneProxy(ObjectRagdoll& ragdoll, Call call)
{
    Array<Entity*> bones;
    ragdoll.getBones(bones);
    for (Entity* bone : bones) {
        if (bone != nullptr && bone->get_proxy() != nullptr)
            call(*bone->get_proxy());
    }
}

void Scene::clear()
{
    if (!partition_) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    partition_->clear();
}

void Scene::set_simulationSpeed(float speed)
{
    if (!std::isfinite(speed) || speed < 0.0f)
        reportError(1, "Cannot set a simulation speed that is negative or not finite");
    simulationSpeed_ = speed;
}

void Scene::step(float ms)
{
    const float t = ms * (simulationSpeed_ * 0.001f);
    // The bodies follow their entities: those waiting for a link walk get there first.
    Link::runDeferredWalks();
    if (world_) {
        // Held: a stepped handler may drop the scene's world.
        SharedPtr<SceneWorld> world = world_;
        const float alpha = world->update(t, stepped);
        forEachAnimator([alpha](ObjectAnimator& animator) { animator.interpolate(alpha); });
        forEachRagdoll([](ObjectRagdoll& ragdoll) { ragdoll.updateOwnerPosition(); });
        return;
    }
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

template <class Call> void Scene::forEachRagdoll(Call call)
{
    for (uint32_t i = ragdolls_.count(); i-- > 0;) {
        if (i >= ragdolls_.count())
            continue;
        SharedPtr<ObjectRagdoll> ragdoll = ragdolls_[i].lock();
        if (!ragdoll) {
            ragdolls_.removeAt(i);
            continue;
        }
        call(*ragdoll);
    }
}

void Scene::collect(PartitionQuery& query)
{
    if (!partition_) {
        Logger::warning("Scene has no partition! Ignoring call.");
        return;
    }
    // Objects waiting for a link walk are still filed where they were: the walk comes first.
    Link::runDeferredWalks();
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
