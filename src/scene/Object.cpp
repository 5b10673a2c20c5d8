/*
 * Implements the scene object, which owns a model, an optional bounding volume and its skeleton,
 * ragdoll and animator, and files itself in a partition. Each notification first updates the
 * volume and recomputes the cached world bounds. refreshBounds passes those bounds to the
 * partition, then the partition relocates the object, and only then are observers told, so they
 * see a current volume and cell. Setting a model links its locators through the entity's Link and
 * rebuilds the volume. The scene is derived from the partition that holds the object.
 */
#include "scene/Object.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"
#include "math/AABox.h"
#include "math/Box.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "scene/BoundingVolume.h"
#include "scene/EntityProxy.h"
#include "scene/Link.h"
#include "scene/Locator.h"
#include "scene/ObjectAttachments.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

namespace qalder {

Object::Object(Type type) : Entity(ET_OBJECT), objectType_(type)
{
    updateBoundingVolume();
}

// set_model is not run, so the copy adds no links of its own. The skeleton copy is bound to this
// object, and subclasses restore their own type with setObjectType.
Object::Object(const Object& other, bool copyProxy) : Entity(other, copyProxy), objectType_(OT_DEFAULT)
{
    if (Model* model = other.model_.get())
        model_ = SharedPtr<Model>(new Model(*model));
    if (ObjectSkeleton* skeleton = other.skeleton_.get())
        skeleton_ = SharedPtr<ObjectSkeleton>(skeleton->copyFor(this));
    if (other.volume_)
        volume_ = new BoundingVolume(this, *other.volume_);
    refreshBounds();
}

Object::~Object()
{
    animator_.reset();
    ragdoll_.reset();
    skeleton_.reset();
    // volume_ is the only plainly owned member, so it is deleted here. The shared members each
    // drop just this object's reference.
    delete volume_;
    volume_ = nullptr;
    model_.reset();
    userRef_.reset();
}

void Object::notify(UpdateType type)
{
    if (volume_) {
        volume_->update();
        // The partition already holds the new bounds when objectMoved runs below.
        refreshBounds();
    }
    if (partition_)
        partition_->objectMoved(this, type);
    Observable::notify(type);
}

void Object::notifyExcept(qObserver* observer, UpdateType type)
{
    // The observer is compared by address, so a volume or partition that caused the change is not
    // fed it again. Only the partition sees the given type.
    const void* excluded = observer;
    if (volume_ && excluded != volume_) {
        volume_->update();
        refreshBounds();
    }
    if (partition_ && excluded != partition_)
        partition_->objectMoved(this, type);
    Observable::notifyExcept(observer, LT_ALL);
}

Object* Object::clone() const
{
    return new Object(*this, true);
}

Model* Object::get_model() const
{
    return model_.get();
}

void Object::set_model(Model* model)
{
    model_ = SharedPtr<Model>(model);
    if (model) {
        if (EntityProxy* proxy = get_proxy())
            proxy->addGeom(model->shapes);
        // A copy: linking notifies observers, which might replace the model.
        Array<SharedPtr<Locator>> locators;
        for (const SharedPtr<Locator>& locator : model->locators)
            locators.add(locator);
        // LM_CHILD stores each locator's current transform as its offset from this object. A null
        // entry is ignored by add.
        for (const SharedPtr<Locator>& locator : locators)
            get_link()->add(locator.get(), LM_CHILD, LT_ALL);
    }
    updateBoundingVolume();
}

void Object::updateBoundingVolume()
{
    // Cleared first, so a model without meshes ends with no volume, and refreshBounds resets
    // bounds_ to a default WorldBounds.
    setVolume(nullptr);
    if (Model* model = model_.get()) {
        for (const SharedPtr<Surface>& surface : model->surfaces) {
            if (surface && surface->mesh) {
                // One sphere for the whole model, with an identity offset. For surfaces [null,
                // meshless, meshed], the loop creates it at the third and stops.
                setVolume(new BoundingVolume(this, Transform(), ST_SPHERE));
                break;
            }
        }
    }
    // The partition files the object by its volume: the new one may belong in another cell.
    if (partition_)
        partition_->objectMoved(this, LT_ALL);
}

void Object::setVolume(BoundingVolume* volume)
{
    delete volume_;
    volume_ = volume;
    refreshBounds();
}

void Object::volumeChanged()
{
    refreshBounds();
}

void Object::refreshBounds()
{
    const Shape* shape = volume_ ? volume_->getShape() : nullptr;
    if (shape == nullptr) {
        bounds_ = WorldBounds();
    } else {
        AABox box;
        shape->getBounds(box);
        bounds_.min = box.min;
        bounds_.max = box.max;
        bounds_.flags = 0;
        // Any other shape type leaves flags at 0.
        if (shape->getType() == ST_SPHERE || shape->getType() == ST_AABOX)
            bounds_.flags = WorldBounds::Simple;
        if (shape->getType() == ST_BOX) {
            // An unturned box is its own bound.
            const Quaternion& turn = static_cast<const Box*>(shape)->getWorld().get_quaternion();
            // A box turned by (0,0,0,1) gets Simple|Exact. One turned by (0,0.707,0,0.707) about y
            // gets Simple only.
            const bool aligned = turn.x == 0.0f && turn.y == 0.0f && turn.z == 0.0f;
            bounds_.flags = WorldBounds::Simple | (aligned ? WorldBounds::Exact : 0u);
        }
    }
    if (partition_)
        partition_->storeBounds(this);
}

void Object::setPartition(Partition* partition)
{
    partition_ = partition;
    if (partition == nullptr)
        onRemoved();
}

void Object::partitionChanged()
{
    if (ObjectRagdoll* ragdoll = ragdoll_.get())
        ragdoll->setPartition(partition_);
}

Scene* Object::get_scene() const
{
    return partition_ ? partition_->getOwner() : nullptr;
}

void Object::setScene(Scene* scene)
{
    // Leaving the current scene could drop the last reference, destroying this object before the
    // add. Passing the current scene removes it and adds it again.
    SharedPtr<Object> keep = SharedPtr<Object>::fromBlock(ReferenceBlock::of(this));
    if (Scene* current = get_scene())
        current->remove(this);
    if (scene)
        scene->add(this);
}

uint32_t Object::getLocatorCount() const
{
    Model* model = model_.get();
    return model ? model->locators.count() : 0;
}

Locator* Object::getLocator(const String& name) const
{
    Model* model = model_.get();
    if (model == nullptr)
        return nullptr;
    for (const SharedPtr<Locator>& locator : model->locators) {
        if (locator && locator->get_name() == name)
            return locator.get();
    }
    return nullptr;
}

Locator* Object::getLocator(uint32_t n) const
{
    Model* model = model_.get();
    if (model == nullptr || model->locators.isEmpty()) {
        Logger::error("Object.getLocator(): this object has no model, or the model has no locators");
        return nullptr;
    }
    // Only a missing model or an empty list logs. With three locators, n = 3 returns null
    // silently.
    return n < model->locators.count() ? model->locators[n].get() : nullptr;
}

ObjectSkeleton* Object::get_skeleton()
{
    // While no skeleton can be built, skeleton_ stays null, so every later call tries again.
    if (!skeleton_) {
        Model* model = model_.get();
        SkeletonMaker maker = getSkeletonMaker();
        if (model && !model->bindPoses.isEmpty() && maker)
            skeleton_ = SharedPtr<ObjectSkeleton>(maker(model->bindPoses, this));
    }
    return skeleton_.get();
}

void Object::set_animator(ObjectAnimator* animator)
{
    if (animator_ || animator == nullptr) {
        reportError(1, "Already have an animator!");
        return;
    }
    // Held first: setOwner may call back into this object.
    SharedPtr<ObjectAnimator> held(animator);
    animator->setOwner(this);
    animator_ = held;
    // The scene takes an object's animator when the object is added: this one it never steps.
    if (get_scene() != nullptr)
        Logger::warning("Object: An animator set on an object already in a scene does not play: set it before "
                        "scene.add, or remove the object from the scene and add it again");
}

ObjectAnimator* Object::get_animator() const
{
    return animator_.get();
}

void Object::set_ragdoll(ObjectRagdoll* ragdoll)
{
    if (ragdoll_ || ragdoll == nullptr) {
        reportError(1, "Already have a ragdoll!");
        return;
    }
    SharedPtr<ObjectRagdoll> held(ragdoll);
    ragdoll->setOwner(this);
    ragdoll_ = held;
}

ObjectRagdoll* Object::get_ragdoll() const
{
    return ragdoll_.get();
}

} // namespace qalder
