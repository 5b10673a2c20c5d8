#pragma once

#include "core/Array.h"
#include "core/Event.h"
#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "physics/CollidingEvent.h"
#include "physics/ProxySettings.h"
#include "scene/EntityProxy.h"

#include <cstdint>

class btCollisionObject;
class btCollisionShape;
class btRigidBody;
class btTransform;

namespace qalder {

class CollisionInfo;
class ConvexHullGeom;
class Entity;
class Geom;
class Joint;
class Mesh;
class Model;
class Surface;
class World;

enum qProxyType : int32_t
{
    PT_STATIC = 1,
    PT_DYNAMIC = 2,
    PT_KINEMATIC = 3,
};

/// The physics body of one Entity: owns its Bullet rigid body (made on demand) and its
/// collision geometry, and keeps body and entity in step both ways. Held by its entity and by
/// script handles; it reaches its world and its entity without holding them, and goes inert
/// (no body moves, no events name it) when either is gone. Game job only.
class Proxy : public EntityProxy, public qObserver
{
public:
    /// The body's damping for scripts.
    class Damping : public qalder::Damping
    {
    public:
        void setLinScale(float damping) override;
        float getLinScale() const override;
        void setAngScale(float damping) override;
        float getAngScale() const override;
        void setScale(float linear, float angular) override;

        void setBody(btRigidBody* body) { body_ = body; }

    private:
        btRigidBody* body_ = nullptr;
    };

    /// A proxy of the world (which may be null) with that type; not in the world yet.
    Proxy(World* world, qProxyType type);
    /// The source's events (the colliding one without its delegates), type, world, settings
    /// and geometry; no entity, velocities or stored forces.
    Proxy(const Proxy& other);
    Proxy& operator=(const Proxy&) = delete;
    /// Leaves its entity's observers and gives up its body.
    ~Proxy() override;

    // EntityProxy
    EntityProxy* copy() const override;
    /// Leaves the old entity's observers and follows the new one, re-posing the body from it.
    /// Null leaves the proxy without an entity.
    void setEntity(Entity* entity) override;
    /// One geom per shape: boxes, convex hulls and spheres; any other shape is fatal.
    void addGeom(const Array<SharedPtr<Shape>>& shapes) override;
    Vector3 getBodyPosition() const override { return currentPosition_; }
    /// Each geom placed by the pose and the offset, then by its own placement in the body.
    void addDebugLines(Mesh& lines, const Transform& pose) const override;
    /// The offset's position in world axes: the body's position minus this is the entity's.
    Vector3 getPositionOffset() const override;
    /// The rotation the entity takes from the body: current rotation times the inverse of
    /// the offset's.
    Quaternion getWorldRotation() const override;
    Vector3 getLinVel() const override;
    /// Stored as well; wakes the body unless the velocity is zero.
    void setLinVel(const Vector3& velocity) override;
    Vector3 getAngVel() const override;
    void setAngVel(const Vector3& velocity) override;
    /// Resets the deactivation clock; forces the body active while auto-disable is on.
    void enable() override;

    /// Follows its entity's changes: re-poses the body and, in the world, rescales its shape.
    virtual void onEntityChanged(const void* source, Observable::UpdateType type);

    virtual void set_type(qProxyType type);
    qProxyType get_type() const { return type_; }

    virtual void enableCollisionResponse();
    virtual void disableCollisionResponse();
    virtual bool collisionResponseEnabled() const;
    /// The body's own gravity, leaving the world's; passed on to the bones of the entity's
    /// ragdoll.
    virtual void set_gravity(const Vector3& gravity);
    virtual Vector3 get_gravity() const;
    /// Forces the body towards sleep and zeroes its velocities.
    virtual void disable();
    virtual bool enabled() const;
    virtual AutoDisable& get_autodisable() { return autoDisable_; }
    /// Fatal: the record is reached by reference only.
    virtual void set_autodisable(const AutoDisable& value);
    virtual qalder::Damping& get_damping() { return damping_; }
    /// Fatal: the accessor is reached by reference only.
    virtual void set_damping(const qalder::Damping& value);
    virtual void set_bounciness(float restitution);
    virtual void set_friction(float friction);
    virtual void set_rollingFriction(float friction);
    float get_bounciness() const;
    float get_friction() const;
    float get_rollingFriction() const;
    virtual void enableWorldGravity();
    virtual void disableWorldGravity();
    virtual bool worldGravityEnabled() const;
    virtual void set_angularFactor(const Vector3& factor);
    virtual void set_linearFactor(const Vector3& factor);
    Vector3 get_angularFactor() const;
    Vector3 get_linearFactor() const;

    /// Stored forces are applied by the world before every step; a proxy without a body
    /// stores nothing.
    virtual void setRelForce(const Vector3& force, const Vector3& relativePosition);
    virtual void set_force(const Vector3& force);
    virtual void set_torque(const Vector3& torque);
    const Vector3& get_force() const { return force_; }
    const Vector3& get_torque() const { return torque_; }
    const Vector3& getRelForce(Vector3& relativePosition) const
    {
        relativePosition = relativePosition_;
        return relForce_;
    }
    /// Neither wakes the body.
    virtual void applyImpulse(const Vector3& impulse, const Vector3& relativePosition = Vector3());
    virtual void applyTorqueImpulse(const Vector3& impulse);

    /// Stored; handed to the body while the proxy is dynamic.
    virtual void set_mass(float mass);
    float get_mass() const { return mass_; }

    // Geometry: each adder takes the proxy out of its world and puts it back when it was in,
    // also when the geom's constructor throws. Sizes are full sizes; density defaults to 1;
    // placements are in the body's frame, which the offset already moves.
    virtual void addSphere(float radius, float density = 1.0f, const Transform& placement = Transform());
    virtual void addBox(float x, float y, float z, float density = 1.0f, const Transform& placement = Transform());
    virtual void addCylinder(float radius, float length, float density = 1.0f,
                             const Transform& placement = Transform());
    virtual void addCapsule(float radius, float length, float density = 1.0f, const Transform& placement = Transform());
    virtual void addCone(float radius, float length, float density = 1.0f, const Transform& placement = Transform());
    /// Static proxies only: marks the proxy static-only first, then fatal on another type.
    virtual void addPlane(const Vector3& normal, float distance);
    /// The new geom; the proxy holds it.
    virtual ConvexHullGeom* addConvexHull(const Model* model, const Transform& placement = Transform());
    virtual ConvexHullGeom* addConvexHull(const Mesh* mesh, const Transform& placement = Transform());
    virtual ConvexHullGeom* addConvexHull(const Surface* surface, const Transform& placement = Transform());
    /// An empty hull that scripts fill point by point.
    virtual ConvexHullGeom* addConvexHull(const Transform& placement = Transform());
    /// Static proxies only, as addPlane.
    virtual void addTriangleMesh(const Model* model, const Transform& placement = Transform());
    virtual void addTriangleMesh(const Mesh* mesh, const Transform& placement = Transform());
    virtual void addTriangleMesh(const Surface* surface, const Transform& placement = Transform());

    /// Deletes the body and releases the geometry; the proxy's tracked contacts are forgotten
    /// without events. The proxy keeps its settings and its in-world flag.
    virtual void clearBody();

    // Collision events, fired by the world with this proxy's entity first.
    virtual void onCollided(Proxy* other, CollisionInfo* info);
    virtual void onColliding(Proxy* other, CollisionInfo* info);
    virtual void onCollisionEnded(Proxy* other);
    virtual bool hasCollidedDelegates() const { return collided.hasDelegates(); }
    virtual bool hasCollidingDelegates() const { return colliding.hasDelegates(); }
    virtual bool hasCollisionEndedDelegates() const { return collisionEnded.hasDelegates(); }
    /// Whether any of the three tests above holds: one call per contact manifold and step.
    /// A class that overrides one of them overrides this too.
    virtual bool hasAnyCollisionDelegates() const
    {
        return collided.delegateCount() != 0 || collisionEnded.delegateCount() != 0 || colliding.hasDelegates();
    }
    bool isColliding() const { return colliding_; }

    /// False when already in; puts the body (if any) into the dynamics world.
    virtual bool addToWorld();
    /// False when not in.
    virtual bool removeFromWorld();
    virtual bool isInWorld() const { return inWorld_; }
    /// Takes the proxy out of its world and puts it back when it was in, so that a shape that
    /// became collidable since reaches Bullet.
    void reenterWorld();
    /// Recomputes the bounds Bullet keeps of the collision object after its shape grew in
    /// place: Bullet refreshes only those of awake bodies.
    void refreshBounds();

    /// The body's placement relative to the entity, in the entity's frame; the body is
    /// re-posed at once and its geometry keeps its placement in the body.
    virtual void set_offset(const Transform& offset);
    const Transform& get_offset() const { return offset_; }
    /// Puts the shape on the body; nothing without one.
    virtual void setCollisionShape(btCollisionShape* shape);
    /// Stores both; a dynamic body gets them too.
    void setMassProps(float mass, const Vector3& localInertia);

    uint32_t get_collisionGroupBitmask() const { return groupBitmask_; }
    void set_collisionGroupBitmask(uint32_t mask) { groupBitmask_ = mask; }
    uint32_t get_collidesWithBitmask() const { return collidesWithBitmask_; }
    void set_collidesWithBitmask(uint32_t mask) { collidesWithBitmask_ = mask; }

    // Used by the world and the geoms.
    btRigidBody* getBody() const { return body_; }
    /// What stands for the proxy in Bullet's collision world: the body, or a character's
    /// ghost; null once cleared.
    virtual btCollisionObject* getCollisionObject() const;
    /// Null once the world is gone.
    World* getWorld() const;
    /// Null once the entity is gone.
    Entity* getEntity() const { return entity_; }
    const Array<SharedPtr<Geom>>& getGeoms() const { return geoms_; }
    const Vector3& getLocalInertia() const { return localInertia_; }
    /// Wakes the body and applies the stored relative force, force and torque afresh.
    void applyStoredForces();
    /// Whether any stored force, torque or relative force is non-zero.
    bool hasStoredForces() const;
    /// Records the pose Bullet gives the body and lists the entity as moved, unless the pose
    /// and the one before it both equal the current one (nothing left to write back).
    void onBodyMoved(const btTransform& transform);
    /// The pose Bullet asks for: while stepping, a kinematic body integrated by its stored
    /// velocities; otherwise the entity's pose.
    void getWorldTransform(btTransform& transform);
    /// Puts the entity where a body at that pose leaves it (no notification).
    void moveEntity(const Vector3& position, const Quaternion& rotation);
    const Vector3& getPreviousPosition() const { return previousPosition_; }
    const Quaternion& getPreviousRotation() const { return previousRotation_; }
    const Quaternion& getCurrentRotation() const { return currentRotation_; }
    /// Where the world lists this proxy among the moved ones of its step; -1 when unlisted.
    int32_t movedSlot() const { return movedSlot_; }
    void setMovedSlot(int32_t slot) { movedSlot_ = slot; }

    // Used by joints: told when the body goes and when the entity's scale changes.
    /// Ignores a joint already listed.
    void addJoint(Joint* joint);
    void removeJoint(Joint* joint);
    const Array<Joint*>& getJoints() const { return joints_; }

    Event collided;
    CollidingEvent colliding;
    Event collisionEnded;

protected:
    /// The body's pose for an entity pose: the offset in the entity's frame.
    void bodyPoseOf(const Transform& entity, Vector3& position, Quaternion& rotation) const;
    /// Re-poses (and, when permitted, rescales) the body from the entity.
    void applyEntityTransform(bool rescale, Observable::UpdateType type);
    void onEntityDestroyed(const void* source);
    /// Sets the colliding flag and fires the event with this entity, the other's and info.
    void fireContact(Event& event, Proxy* other, CollisionInfo* info);
    /// Keeps a geom made by an adder; the proxy sits outside the world meanwhile.
    template <class Make> auto addGeomOutsideWorld(Make make);
    /// Marks the proxy static-only; fatal with text unless it is static.
    void requireStatic(const char* text);

    AutoDisable autoDisable_;
    Damping damping_;
    Entity* entity_ = nullptr;
    WeakPtr<World> world_;
    /// The scale already applied to the shape; taken from the entity when first added.
    Vector3 appliedScale_{1.0f, 1.0f, 1.0f};
    bool appliedScaleSet_ = false;
    Vector3 previousPosition_;
    Vector3 currentPosition_;
    Quaternion previousRotation_;
    Quaternion currentRotation_;
    qProxyType type_ = static_cast<qProxyType>(-1);
    Array<SharedPtr<Geom>> geoms_;
    bool staticOnly_ = false;
    bool colliding_ = false;
    uint32_t collidesWithBitmask_ = 0xFFFFFFFFu;
    uint32_t groupBitmask_ = 0xFFFFFFFFu;
    btRigidBody* body_ = nullptr;
    float mass_ = 0.0f;
    Vector3 localInertia_;
    Vector3 linVel_;
    Vector3 angVel_;
    Vector3 force_;
    Vector3 torque_;
    Vector3 relForce_;
    Vector3 relativePosition_;
    Transform offset_;
    /// False while the offset leaves the pose alone (its scale aside).
    bool hasOffset_ = false;
    bool inWorld_ = false;
    int32_t movedSlot_ = -1;
    /// Not held: a joint takes itself out before it lets go of this proxy's entity.
    Array<Joint*> joints_;

private:
    void createBody();
    void makeStatic();
    void makeDynamic();
    void makeKinematic();
    /// Forces ACTIVE_TAG or DISABLE_DEACTIVATION as the auto-disable flag says.
    void applyAutoDisable();
    void integrateKinematic(btTransform& transform);
    void reanchorJoints();

protected:
    /// Lets every listed joint go of this proxy's entity, as if it had died.
    void releaseJoints();
};

} // namespace qalder
