/*
 * Each transform operation edits the Transform through transform(), which first runs any put-off
 * Link walks, and then notifies observers once with the mask of what changed. Two shared counters
 * tie entities to Link: linkedChildDeaths_ counts destroyed entities that some Link held as a
 * child, and staleRound_ numbers the current round of deferred walks, which each entity's
 * staleMark_ is compared against. The entity holds its Link and proxy through shared pointers and
 * releases both when it is destroyed.
 */
#include "scene/Entity.h"

#include "scene/EntityProxy.h"
#include "scene/Link.h"

namespace qalder {

std::atomic<uint64_t> Entity::linkedChildDeaths_{0};
// Starts at 1, so a staleMark_ of 0 can only mean the entity is in place.
std::atomic<uint64_t> Entity::staleRound_{1};

Entity::Entity(qEntityType type) : entityType_(type) {}

// The source is read through get_xForm, so any walks put off for it run before its transform is
// copied.
Entity::Entity(const Entity& other, bool copyProxy)
    : Observable(), entityType_(other.entityType_), xForm_(other.get_xForm())
{
    if (copyProxy && other.proxy_)
        set_proxy(other.proxy_->copy());
}

Entity::~Entity()
{
    // Only entities still held by a Link record count, so a Link whose count has not moved knows
    // it has no dead record to drop.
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
    transform() = t;
    notify(LT_ALL);
}

void Entity::setRotation(const Quaternion& q)
{
    transform().setRotation(q);
    notify(LT_ROTATION);
}

void Entity::setRotation(float x, float y, float z, float angle)
{
    transform().setRotation(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::setRotation(const Vector3& axis, float angle)
{
    transform().setRotation(axis, angle);
    notify(LT_ROTATION);
}

void Entity::rotate(const Quaternion& q)
{
    transform().rotate(q);
    notify(LT_ROTATION);
}

void Entity::rotate(float x, float y, float z, float angle)
{
    transform().rotate(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::rotate(const Vector3& axis, float angle)
{
    transform().rotate(axis, angle);
    notify(LT_ROTATION);
}

void Entity::relRotate(const Quaternion& q)
{
    transform().relRotate(q);
    notify(LT_ROTATION);
}

void Entity::relRotate(float x, float y, float z, float angle)
{
    transform().relRotate(x, y, z, angle);
    notify(LT_ROTATION);
}

void Entity::relRotate(const Vector3& axis, float angle)
{
    transform().relRotate(axis, angle);
    notify(LT_ROTATION);
}

void Entity::setPosition(float x, float y, float z)
{
    transform().setPosition(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::setPosition(const Vector3& v)
{
    transform().setPosition(v);
    notify(LT_TRANSLATION);
}

void Entity::translate(float x, float y, float z)
{
    transform().translate(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::translate(const Vector3& v)
{
    transform().translate(v);
    notify(LT_TRANSLATION);
}

void Entity::relTranslate(float x, float y, float z)
{
    transform().relTranslate(x, y, z);
    notify(LT_TRANSLATION);
}

void Entity::relTranslate(const Vector3& v)
{
    transform().relTranslate(v);
    notify(LT_TRANSLATION);
}

void Entity::setScale(float s)
{
    transform().setScale(s);
    notify(LT_SCALE);
}

void Entity::setScale(float x, float y, float z)
{
    transform().setScale(x, y, z);
    notify(LT_SCALE);
}

void Entity::setScale(const Vector3& v)
{
    transform().setScale(v);
    notify(LT_SCALE);
}

void Entity::scale(float s)
{
    transform().scale(s);
    notify(LT_SCALE);
}

void Entity::scale(float x, float y, float z)
{
    transform().scale(x, y, z);
    notify(LT_SCALE);
}

void Entity::scale(const Vector3& v)
{
    transform().scale(v);
    notify(LT_SCALE);
}

void Entity::set_quaternion(const Quaternion& q)
{
    transform().set_quaternion(q);
    notify(LT_ROTATION);
}

void Entity::lookAt(const Entity* target, const Vector3& up)
{
    if (target == nullptr)
        return;
    // A target at the same position gives a zero direction, which is passed to Quaternion as it
    // is.
    Vector3 direction = target->get_position() - get_position();
    setRotation(Quaternion(direction, up));
    notify(LT_ALL);
}

Vector3 Entity::get_direction() const
{
    return get_xForm().get_quaternion().rotVector3(Vector3(0.0f, 1.0f, 0.0f));
}

// Only an entity marked in the current round has walks still waiting; runDeferredWalks advances
// staleRound_ when it finishes, so older marks no longer trigger a run.
void Entity::catchUp() const
{
    // A mark of an earlier round is left over from walks that have run since.
    if (staleMark_ == staleRound_.load(std::memory_order_relaxed))
        Link::runDeferredWalks();
}

void Entity::beforeUpdateObserverAdded()
{
    if (staleMark_ != 0)
        catchUp();
}

Link* Entity::get_link()
{
    // The Link is made on first request, so an entity without children carries none.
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
