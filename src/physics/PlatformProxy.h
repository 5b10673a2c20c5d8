#pragma once

#include "math/Vector3.h"
#include "physics/Proxy.h"

namespace qalder {

/// A proxy for moving platforms: a body that lands on the side that up points to is linked to
/// the platform's entity (relative, rotation and translation) and rides along until the
/// contact ends. Its contacts show on its colliding and collision-ended events only.
class PlatformProxy : public Proxy
{
public:
    PlatformProxy(World* world, qProxyType type) : Proxy(world, type) {}
    PlatformProxy(const PlatformProxy& other) : Proxy(other), up_(other.up_) {}

    EntityProxy* copy() const override;
    /// Links a non-static rider whose contact normal leans within about 84 degrees of up,
    /// then fires the colliding event; anything else is ignored without an event.
    void onCollided(Proxy* other, CollisionInfo* info) override;
    /// Unlinks the rider, then fires the collision-ended event.
    void onCollisionEnded(Proxy* other) override;
    /// Always: the world must track every contact of a platform.
    bool hasCollidedDelegates() const override { return true; }
    bool hasCollisionEndedDelegates() const override { return true; }
    bool hasAnyCollisionDelegates() const override { return true; }

    void set_up(const Vector3& up) { up_ = up; }
    Vector3& get_up() { return up_; }

private:
    Vector3 up_{0.0f, 0.0f, 1.0f};
};

} // namespace qalder
