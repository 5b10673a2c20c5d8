#include "scene/Entity.h"

#include "scene/EntityProxy.h"
#include "scene/Link.h"

namespace qalder {

std::atomic<uint64_t> Entity::linkedChildDeaths_{0};

Entity::Entity(qEntityType type) : entityType_(type) {}

Entity::Entity(const Entity& other, bool copyProxy) : Observable(), entityType_(other.entityType_), xForm_(other.xForm_)
{
    if (copyProxy && other.proxy_)
        set_proxy(other.proxy_->copy());
}

Entity::~Entity()
{
    if (linkRecords_ != 0)
        linkedChildDeaths_.fetch_add(1, std::memory_order_relaxed);
    link_.reset();
    proxy_.reset();
}

EntityProxy* Entity::get_proxy() const
{
    return proxy_.get();
}

void Entity::set_proxy(EntityProxy* proxy)
{
    // Held before the old one goes: the old one may be the last holder of the new one.
    SharedPtr<EntityProxy> held(proxy);
    proxy_ = held;
    if (proxy)
        proxy->setEntity(this);
}

void Entity::set_xForm(const Transform& t)
{
    xForm_ = t;
    notify(LT_ALL);
}

void Entity::setRotation(const Quaternion& q)
{
    xForm_.setRotation(q);
    notify(LT_ROTATION);
}

void Entity::setRotation(float x, float y, float z, float angle)
{
    xForm_.setRotation(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::setRotation(const Vector3& axis, float angle)
{
    xForm_.setRotation(axis, angle);
    notify(LT_ROTATION);
}

void Entity::rotate(const Quaternion& q)
{
    xForm_.rotate(q);
    notify(LT_ROTATION);
}

void Entity::rotate(float x, float y, float z, float angle)
{
    xForm_.rotate(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::rotate(const Vector3& axis, float angle)
{
    xForm_.rotate(axis, angle);
    notify(LT_ROTATION);
}

void Entity::relRotate(const Quaternion& q)
{
    xForm_.relRotate(q);
    notify(LT_ROTATION);
}

void Entity::relRotate(float x, float y, float z, float angle)
{
    xForm_.relRotate(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::relRotate(const Vector3& axis, float angle)
{
    xForm_.relRotate(axis, angle);
    notify(LT_ROTATION);
}

void Entity::setPosition(float x, float y, float z)
{
    xForm_.setPosition(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::setPosition(const Vector3& v)
{
    xForm_.setPosition(v);
    notify(LT_TRANSLATION);
}

void Entity::translate(float x, float y, float z)
{
    xForm_.translate(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::translate(const Vector3& v)
{
    xForm_.translate(v);
    notify(LT_TRANSLATION);
}

void Entity::relTranslate(float x, float y, float z)
{
    xForm_.relTranslate(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::relTranslate(const Vector3& v)
{
    xForm_.relTranslate(v);
    notify(LT_TRANSLATION);
}

void Entity::setScale(float s)
{
    xForm_.setScale(s);
    notify(LT_SCALE);
}

void Entity::setScale(float x, float y, float z)
{
    xForm_.setScale(x, y, z);
    notify(LT_SCALE);
}

void Entity::setScale(const Vector3& v)
{
    xForm_.setScale(v);
    notify(LT_SCALE);
}

void Entity::scale(float s)
{
    xForm_.scale(s);
    notify(LT_SCALE);
}

void Entity::scale(float x, float y, float z)
{
    xForm_.scale(x, y, z);
    notify(LT_SCALE);
}

void Entity::scale(const Vector3& v)
{
    xForm_.scale(v);
    notify(LT_SCALE);
}

void Entity::set_quaternion(const Quaternion& q)
{
    xForm_.set_quaternion(q);
    notify(LT_ROTATION);
}

void Entity::lookAt(const Entity* target, const Vector3& up)
{
    if (target == nullptr)
        return;
    Vector3 direction = target->get_position() - get_position();
    setRotation(Quaternion(direction, up));
    notify(LT_ALL);
}

Vector3 Entity::get_direction() const
{
    return xForm_.get_quaternion().rotVector3(Vector3(0.0f, 1.0f, 0.0f));
}

Link* Entity::get_link()
{
    if (link_.get() == nullptr)
        link_ = SharedPtr<Link>(new Link(this));
    return link_.get();
}

Link* Entity::findLink() const
{
    return link_.get();
}

void Entity::set_link(Link* link)
{
    link_ = SharedPtr<Link>(link);
}

} // namespace qalder
