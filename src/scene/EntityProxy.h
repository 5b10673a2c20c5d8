#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace qalder {

class Entity;
class Mesh;
class Shape;
class Transform;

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
    /// The body's offset from the entity in world axes: the body's position minus this is
    /// where the entity belongs.
    virtual Vector3 getPositionOffset() const = 0;
    /// The rotation the entity takes from the body (the body's with the offset's undone).
    virtual Quaternion getWorldRotation() const = 0;

    virtual Vector3 getLinVel() const = 0;
    /// Wakes the body; stored until there is one.
    virtual void setLinVel(const Vector3& velocity) = 0;
    virtual Vector3 getAngVel() const = 0;
    virtual void setAngVel(const Vector3& velocity) = 0;
    /// Re-enables a disabled body (a recycled particle).
    virtual void enable() = 0;

    /// Appends the wire frame of the body's collision geometry to the line mesh, in world
    /// coordinates, the body placed by pose (its scale left out). Draws nothing by default.
    virtual void addDebugLines(Mesh& /*lines*/, const Transform& /*pose*/) const {}
};

} // namespace qalder
