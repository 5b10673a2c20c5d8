#include "physics/Proxy.h"

#include "core/Error.h"
#include "core/Log.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/Sphere.h"
#include "physics/BulletUtils.h"
#include "physics/CollisionInfo.h"
#include "physics/Geom.h"
#include "physics/Joint.h"
#include "physics/World.h"
#include "resources/Mesh.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"

#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace qalder {

namespace {

/// Hands Bullet's pose requests and reports to the proxy; owned by the body.
class qMotionState : public btMotionState
{
public:
    explicit qMotionState(Proxy* proxy) : proxy_(proxy) {}
    void getWorldTransform(btTransform& transform) const override { proxy_->getWorldTransform(transform); }
    void setWorldTransform(const btTransform& transform) override { proxy_->onBodyMoved(transform); }

private:
    Proxy* proxy_;
};

bool scaleDiffers(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) > physicsEpsilon || std::fabs(a.y - b.y) > physicsEpsilon ||
           std::fabs(a.z - b.z) > physicsEpsilon;
}

bool hasZero(const Vector3& v)
{
    return v.x == 0.0f || v.y == 0.0f || v.z == 0.0f;
}

/// Exactly equal: a body that creeps must still be written back.
bool samePose(const Vector3& p, const Quaternion& q, const Vector3& otherP, const Quaternion& otherQ)
{
    return p.x == otherP.x && p.y == otherP.y && p.z == otherP.z && q.x == otherQ.x && q.y == otherQ.y &&
           q.z == otherQ.z && q.w == otherQ.w;
}

/// Takes the proxy out of its world for a change of body, shape or gravity, and puts it back
/// on every way out, exceptions included.
class OutOfWorld
{
public:
    explicit OutOfWorld(Proxy& proxy) : proxy_(proxy), world_(proxy.getWorld()), wasIn_(proxy.isInWorld())
    {
        if (world_)
            world_->removeProxy(&proxy_);
    }
    ~OutOfWorld()
    {
        if (wasIn_ && world_)
            world_->addProxy(&proxy_);
    }
    OutOfWorld(const OutOfWorld&) = delete;
    OutOfWorld& operator=(const OutOfWorld&) = delete;

private:
    Proxy& proxy_;
    World* world_;
    bool wasIn_;
};

} // namespace

void Proxy::Damping::setLinScale(float damping)
{
    if (body_)
        body_->setDamping(damping, body_->getAngularDamping());
}

float Proxy::Damping::getLinScale() const
{
    return body_ ? body_->getLinearDamping() : 0.0f;
}

void Proxy::Damping::setAngScale(float damping)
{
    if (body_)
        body_->setDamping(body_->getLinearDamping(), damping);
}

float Proxy::Damping::getAngScale() const
{
    return body_ ? body_->getAngularDamping() : 0.0f;
}

void Proxy::Damping::setScale(float linear, float angular)
{
    if (body_)
        body_->setDamping(linear, angular);
}

Proxy::Proxy(World* world, qProxyType type)
{
    if (world)
        world_ = SharedPtr<World>::fromBlock(ReferenceBlock::of(world));
    geoms_.setSorted(false);
    set_type(type);
}

Proxy::Proxy(const Proxy& other)
    : EntityProxy(),
      qObserver(),
      collided(other.collided),
      colliding(other.colliding),
      collisionEnded(other.collisionEnded),
      world_(other.world_),
      collidesWithBitmask_(other.collidesWithBitmask_),
      groupBitmask_(other.groupBitmask_)
{
    geoms_.setSorted(false);
    set_type(other.type_);
    staticOnly_ = other.staticOnly_;
    const btRigidBody* source = other.body_;
    if (body_) {
        if (other.collisionResponseEnabled())
            enableCollisionResponse();
        else
            disableCollisionResponse();
        autoDisable_.setBody(body_);
        autoDisable_.setEnabledFlag(true);
        body_->forceActivationState(ACTIVE_TAG);
        body_->setSleepingThresholds(source ? source->getLinearSleepingThreshold() : 0.0f,
                                     source ? source->getAngularSleepingThreshold() : 0.0f);
        body_->setDeactivationTime(source ? source->getDeactivationTime() : 0.0f);
        damping_.setScale(other.damping_.getLinScale(), other.damping_.getAngScale());
        body_->setFriction(source ? source->getFriction() : 0.0f);
        body_->setRestitution(source ? source->getRestitution() : 0.0f);
        body_->setRollingFriction(source ? source->getRollingFriction() : 0.0f);
        if (other.worldGravityEnabled()) {
            enableWorldGravity();
        } else {
            set_gravity(Vector3());
            set_gravity(other.get_gravity());
        }
        set_angularFactor(other.get_angularFactor());
        set_linearFactor(other.get_linearFactor());
    }
    offset_ = other.offset_;
    hasOffset_ = other.hasOffset_;
    for (const SharedPtr<Geom>& geom : other.geoms_)
        geoms_.add(SharedPtr<Geom>(geom->clone(this)));
    // Each clone added its mass again: the copy weighs what the source does.
    setMassProps(other.mass_, other.localInertia_);
}

Proxy::~Proxy()
{
    if (entity_)
        entity_->removeObserver(this, NT_BOTH);
    // The entity is still named while the body goes: each joint is told to let go of it, or it
    // would keep a constraint on the freed body.
    clearBody();
    entity_ = nullptr;
}

World* Proxy::getWorld() const
{
    return world_.get();
}

EntityProxy* Proxy::copy() const
{
    return new Proxy(*this);
}

void Proxy::setEntity(Entity* entity)
{
    if (entity_)
        entity_->removeObserver(this, NT_BOTH);
    // Not kept after leaving its observers: nothing would tell the proxy when it dies.
    entity_ = entity;
    if (entity == nullptr)
        return;
    entity->addObserver(this, NT_BOTH, &Proxy::onEntityChanged, &Proxy::onEntityDestroyed);
    onEntityChanged(entity, LT_ALL);
}

void Proxy::onEntityDestroyed(const void* source)
{
    if (source != entity_)
        return;
    entity_ = nullptr;
    // Inert from here on: the body stays, out of the simulation.
    if (World* world = getWorld())
        world->removeProxy(this);
}

void Proxy::onEntityChanged(const void* source, Observable::UpdateType type)
{
    if (entity_ == nullptr)
        return;
    if (source != entity_)
        reportError(1, "Entity talking to me is different than my entity");
    const bool wasIn = inWorld_;
    OutOfWorld out(*this);
    applyEntityTransform(wasIn, type);
}

void Proxy::bodyPoseOf(const Transform& entity, Vector3& position, Quaternion& rotation) const
{
    rotation = entity.get_quaternion() * offset_.get_quaternion();
    position = entity.get_position() + entity.get_quaternion().rotVector3(offset_.get_position());
}

void Proxy::applyEntityTransform(bool rescale, Observable::UpdateType type)
{
    const Transform& entity = entity_->get_xForm();
    Vector3 position;
    Quaternion rotation;
    bodyPoseOf(entity, position, rotation);
    if (type & LT_TRANSLATION) {
        previousPosition_ = position;
        currentPosition_ = position;
    }
    if (type & LT_ROTATION) {
        previousRotation_ = rotation;
        currentRotation_ = rotation;
    }
    if (body_) {
        btTransform pose = body_->getWorldTransform();
        if (type & LT_TRANSLATION)
            pose.setOrigin(toBt(position));
        if (type & LT_ROTATION)
            pose.setRotation(toBt(rotation.normalized()));
        body_->setWorldTransform(pose);
        body_->setInterpolationWorldTransform(pose);
    }

    const Vector3 scale = entity.get_scale() * offset_.get_scale();
    if (!rescale || !(type & LT_SCALE) || !scaleDiffers(scale, appliedScale_))
        return;
    // A zero scale has no ratio to take: the shape keeps its size until a usable one comes.
    if (hasZero(scale) || hasZero(appliedScale_))
        return;
    const Vector3 ratio = scale / appliedScale_;
    btCollisionShape* shape = body_ ? body_->getCollisionShape() : (geoms_.isEmpty() ? nullptr : geoms_[0]->getShape());
    if (shape) {
        if ((ratio.x != ratio.y || ratio.y != ratio.z) && !Geom::acceptsNonUniformScale(shape))
            Logger::warning("Proxy cannot be scaled non-uniformly.");
        shape->setLocalScaling(shape->getLocalScaling() * toBt(ratio));
        for (const SharedPtr<Geom>& geom : geoms_) {
            Transform t = geom->getTransform();
            t.setPosition(t.get_position() * ratio);
            geom->setTransform(t);
        }
    }
    appliedScale_ = scale;
    appliedScaleSet_ = true;
    reanchorJoints();
}

void Proxy::reanchorJoints()
{
    // A copy: re-anchoring rebuilds constraints, which may list or unlist joints.
    const std::vector<Joint*> joints = joints_;
    for (Joint* joint : joints) {
        if (std::find(joints_.begin(), joints_.end(), joint) != joints_.end())
            joint->reanchor();
    }
}

void Proxy::addJoint(Joint* joint)
{
    if (joint && std::find(joints_.begin(), joints_.end(), joint) == joints_.end())
        joints_.push_back(joint);
}

void Proxy::removeJoint(Joint* joint)
{
    auto found = std::find(joints_.begin(), joints_.end(), joint);
    if (found == joints_.end())
        return;
    *found = joints_.back();
    joints_.pop_back();
}

void Proxy::releaseJoints()
{
    // Each joint unlists itself as it lets go of the entity; one may even be destroyed.
    while (!joints_.empty()) {
        Joint* joint = joints_.back();
        joint->onEntityDestroyed(entity_);
        removeJoint(joint);
    }
}

btCollisionObject* Proxy::getCollisionObject() const
{
    return body_;
}

Vector3 Proxy::getPositionOffset() const
{
    return getWorldRotation().rotVector3(offset_.get_position());
}

Quaternion Proxy::getWorldRotation() const
{
    return currentRotation_ * offset_.get_quaternion().inverse();
}

void Proxy::moveEntity(const Vector3& position, const Quaternion& rotation)
{
    if (entity_ == nullptr)
        return;
    Transform& t = entity_->transform();
    // Every moved body comes here twice a step: the usual offset costs nothing.
    if (!hasOffset_) {
        t.setRotation(rotation);
        t.setPosition(position);
        return;
    }
    // The inverse of bodyPoseOf, so that a body left alone leaves its entity where it was.
    t.setRotation(rotation * offset_.get_quaternion().inverse());
    t.setPosition(position - t.get_quaternion().rotVector3(offset_.get_position()));
}

void Proxy::set_offset(const Transform& offset)
{
    offset_ = offset;
    const Quaternion& q = offset.get_quaternion();
    const Vector3& p = offset.get_position();
    hasOffset_ = q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f || p.x != 0.0f || p.y != 0.0f || p.z != 0.0f;
    if (entity_)
        onEntityChanged(entity_, LT_ROTATION | LT_TRANSLATION);
}

void Proxy::set_type(qProxyType type)
{
    if (type == type_)
        return;
    if (staticOnly_ && type != PT_STATIC)
        reportError(1, "This proxy can only be static, are you using static only geometries?");
    if (World* world = getWorld())
        world->removePairsOf(this);
    {
        OutOfWorld out(*this);
        if (type >= PT_STATIC && type <= PT_KINEMATIC && body_ == nullptr)
            createBody();
        if (body_) {
            if (type == PT_STATIC)
                makeStatic();
            else if (type == PT_DYNAMIC)
                makeDynamic();
            else if (type == PT_KINEMATIC)
                makeKinematic();
        }
        type_ = type;
    }
    applyAutoDisable();
}

void Proxy::applyAutoDisable()
{
    if (body_ == nullptr)
        return;
    body_->forceActivationState(autoDisable_.enabled() ? ACTIVE_TAG : DISABLE_DEACTIVATION);
}

void Proxy::createBody()
{
    auto* motionState = new qMotionState(this);
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motionState, nullptr, btVector3(0.0f, 0.0f, 0.0f));
    body_ = new btRigidBody(info);
    body_->setUserPointer(this);
    autoDisable_.setBody(body_);
    damping_.setBody(body_);
    body_->setSleepingThresholds(0.1f, body_->getAngularSleepingThreshold());
    autoDisable_.setEnabledFlag(true);
}

void Proxy::makeStatic()
{
    if (body_->isStaticObject() && !body_->isKinematicObject())
        return;
    body_->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
    body_->updateInertiaTensor();
    body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    btCollisionShape* shape = body_->getCollisionShape();
    if (shape && shape->getShapeType() == EMPTY_SHAPE_PROXYTYPE) {
        body_->setCollisionShape(nullptr);
        delete shape;
    }
}

void Proxy::makeDynamic()
{
    if (!body_->isStaticOrKinematicObject())
        return;
    const float mass = mass_ == 0.0f ? 1.0f : mass_;
    body_->setMassProps(mass, toBt(localInertia_));
    body_->updateInertiaTensor();
    body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    // A dynamic body needs some shape in the world; the first geom replaces this one.
    if (body_->getCollisionShape() == nullptr)
        body_->setCollisionShape(new btEmptyShape());
}

void Proxy::makeKinematic()
{
    if (body_->isKinematicObject())
        return;
    body_->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
    body_->updateInertiaTensor();
    body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (body_->getCollisionShape() == nullptr)
        body_->setCollisionShape(new btEmptyShape());
}

void Proxy::setMassProps(float mass, const Vector3& localInertia)
{
    mass_ = mass;
    localInertia_ = localInertia;
    if (body_ && type_ == PT_DYNAMIC) {
        body_->setMassProps(mass, toBt(localInertia));
        body_->updateInertiaTensor();
    }
}

void Proxy::set_mass(float mass)
{
    setMassProps(mass, localInertia_);
}

void Proxy::setCollisionShape(btCollisionShape* shape)
{
    if (body_)
        body_->setCollisionShape(shape);
}

// Motion

Vector3 Proxy::getLinVel() const
{
    return body_ ? fromBt(body_->getLinearVelocity()) : linVel_;
}

void Proxy::setLinVel(const Vector3& velocity)
{
    linVel_ = velocity;
    if (body_ == nullptr)
        return;
    if (!isNearZero(velocity))
        enable();
    body_->setLinearVelocity(toBt(velocity));
}

Vector3 Proxy::getAngVel() const
{
    return body_ ? fromBt(body_->getAngularVelocity()) : angVel_;
}

void Proxy::setAngVel(const Vector3& velocity)
{
    angVel_ = velocity;
    if (body_ == nullptr)
        return;
    if (!isNearZero(velocity))
        enable();
    body_->setAngularVelocity(toBt(velocity));
}

void Proxy::set_force(const Vector3& force)
{
    if (body_ == nullptr)
        return;
    if (isNearZero(force_) && entity_ && getWorld())
        getWorld()->addForceEntity(entity_);
    force_ = force;
}

void Proxy::set_torque(const Vector3& torque)
{
    if (body_ == nullptr)
        return;
    if (isNearZero(torque_) && entity_ && getWorld())
        getWorld()->addForceEntity(entity_);
    torque_ = torque;
}

void Proxy::setRelForce(const Vector3& force, const Vector3& relativePosition)
{
    if (body_ == nullptr)
        return;
    if (isNearZero(relForce_) && entity_ && getWorld())
        getWorld()->addForceEntity(entity_);
    relForce_ = force;
    relativePosition_ = relativePosition;
}

bool Proxy::hasStoredForces() const
{
    return !isNearZero(force_) || !isNearZero(torque_) || !isNearZero(relForce_);
}

void Proxy::applyStoredForces()
{
    if (body_ == nullptr)
        return;
    enable();
    body_->clearForces();
    body_->applyForce(toBt(relForce_), toBt(relativePosition_));
    body_->applyCentralForce(toBt(force_));
    body_->applyTorque(toBt(torque_));
}

void Proxy::applyImpulse(const Vector3& impulse, const Vector3& relativePosition)
{
    if (body_ == nullptr)
        return;
    // A resting body sleeps, and a sleeping body ignores the velocity an impulse gives it.
    if (!isNearZero(impulse))
        enable();
    if (isNearZero(relativePosition))
        body_->applyCentralImpulse(toBt(impulse));
    else
        body_->applyImpulse(toBt(impulse), toBt(relativePosition));
}

void Proxy::applyTorqueImpulse(const Vector3& impulse)
{
    if (body_ == nullptr)
        return;
    if (!isNearZero(impulse))
        enable();
    body_->applyTorqueImpulse(toBt(impulse));
}

void Proxy::set_gravity(const Vector3& gravity)
{
    if (body_) {
        // Only the gravity flag: the body may carry other flags of its own.
        body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body_->setGravity(toBt(gravity));
    }
    if (entity_ == nullptr || entity_->get_entityType() != ET_OBJECT)
        return;
    ObjectRagdoll* ragdoll = static_cast<Object*>(entity_)->get_ragdoll();
    if (ragdoll == nullptr)
        return;
    Array<Entity*> bones;
    ragdoll->getBones(bones);
    for (Entity* bone : bones) {
        if (auto* proxy = bone ? dynamic_cast<Proxy*>(bone->get_proxy()) : nullptr; proxy && proxy != this)
            proxy->set_gravity(gravity);
    }
}

Vector3 Proxy::get_gravity() const
{
    return body_ ? fromBt(body_->getGravity()) : Vector3();
}

void Proxy::disableWorldGravity()
{
    set_gravity(Vector3());
}

void Proxy::enableWorldGravity()
{
    if (body_ == nullptr)
        return;
    OutOfWorld out(*this);
    body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
}

bool Proxy::worldGravityEnabled() const
{
    return body_ && (body_->getFlags() & BT_DISABLE_WORLD_GRAVITY) == 0;
}

void Proxy::set_angularFactor(const Vector3& factor)
{
    if (body_)
        body_->setAngularFactor(toBt(factor));
}

void Proxy::set_linearFactor(const Vector3& factor)
{
    if (body_)
        body_->setLinearFactor(toBt(factor));
}

Vector3 Proxy::get_angularFactor() const
{
    return body_ ? fromBt(body_->getAngularFactor()) : Vector3(1.0f, 1.0f, 1.0f);
}

Vector3 Proxy::get_linearFactor() const
{
    return body_ ? fromBt(body_->getLinearFactor()) : Vector3(1.0f, 1.0f, 1.0f);
}

void Proxy::set_bounciness(float restitution)
{
    if (body_)
        body_->setRestitution(restitution);
}

void Proxy::set_friction(float friction)
{
    if (body_)
        body_->setFriction(friction);
}

void Proxy::set_rollingFriction(float friction)
{
    if (body_)
        body_->setRollingFriction(friction);
}

float Proxy::get_bounciness() const
{
    return body_ ? body_->getRestitution() : 0.0f;
}

float Proxy::get_friction() const
{
    return body_ ? body_->getFriction() : 0.0f;
}

float Proxy::get_rollingFriction() const
{
    return body_ ? body_->getRollingFriction() : 0.0f;
}

void Proxy::disable()
{
    if (body_ == nullptr)
        return;
    body_->forceActivationState(WANTS_DEACTIVATION);
    setLinVel(Vector3());
    setAngVel(Vector3());
}

void Proxy::enable()
{
    if (body_ == nullptr)
        return;
    body_->setDeactivationTime(0.0f);
    if (autoDisable_.enabled())
        body_->forceActivationState(ACTIVE_TAG);
}

bool Proxy::enabled() const
{
    if (body_ == nullptr)
        return false;
    const int state = body_->getActivationState();
    return state != ISLAND_SLEEPING && state != WANTS_DEACTIVATION && state != DISABLE_SIMULATION;
}

void Proxy::enableCollisionResponse()
{
    if (body_)
        body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void Proxy::disableCollisionResponse()
{
    if (body_)
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

bool Proxy::collisionResponseEnabled() const
{
    return body_ && (body_->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
}

void Proxy::set_autodisable(const AutoDisable& /*value*/)
{
    reportError(1, "Unsupported: cannot set autodisable of a proxy!");
}

void Proxy::set_damping(const qalder::Damping& /*value*/)
{
    reportError(1, "Unsupported: cannot set damping of a proxy!");
}

// Bullet's side of the pose

void Proxy::onBodyMoved(const btTransform& transform)
{
    const Vector3 position = fromBt(transform.getOrigin());
    const Quaternion rotation = fromBt(transform.getRotation());
    // Bullet reports every awake body, resting ones too: an entity is written back while its
    // pose changes, and once more after, to leave the blend of the last two poses.
    const bool settled = samePose(position, rotation, currentPosition_, currentRotation_) &&
                         samePose(previousPosition_, previousRotation_, currentPosition_, currentRotation_);
    previousPosition_ = currentPosition_;
    currentPosition_ = position;
    previousRotation_ = currentRotation_;
    currentRotation_ = rotation;
    if (settled || entity_ == nullptr)
        return;
    if (World* world = getWorld())
        world->addMovedEntity(entity_);
}

void Proxy::getWorldTransform(btTransform& transform)
{
    World* world = getWorld();
    const bool stepping = world && world->isStepping();
    if (stepping && body_) {
        integrateKinematic(transform);
        return;
    }
    if (!stepping && entity_) {
        Vector3 position;
        Quaternion rotation;
        bodyPoseOf(entity_->get_xForm(), position, rotation);
        previousPosition_ = currentPosition_ = position;
        previousRotation_ = currentRotation_ = rotation;
    }
    transform = btTransform(toBt(currentRotation_.normalized()), toBt(currentPosition_));
}

void Proxy::integrateKinematic(btTransform& transform)
{
    const float step = getWorld()->getStep();
    body_->setLinearVelocity(toBt(linVel_));
    body_->setAngularVelocity(toBt(angVel_));
    body_->applyDamping(step);
    linVel_ = fromBt(body_->getLinearVelocity());
    angVel_ = fromBt(body_->getAngularVelocity());
    const btTransform current(toBt(currentRotation_.normalized()), toBt(currentPosition_));
    btTransformUtil::integrateTransform(current, toBt(linVel_), toBt(angVel_), step * body_->getHitFraction(),
                                        transform);
    onBodyMoved(transform);
}

// World membership

bool Proxy::addToWorld()
{
    if (inWorld_)
        return false;
    if (!appliedScaleSet_ && entity_) {
        appliedScale_ = entity_->get_scale() * offset_.get_scale();
        appliedScaleSet_ = true;
    }
    World* world = getWorld();
    if (body_ && world) {
        // A body without a shape it can collide waits outside Bullet until one comes: Bullet
        // cannot place a body without a shape, and an empty hull crashes its contact tests.
        if (Geom::isCollidable(body_->getCollisionShape()))
            world->getDynamicsWorld()->addRigidBody(body_);
    }
    inWorld_ = true;
    return true;
}

bool Proxy::removeFromWorld()
{
    if (!inWorld_)
        return false;
    World* world = getWorld();
    if (body_ && world && body_->getBroadphaseHandle() != nullptr)
        world->getDynamicsWorld()->removeRigidBody(body_);
    inWorld_ = false;
    return true;
}

void Proxy::reenterWorld()
{
    OutOfWorld out(*this);
}

void Proxy::refreshBounds()
{
    World* world = getWorld();
    btCollisionObject* object = getCollisionObject();
    if (world && object && object->getBroadphaseHandle() != nullptr)
        world->getDynamicsWorld()->updateSingleAabb(object);
}

void Proxy::clearBody()
{
    World* world = getWorld();
    if (world) {
        world->removePairsOf(this);
        world->onProxyGone(this);
    }
    releaseJoints();
    if (body_ && world && body_->getBroadphaseHandle() != nullptr)
        world->getDynamicsWorld()->removeRigidBody(body_);
    // Detached first: a geom a script still holds must not reach back into this proxy.
    for (const SharedPtr<Geom>& geom : geoms_)
        geom->detach();
    geoms_.clear();
    if (body_) {
        delete body_->getMotionState();
        btCollisionShape* shape = body_->getCollisionShape();
        if (shape && shape->getShapeType() == EMPTY_SHAPE_PROXYTYPE)
            delete shape;
        delete body_;
        body_ = nullptr;
    }
    autoDisable_.setBody(nullptr);
    damping_.setBody(nullptr);
}

// Geometry

template <class Make> auto Proxy::addGeomOutsideWorld(Make make)
{
    OutOfWorld out(*this);
    auto* geom = make();
    geoms_.add(SharedPtr<Geom>(geom));
    return geom;
}

void Proxy::requireStatic(const char* text)
{
    staticOnly_ = true;
    if (type_ != PT_STATIC)
        reportError(1, text);
}

void Proxy::addSphere(float radius, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new SphereGeom(radius, density, placement, this); });
}

void Proxy::addBox(float x, float y, float z, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new BoxGeom(x, y, z, density, placement, this); });
}

void Proxy::addCylinder(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new CylinderGeom(radius, length, density, placement, this); });
}

void Proxy::addCapsule(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new CapsuleGeom(radius, length, density, placement, this); });
}

void Proxy::addCone(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new ConeGeom(radius, length, density, placement, this); });
}

void Proxy::addPlane(const Vector3& normal, float distance)
{
    requireStatic("Plane proxies can only be static.");
    addGeomOutsideWorld([&] { return new PlaneGeom(normal, distance, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Model* model, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(model, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Mesh* mesh, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(mesh, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Surface* surface, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(surface, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(placement, this); });
}

void Proxy::addTriangleMesh(const Model* model, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(model, placement, this); });
}

void Proxy::addTriangleMesh(const Mesh* mesh, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(mesh, placement, this); });
}

void Proxy::addTriangleMesh(const Surface* surface, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(surface, placement, this); });
}

void Proxy::addGeom(const Array<SharedPtr<Shape>>& shapes)
{
    for (const SharedPtr<Shape>& shape : shapes) {
        switch (shape ? shape->getType() : 0) {
        case ST_BOX:
            // The model loaders carry a box's dimensions in its transform's scale.
            addBox(1.0f, 1.0f, 1.0f, 1.0f, static_cast<const Box*>(shape.get())->getWorld());
            break;
        case ST_CONVEX: {
            const auto* convex = static_cast<const Convex*>(shape.get());
            SharedPtr<Mesh> mesh(new Mesh());
            mesh->positions = convex->getLocalVertices();
            mesh->indices = convex->getIndices();
            addConvexHull(mesh.get(), convex->getTransform());
            break;
        }
        case ST_SPHERE: {
            const auto* sphere = static_cast<const Sphere*>(shape.get());
            addSphere(1.0f, 1.0f,
                      Transform(Quaternion(), sphere->centre, Vector3(sphere->radius, sphere->radius, sphere->radius)));
            break;
        }
        default: reportError(1, "Unsupported geometry type!");
        }
    }
}

// Collision events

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
    colliding_ = false;
    Entity* otherEntity = other ? other->entity_ : nullptr;
    collisionEnded.fire(Argument(static_cast<qRefBase*>(entity_)), Argument(static_cast<qRefBase*>(otherEntity)));
}

} // namespace qalder
