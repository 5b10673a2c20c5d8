// The proxy's body: its life, its entity's pose, its type and mass, Bullet's side of the pose
// and its place in the world.
#include "physics/Proxy.h"

#include "core/Error.h"
#include "core/Log.h"
#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/ProxyOutOfWorld.h"
#include "physics/World.h"
#include "scene/Entity.h"

#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletDynamicsCommon.h>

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

} // namespace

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
    if (World* world = getWorld())
        world->forgetMoved(this);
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
    // Moved or reshaped from outside: bodies resting on it (or under it) would stay asleep
    // where it left them, and so would the body itself, wherever it went.
    World* world = getWorld();
    if (world && !world->isStepping())
        world->wakeNeighbours(body_);
    {
        OutOfWorld out(*this);
        applyEntityTransform(wasIn, type);
    }
    if (body_ && world && !world->isStepping())
        body_->activate();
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
        world->addMovedProxy(this);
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

} // namespace qalder
