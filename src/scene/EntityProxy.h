#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace qalder {

class Entity;
class Shape;

/// The physics body of an Entity as the scene sees it. The physics world's Proxy derives from
/// it; the scene sits below physics, so entities, links, objects and emitters reach the body
/// only through these operations.
class EntityProxy : public qRefBase
{
public:
    ~EntityProxy() override = default;

    /// A new proxy with this one's settings and geometry, for an entity copy; the caller
    /// takes the first reference.
    virtual EntityProxy* copy() const = 0;
    /// The entity that now owns the proxy: the proxy follows it from here on.
    virtual void setEntity(Entity* entity) = 0;
    /// One collision geometry per shape of a model's collision list.
    virtual void addGeom(const Array<SharedPtr<Shape>>& shapes) = 0;

    /// The body's current world position.
    virtual Vector3 getBodyPosition() const = 0;
    /// Where the entity sits relative to the body.
    virtual Vector3 getPositionOffset() const = 0;
    /// The body's rotation times the proxy's rotation offset.
    virtual Quaternion getWorldRotation() const = 0;

    virtual Vector3 getLinVel() const = 0;
    /// Wakes the body; stored until there is one.
    virtual void setLinVel(const Vector3& velocity) = 0;
    virtual Vector3 getAngVel() const = 0;
    virtual void setAngVel(const Vector3& velocity) = 0;
    /// Re-enables a disabled body (a recycled particle).
    virtual void enable() = 0;
};

} // namespace qalder
