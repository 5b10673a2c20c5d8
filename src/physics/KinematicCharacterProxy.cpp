/*
 * Runs a game character on Bullet's kinematic character controller, with a ghost object standing
 * in for a rigid body. Entity moves push the pose into the ghost through onEntityChanged, and each
 * simulation step the controller sweeps the ghost and hands the new pose back through onBodyMoved.
 * Every tuning value lives in the controller itself, so rebuildController copies the values out
 * before it deletes the old controller and writes them into the new one. The geometry adders all
 * go through replaceGeometry, which keeps the old geoms alive until the new shape is in place.
 * clearBody takes everything down in a fixed order: world bookkeeping, then joints, then Bullet
 * objects, then shapes.
 */
#include "physics/KinematicCharacterProxy.h"

#include "core/Error.h"
#include "core/Log.h"
#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/World.h"
#include "scene/Entity.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>
#include <utility>

namespace qalder {

/// Bullet's controller with its owner: reports every step's pose to the proxy and sweeps only
/// against what the world's filter lets the character meet.
class qKinematicController : public btKinematicCharacterController
{
public:
    // The proxy pointer is not owned: the proxy owns this controller and deletes it in clearBody
    // or rebuildController, so the pointer is valid for the controller's whole life.
    qKinematicController(btPairCachingGhostObject* ghost, btConvexShape* shape, float stepHeight, const btVector3& up,
                         KinematicCharacterProxy* proxy)
        : btKinematicCharacterController(ghost, shape, stepHeight, up), proxy_(proxy)
    {
    }

    void updateAction(btCollisionWorld* world, btScalar step) override
    {
        // Read before the step because playerStep counts the interval down by the step length, so
        // the FLT_MAX test would fail if it ran afterwards.
        const bool forever = m_velocityTimeInterval == FLT_MAX;
        // preStep has to come before playerStep, in the same order Bullet's own updateAction uses.
        preStep(world);
        playerStep(world, step);
        // A velocity given by move never runs out.
        if (forever)
            m_velocityTimeInterval = FLT_MAX;
        // Runs once per action update, after the sweep, so the proxy and its entity follow where
        // the ghost actually ended up.
        proxy_->onBodyMoved(m_ghostObject->getWorldTransform());
    }

    /// Walks at velocity until told otherwise. Bullet adds the interval to what is left, so
    /// it is reset first: the sum must stay exactly the largest float.
    void walk(const btVector3& velocity)
    {
        // Suppose an earlier walk left FLT_MAX remaining: FLT_MAX + FLT_MAX gives infinity, and
        // updateAction's equality test would stop treating the walk as endless.
        m_velocityTimeInterval = 0.0f;
        setVelocityForTimeInterval(velocity, FLT_MAX);
    }

    /// Not through setUp, which would turn the gravity and the ghost as well.
    void setUpDirect(const btVector3& up) { m_up = up; }

    // Needed because m_up is protected in Bullet; get_up reads through this.
    btVector3 upVector() const { return m_up; }

protected:
    // Replaces Bullet's own test so the character's sweeps use the same filter the world's pair
    // cache applies. An object without a broadphase handle never counts, and nothing counts while
    // the proxy has no world.
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override
    {
        if (a == nullptr || b == nullptr || a->getBroadphaseHandle() == nullptr || b->getBroadphaseHandle() == nullptr)
            return false;
        World* world = proxy_->getWorld();
        if (world == nullptr)
            return false;
        // When no filter is installed, every pair whose two objects both have handles collides.
        btOverlapFilterCallback* filter = world->getDynamicsWorld()->getPairCache()->getOverlapFilterCallback();
        // Bullet's filter takes the handles as mutable; it only reads them.
        return filter == nullptr ||
               filter->needBroadphaseCollision(const_cast<btBroadphaseProxy*>(a->getBroadphaseHandle()),
                                               const_cast<btBroadphaseProxy*>(b->getBroadphaseHandle()));
    }

private:
    KinematicCharacterProxy* proxy_;
};

// Each damping call goes to the live controller; without one, a setter drops the value and a
// getter reads 0, which is why rebuildController saves and restores these.
void KinematicCharacterProxy::Damping::setLinScale(float damping)
{
    if (controller_)
        controller_->setLinearDamping(damping);
}

float KinematicCharacterProxy::Damping::getLinScale() const
{
    return controller_ ? controller_->getLinearDamping() : 0.0f;
}

void KinematicCharacterProxy::Damping::setAngScale(float damping)
{
    if (controller_)
        controller_->setAngularDamping(damping);
}

float KinematicCharacterProxy::Damping::getAngScale() const
{
    return controller_ ? controller_->getAngularDamping() : 0.0f;
}

// Same as calling the two setters one after the other, so the no-controller rule applies to each.
void KinematicCharacterProxy::Damping::setScale(float linear, float angular)
{
    setLinScale(linear);
    setAngScale(angular);
}

// The sphere must exist before rebuildController, which builds the ghost around shape_. The
// setters come after it because each one writes only into a live controller. With no world,
// gravity is zero.
KinematicCharacterProxy::KinematicCharacterProxy(World* world) : CharacterProxy(world)
{
    defaultSphere_ = new btSphereShape(1.0f);
    shape_ = defaultSphere_;
    rebuildController();
    set_gravity(world ? world->get_gravity() : Vector3());
    set_up(Vector3(0.0f, 0.0f, 1.0f));
    set_maxpenetration(0.2f);
    // The slope is given in radians; 1.2566371 is about 72 degrees.
    set_maxslope(1.2566371f);
    set_jumpspeed(10.0f);
    set_stepheight(0.3f);
    set_terminalspeed(55.0f);
    kinematicDamping_.setLinScale(0.0f);
    kinematicDamping_.setAngScale(0.0f);
}

KinematicCharacterProxy::~KinematicCharacterProxy()
{
    clearBody();
}

void KinematicCharacterProxy::rebuildController()
{
    // The getters read the old controller, so these must be captured before the deletes below. On
    // the first call from the constructor there is no controller: values read 0, gravity reads
    // zero and up reads (0, 0, 1), so the first controller is built with +Z up.
    const float maxPenetration = get_maxpenetration();
    const float maxSlope = get_maxslope();
    const Vector3 gravity = get_gravity();
    const float terminalSpeed = get_terminalspeed();
    const float jumpSpeed = get_jumpspeed();
    const float stepHeight = get_stepheight();
    const Vector3 up = get_up();
    const float linearDamping = kinematicDamping_.getLinScale();
    const float angularDamping = kinematicDamping_.getAngScale();

    // The old ghost and controller are deleted without touching the world, so a caller whose proxy
    // is in the world takes it out first, as setCollisionShape does.
    delete ghost_;
    delete controller_;
    ghost_ = new btPairCachingGhostObject();
    ghost_->setCollisionShape(shape_);
    ghost_->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    ghost_->setUserPointer(this);
    // Always with the up vector: Bullet's own default is +X, which lays the shape down.
    controller_ = new qKinematicController(ghost_, shape_, stepHeight, toBt(up), this);
    kinematicDamping_.setController(controller_);
    // Sends the entity's full transform again so the new ghost starts at the entity's pose instead
    // of at identity.
    if (entity_)
        onEntityChanged(entity_, LT_ALL);

    // Restored only after the new controller exists, because each setter does nothing without one.
    set_maxpenetration(maxPenetration);
    set_maxslope(maxSlope);
    set_gravity(gravity);
    set_terminalspeed(terminalSpeed);
    set_jumpspeed(jumpSpeed);
    kinematicDamping_.setLinScale(linearDamping);
    kinematicDamping_.setAngScale(angularDamping);
}

void KinematicCharacterProxy::onEntityChanged(const void* source, Observable::UpdateType type)
{
    if (entity_ == nullptr)
        return;
    if (source != entity_)
        reportError(1, "Entity talking to me is different than my entity");
    // The base class's handling runs first; after that only the ghost's pose and up vector remain.
    applyEntityTransform(false, type);
    if (ghost_ == nullptr)
        return;
    Vector3 position;
    Quaternion rotation;
    bodyPoseOf(entity_->get_xForm(), position, rotation);
    // Starts from the ghost's current transform so that a translation-only update keeps its
    // rotation, and a rotation-only update keeps its position.
    btTransform pose = ghost_->getWorldTransform();
    if (type & LT_TRANSLATION)
        pose.setOrigin(toBt(position));
    if (type & LT_ROTATION)
        pose.setRotation(toBt(rotation.normalized()));
    ghost_->setWorldTransform(pose);
    // Up follows the entity's local +Z. This uses setUpDirect so that gravity and the ghost are
    // not turned a second time.
    if ((type & LT_ROTATION) && controller_)
        controller_->setUpDirect(toBt(rotation.normalized().rotVector3(Vector3(0.0f, 0.0f, 1.0f))));
}

// Motion

Vector3 KinematicCharacterProxy::getLinVel() const
{
    // Without a controller, the last value passed to setLinVel is returned.
    return controller_ ? fromBt(controller_->getLinearVelocity()) : linVel_;
}

void KinematicCharacterProxy::setLinVel(const Vector3& velocity)
{
    linVel_ = velocity;
    if (controller_)
        controller_->setLinearVelocity(toBt(velocity));
}

Vector3 KinematicCharacterProxy::getAngVel() const
{
    return controller_ ? fromBt(controller_->getAngularVelocity()) : angVel_;
}

void KinematicCharacterProxy::setAngVel(const Vector3& velocity)
{
    angVel_ = velocity;
    if (controller_)
        controller_->setAngularVelocity(toBt(velocity));
}

void KinematicCharacterProxy::move(const Vector3& velocity)
{
    // Bullet would carry a NaN into the ghost's position, where it stays for good.
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z))
        reportError(1, "Cannot move a character by a vector that is not finite");
    // Stored before the controller check so getLinVel still reports it when there is no
    // controller.
    linVel_ = velocity;
    if (controller_ == nullptr)
        return;
    // Stopping goes through the walk direction: a zero velocity for a time interval stops
    // the controller's whole step, gravity included, and leaves the character in mid-air.
    if (isNearZero(velocity))
        controller_->setWalkDirection(btVector3(0.0f, 0.0f, 0.0f));
    else
        controller_->walk(toBt(velocity));
}

void KinematicCharacterProxy::jump(const Vector3& velocity)
{
    // As for a walk: a NaN would reach the ghost's position and stay there.
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z))
        reportError(1, "Cannot make a character jump by a vector that is not finite");
    if (controller_)
        controller_->jump(toBt(velocity));
}

void KinematicCharacterProxy::applyImpulse(const Vector3& impulse, const Vector3& /*relativePosition*/)
{
    jump(impulse);
}

bool KinematicCharacterProxy::onGround() const
{
    return controller_ && controller_->onGround();
}

void KinematicCharacterProxy::set_gravity(const Vector3& gravity)
{
    if (ghost_ && controller_)
        controller_->setGravity(toBt(gravity));
    // The base class gets the value as well, but get_gravity reads only the controller.
    Proxy::set_gravity(gravity);
}

Vector3 KinematicCharacterProxy::get_gravity() const
{
    // Returns zero without a controller even if a gravity was set; rebuildController depends on
    // the controller's value.
    return controller_ ? fromBt(controller_->getGravity()) : Vector3();
}

// Settings

void KinematicCharacterProxy::set_up(const Vector3& up)
{
    // Goes through Bullet's setUp, which also turns gravity, unlike the entity path. The value is
    // dropped when there is no controller.
    if (ghost_ && controller_)
        controller_->setUp(toBt(up));
}

Vector3 KinematicCharacterProxy::get_up() const
{
    return controller_ ? fromBt(controller_->upVector()) : Vector3(0.0f, 0.0f, 1.0f);
}

void KinematicCharacterProxy::set_stepheight(float height)
{
    if (controller_)
        controller_->setStepHeight(height);
}

float KinematicCharacterProxy::get_stepheight() const
{
    return controller_ ? controller_->getStepHeight() : 0.0f;
}

void KinematicCharacterProxy::set_jumpspeed(float speed)
{
    if (controller_)
        controller_->setJumpSpeed(speed);
}

float KinematicCharacterProxy::get_jumpspeed() const
{
    return controller_ ? controller_->getJumpSpeed() : 0.0f;
}

void KinematicCharacterProxy::set_terminalspeed(float speed)
{
    if (controller_)
        controller_->setFallSpeed(speed);
}

float KinematicCharacterProxy::get_terminalspeed() const
{
    return controller_ ? controller_->getFallSpeed() : 0.0f;
}

void KinematicCharacterProxy::set_maxslope(float slope)
{
    if (controller_)
        controller_->setMaxSlope(slope);
}

float KinematicCharacterProxy::get_maxslope() const
{
    return controller_ ? controller_->getMaxSlope() : 0.0f;
}

void KinematicCharacterProxy::set_maxpenetration(float depth)
{
    if (controller_)
        controller_->setMaxPenetrationDepth(depth);
}

float KinematicCharacterProxy::get_maxpenetration() const
{
    return controller_ ? controller_->getMaxPenetrationDepth() : 0.0f;
}

void KinematicCharacterProxy::enableCollisionResponse()
{
    if (ghost_)
        ghost_->setCollisionFlags(ghost_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void KinematicCharacterProxy::disableCollisionResponse()
{
    if (ghost_)
        ghost_->setCollisionFlags(ghost_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

bool KinematicCharacterProxy::collisionResponseEnabled() const
{
    return ghost_ && (ghost_->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
}

// World membership

btCollisionObject* KinematicCharacterProxy::getCollisionObject() const
{
    return ghost_;
}

bool KinematicCharacterProxy::addToWorld()
{
    // Returns false when there is nothing to add or the proxy is already in the world, so adding
    // twice does nothing.
    if (ghost_ == nullptr || controller_ == nullptr || inWorld_)
        return false;
    // An empty hull waits outside Bullet, as a body's does (Proxy::addToWorld).
    World* world = getWorld();
    // A non-collidable shape keeps the ghost and its action outside Bullet, but the base class's
    // bookkeeping below still runs.
    if (world && Geom::isCollidable(shape_)) {
        world->getDynamicsWorld()->addCollisionObject(ghost_, -1, 3);
        world->addAction(controller_);
    }
    return Proxy::addToWorld();
}

bool KinematicCharacterProxy::removeFromWorld()
{
    if (ghost_ == nullptr || controller_ == nullptr || !inWorld_)
        return false;
    if (World* world = getWorld()) {
        // The handle check skips a ghost that was never put into Bullet because its shape was not
        // collidable.
        if (ghost_->getBroadphaseHandle() != nullptr)
            world->getDynamicsWorld()->removeCollisionObject(ghost_);
        world->removeAction(controller_);
    }
    return Proxy::removeFromWorld();
}

void KinematicCharacterProxy::clearBody()
{
    World* world = getWorld();
    if (world) {
        // The world drops its pairs and references to this proxy before the joints and Bullet
        // objects go.
        world->removePairsOf(this);
        world->onProxyGone(this);
    }
    // Joints are released while the ghost still exists.
    releaseJoints();
    if (world && ghost_ && ghost_->getBroadphaseHandle() != nullptr)
        world->getDynamicsWorld()->removeCollisionObject(ghost_);
    if (world && controller_)
        world->removeAction(controller_);
    // The damping forgets the controller first, so no later damping call reaches a deleted one.
    kinematicDamping_.setController(nullptr);
    delete controller_;
    controller_ = nullptr;
    delete ghost_;
    ghost_ = nullptr;
    // The geoms' shapes go only now that no ghost uses them.
    for (const SharedPtr<Geom>& geom : geoms_)
        geom->detach();
    geoms_.clear();
    delete defaultSphere_;
    defaultSphere_ = nullptr;
    shape_ = nullptr;
}

void KinematicCharacterProxy::setCollisionShape(btCollisionShape* shape)
{
    if (controller_ == nullptr || shape == nullptr)
        return;
    // Bullet numbers its concave shape types from CONCAVE_SHAPES_START_HERE upward; every convex
    // type sits below it.
    if (shape->getShapeType() >= CONCAVE_SHAPES_START_HERE)
        reportError(1, "Geometry is not convex, only convex geometries are allowed for character controllers");
    const bool wasIn = inWorld_;
    World* world = getWorld();
    // The proxy leaves the world before rebuildController deletes the ghost that Bullet still
    // lists, and comes back afterwards with the new ghost.
    if (wasIn && world)
        world->removeProxy(this);
    // The stand-in sphere goes only after the new ghost has replaced the one that uses it.
    btConvexShape* sphere = shape_ == defaultSphere_ ? std::exchange(defaultSphere_, nullptr) : nullptr;
    shape_ = static_cast<btConvexShape*>(shape);
    rebuildController();
    delete sphere;
    if (wasIn && world)
        world->addProxy(this);
}

// Geometry

template <class Add> auto KinematicCharacterProxy::replaceGeometry(const Transform& placement, Add add)
{
    if (!geoms_.isEmpty())
        Logger::warning("Unsupported: Compound geometry in character proxy, only convex geometries are allowed. "
                        "Overwriting existing geometry.");
    if (!isNearIdentity(placement))
        Logger::warning("Unsupported: Geometry offsets in character proxy.");
    // Held until the controller has been rebuilt around the new shape: the ghost still uses
    // the old one.
    Array<SharedPtr<Geom>> old = std::move(geoms_);
    // The moved-from array is reset explicitly, so the adder starts from an empty, unsorted list.
    geoms_ = Array<SharedPtr<Geom>>();
    geoms_.setSorted(false);
    try {
        // If add throws, the old geoms are put back and the exception continues outward; their
        // shapes were never detached.
        auto result = add();
        // A character has no mass: the geom's is not kept.
        setMassProps(0.0f, Vector3());
        // The old geoms are detached only after the adder has returned.
        for (const SharedPtr<Geom>& geom : old)
            geom->detach();
        return result;
    } catch (...) {
        geoms_ = std::move(old);
        throw;
    }
}

void KinematicCharacterProxy::addSphere(float radius, float density, const Transform& placement)
{
    replaceGeometry(placement, [&] {
        Proxy::addSphere(radius, density, Transform());
        // Returning 0 gives replaceGeometry's deduced return type something to deduce for adders
        // that return nothing.
        return 0;
    });
}

void KinematicCharacterProxy::addBox(float x, float y, float z, float density, const Transform& placement)
{
    replaceGeometry(placement, [&] {
        Proxy::addBox(x, y, z, density, Transform());
        return 0;
    });
}

void KinematicCharacterProxy::addCylinder(float radius, float length, float density, const Transform& placement)
{
    replaceGeometry(placement, [&] {
        Proxy::addCylinder(radius, length, density, Transform());
        return 0;
    });
}

void KinematicCharacterProxy::addCapsule(float radius, float length, float density, const Transform& placement)
{
    replaceGeometry(placement, [&] {
        Proxy::addCapsule(radius, length, density, Transform());
        return 0;
    });
}

void KinematicCharacterProxy::addCone(float radius, float length, float density, const Transform& placement)
{
    replaceGeometry(placement, [&] {
        Proxy::addCone(radius, length, density, Transform());
        return 0;
    });
}

ConvexHullGeom* KinematicCharacterProxy::addConvexHull(const Model* model, const Transform& placement)
{
    // The hull returned by Proxy's adder is passed straight through; the placement is only checked
    // for the offset warning.
    return replaceGeometry(placement, [&] { return Proxy::addConvexHull(model, Transform()); });
}

ConvexHullGeom* KinematicCharacterProxy::addConvexHull(const Mesh* mesh, const Transform& placement)
{
    return replaceGeometry(placement, [&] { return Proxy::addConvexHull(mesh, Transform()); });
}

ConvexHullGeom* KinematicCharacterProxy::addConvexHull(const Surface* surface, const Transform& placement)
{
    return replaceGeometry(placement, [&] { return Proxy::addConvexHull(surface, Transform()); });
}

ConvexHullGeom* KinematicCharacterProxy::addConvexHull(const Transform& placement)
{
    return replaceGeometry(placement, [&] { return Proxy::addConvexHull(Transform()); });
}

void KinematicCharacterProxy::addPlane(const Vector3& /*normal*/, float /*distance*/)
{
    // A plane is refused: the geometry stays as it was and only a warning is logged.
    Logger::warning("Unsupported: Plane geometry in character proxy.");
}

void KinematicCharacterProxy::addTriangleMesh(const Model* /*model*/, const Transform& /*placement*/)
{
    Logger::warning("Unsupported: Triangle mesh geometry in character proxy, only convex geometries are allowed.");
}

void KinematicCharacterProxy::addTriangleMesh(const Mesh* /*mesh*/, const Transform& /*placement*/)
{
    Logger::warning("Unsupported: Triangle mesh geometry in character proxy, only convex geometries are allowed.");
}

void KinematicCharacterProxy::addTriangleMesh(const Surface* /*surface*/, const Transform& /*placement*/)
{
    Logger::warning("Unsupported: Triangle mesh geometry in character proxy, only convex geometries are allowed.");
}

} // namespace qalder
