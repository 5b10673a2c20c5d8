/*
 * Handles a moving platform's contacts. A contact whose normal leans along up links the rider's
 * entity to the platform's entity. When the contact ends, the rider is unlinked before the base
 * handler runs.
 */
#include "physics/PlatformProxy.h"

#include "physics/CollisionInfo.h"
#include "scene/Entity.h"
#include "scene/Link.h"

namespace qalder {

EntityProxy* PlatformProxy::copy() const
{
    return new PlatformProxy(*this);
}

void PlatformProxy::onCollided(Proxy* other, CollisionInfo* info)
{
    if (other == nullptr || info == nullptr || other->get_type() == PT_STATIC)
        return;
    // The dot product is raw, so a longer up vector loosens this test.
    if (up_.dot(info->normal) < 0.1f)
        return;
    // The link belongs to the platform's entity: an inert platform carries nobody.
    if (entity_ == nullptr)
        return;
    if (Entity* rider = other->getEntity())
        entity_->get_link()->add(rider, LM_RELATIVE, LT_ROTATION | LT_TRANSLATION);
    onColliding(other, info);
}

void PlatformProxy::onCollisionEnded(Proxy* other)
{
    if (entity_ != nullptr && other != nullptr && other->getEntity() != nullptr) {
        if (Link* link = entity_->findLink())
            link->remove(other->getEntity());
    }
    Proxy::onCollisionEnded(other);
}

} // namespace qalder
