// The proxy's collision events.
#include "physics/Proxy.h"

#include "physics/CollisionInfo.h"
#include "scene/Entity.h"

namespace qalder {

// Shared body of onCollided and onColliding. It marks the proxy as in contact, then fires the
// given event with this entity, the other entity and the collision info. A null other proxy passes
// a null entity.
void Proxy::fireContact(Event& event, Proxy* other, CollisionInfo* info)
{
    colliding_ = true;
    Entity* otherEntity = other ? other->entity_ : nullptr;
    event.fire(Argument(static_cast<qRefBase*>(entity_)), Argument(static_cast<qRefBase*>(otherEntity)),
               Argument(static_cast<qRefBase*>(info)));
}

void Proxy::onCollided(Proxy* other, CollisionInfo* info)
{
    fireContact(collided, other, info);
}

void Proxy::onColliding(Proxy* other, CollisionInfo* info)
{
    fireContact(colliding, other, info);
}

void Proxy::onCollisionEnded(Proxy* other)
{
    // Clears the contact flag that fireContact sets. collisionEnded carries only the two entities
    // and no collision info.
    colliding_ = false;
    Entity* otherEntity = other ? other->entity_ : nullptr;
    collisionEnded.fire(Argument(static_cast<qRefBase*>(entity_)), Argument(static_cast<qRefBase*>(otherEntity)));
}

} // namespace qalder
