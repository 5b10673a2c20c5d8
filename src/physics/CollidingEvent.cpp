/*
 * Fires a proxy's colliding event to native observers and then to script delegates; the observers
 * are kept as one member-function callback per observer in a map.
 */
#include "physics/CollidingEvent.h"

#include "physics/CollisionInfo.h"
#include "scene/Entity.h"

namespace qalder {

namespace {

template <class T> T* heldAs(const Argument& argument)
{
    // Null for an argument holding no reference object or one of another type, so observers must
    // accept null.
    return argument.type == AT_REFOBJECT ? dynamic_cast<T*>(argument.reference.get()) : nullptr;
}

} // namespace

CollidingEvent::CollidingEvent(const CollidingEvent& other) : Event(), observers_(other.observers_) {}

void CollidingEvent::fire(const Argument& a0, const Argument& a1, const Argument& a2)
{
    Entity* self = heldAs<Entity>(a0);
    Entity* other = heldAs<Entity>(a1);
    CollisionInfo* info = heldAs<CollisionInfo>(a2);
    // A copy: an observer may remove itself while the map is walked.
    Map<qCollidingObserver*, Callback> observers(observers_);
    for (uint32_t i = 0; i < observers.count(); ++i)
        (observers.keyAt(i)->*observers.valueAt(i))(self, other, info);
    Event::fire(a0, a1, a2);
}

bool CollidingEvent::hasDelegates() const
{
    return observers_.count() != 0 || Event::hasDelegates();
}

void CollidingEvent::addObserver(qCollidingObserver* observer, Callback callback)
{
    // Adding an observer again replaces its callback instead of adding a second entry.
    observers_.getOrInsert(observer) = callback;
}

void CollidingEvent::removeObserver(qCollidingObserver* observer)
{
    observers_.remove(observer);
}

} // namespace qalder
