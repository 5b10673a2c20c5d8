#include "scene/Object.h"

#include "core/Log.h"
#include "core/String.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "scene/BoundingVolume.h"
#include "scene/Link.h"
#include "scene/Locator.h"
#include "scene/Partition.h"
#include "scene/Scene.h"

namespace qalder {

Object::Object(Type type) : Entity(ET_OBJECT), objectType_(type)
{
    updateBoundingVolume();
}

Object::Object(const Object& other, bool copyProxy) : Entity(other, copyProxy), objectType_(OT_DEFAULT)
{
    if (Model* model = other.model_.get())
        model_ = SharedPtr<Model>(new Model(*model));
    if (other.volume_)
        volume_ = new BoundingVolume(this, *other.volume_);
}

Object::~Object()
{
    delete volume_;
    volume_ = nullptr;
    model_.reset();
    userRef_.reset();
}

void Object::notify(UpdateType type)
{
    if (volume_)
        volume_->update();
    if (partition_)
        partition_->objectMoved(this, type);
    Observable::notify(type);
}

void Object::notifyExcept(qObserver* observer, UpdateType type)
{
    const void* excluded = observer;
    if (volume_ && excluded != volume_)
        volume_->update();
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
    // The proxy receives the model's collision shapes here once physics exists.
    if (model) {
        // A copy: linking notifies observers, which might replace the model.
        Array<SharedPtr<Locator>> locators;
        for (const SharedPtr<Locator>& locator : model->locators)
            locators.add(locator);
        for (const SharedPtr<Locator>& locator : locators)
            get_link()->add(locator.get(), LM_CHILD, LT_ALL);
    }
    updateBoundingVolume();
}

void Object::updateBoundingVolume()
{
    setVolume(nullptr);
    Model* model = model_.get();
    if (model == nullptr)
        return;
    for (const SharedPtr<Surface>& surface : model->surfaces) {
        if (surface && surface->mesh) {
            setVolume(new BoundingVolume(this, Transform(), ST_SPHERE));
            return;
        }
    }
}

void Object::setVolume(BoundingVolume* volume)
{
    delete volume_;
    volume_ = volume;
}

void Object::setPartition(Partition* partition)
{
    partition_ = partition;
    if (partition == nullptr)
        onRemoved();
}

void Object::partitionChanged()
{
    // The ragdoll hears of the change here once the animation system exists.
}

Scene* Object::get_scene() const
{
    return partition_ ? partition_->getOwner() : nullptr;
}

void Object::setScene(Scene* scene)
{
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
    return n < model->locators.count() ? model->locators[n].get() : nullptr;
}

} // namespace qalder
