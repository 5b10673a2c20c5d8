#pragma once

#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "math/Vector3.h"

#include <cstdint>

class btDiscreteDynamicsWorld;
class btRigidBody;
class btTransform;
class btTypedConstraint;

namespace qalder {

class Entity;
class Proxy;
class World;

/// Joint degree-of-freedom indices select x, y and z; anything above changes nothing and
/// reads 0.
constexpr uint32_t jointDofCount = 3;

/// Connects two entities' bodies through one owned Bullet constraint, found afresh through
/// the entities' proxies at every rebuild. Holds itself (the factory's reference) until both
/// entities are gone; entities and world are watched, not held. An operation that reaches a
/// constraint does nothing, or reads 0, while there is none. Game job only.
class Joint : public Observable, public qObserver
{
public:
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;
    /// Takes the constraint out and lets go of the remaining entities and their proxies.
    ~Joint() override;

    /// Called by a proxy whose entity's scale changed; kinds without pivots do nothing.
    virtual void reanchor() {}
    /// Re-reads both bodies and replaces the constraint.
    void rebuild();
    /// Lets go of that entity (a null or foreign one is ignored); with one left the
    /// constraint is rebuilt on it, with none it goes and the joint drops its own reference.
    void onEntityDestroyed(const void* source);

    void setBreakingThreshold(float value);
    float getBreakingThreshold() const;
    void enable();
    void disable();
    bool enabled() const;

    btTypedConstraint* getConstraint() const { return constraint_; }
    Entity* getEntityA() const { return entityA_; }
    Entity* getEntityB() const { return entityB_; }
    const Vector3& getOffsetA() const { return offsetA_; }
    const Vector3& getOffsetB() const { return offsetB_; }
    /// Null once the world is gone.
    World* getWorld() const;

    /// The point in the entity's frame with its scale left out.
    static Vector3 entityLocalPoint(const Entity* entity, const Vector3& point);
    /// A frame at pivot whose rotation turns axis onto (-1, 0, 0); the axis is not normalised.
    static btTransform frameFromAxis(const Vector3& pivot, const Vector3& axis);
    /// Frames along the line from a to b (x when they coincide), frame A at a's origin and
    /// frame B at a's position seen from b; a missing entity counts as the origin.
    static void defaultFrames(const Entity* a, const Entity* b, btTransform& frameA, btTransform& frameB);

protected:
    /// Fatal "Joint connected twice to one body. Joint will have no effect" when a is b, and
    /// "Cannot join bodies of two different worlds" when a body of either is not in world.
    /// The kind's constructor finishes with rebuild() and adopt().
    Joint(Entity* a, Entity* b, World* world, bool connectedCollisions);

    /// The kind's new constraint for the bodies found (either may be null), or null.
    virtual btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) = 0;
    /// Takes the factory's reference, which the joint keeps for itself.
    void adopt();
    /// The rigid body behind an entity's proxy when it is of this joint's world, or null.
    btRigidBody* bodyOf(const Entity* entity) const;

    Vector3 offsetA_;
    Vector3 offsetB_;

private:
    void watch(Entity* entity, WeakPtr<Proxy>& proxy);
    void letGo(Entity*& entity, WeakPtr<Proxy>& proxy);
    void removeConstraint();

    btTypedConstraint* constraint_ = nullptr;
    btRigidBody* bodyA_ = nullptr;
    btRigidBody* bodyB_ = nullptr;
    Entity* entityA_ = nullptr;
    Entity* entityB_ = nullptr;
    /// Held weakly: a world that goes first takes its constraints along, and a joint must not
    /// reach a dead dynamics world afterwards.
    WeakPtr<World> world_;
    /// The proxies that list this joint, so that it unlists itself from the right ones even
    /// after an entity changed its proxy.
    WeakPtr<Proxy> proxyA_;
    WeakPtr<Proxy> proxyB_;
    bool connectedCollisions_;
    SharedPtr<Joint> self_;
};

} // namespace qalder
