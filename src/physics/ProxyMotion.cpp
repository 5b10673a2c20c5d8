// The proxy's motion: damping, velocities, stored forces and impulses, gravity, axis factors,
// surface response and activation.
#include "physics/Proxy.h"

#include "core/Error.h"
#include "physics/BulletUtils.h"
#include "physics/ProxyOutOfWorld.h"
#include "physics/World.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

void Proxy::Damping::setLinScale(float damping)
{
    // Bullet sets both dampings in one call, so each single setter reads the other value back from
    // the body to keep it. Every Damping member does nothing without a body, and the getters then
    // read 0.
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

Vector3 Proxy::getLinVel() const
{
    // Without a body this returns the value last passed to setLinVel, kept in linVel_.
    return body_ ? fromBt(body_->getLinearVelocity()) : linVel_;
}

void Proxy::setLinVel(const Vector3& velocity)
{
    // The velocity is stored before the body check, so a value set while there is no body is still
    // what getLinVel reports.
    linVel_ = velocity;
    if (body_ == nullptr)
        return;
    // Only a non-zero velocity wakes the body. Setting zero, as disable does, leaves the
    // activation state alone.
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
    // The world is told to list this entity only when the stored force goes from zero to a new
    // value. Later changes just overwrite force_. Without a body nothing is stored at all.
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
    // The point is stored with the force and applied as its offset in applyStoredForces.
    relForce_ = force;
    relativePosition_ = relativePosition;
}

bool Proxy::hasStoredForces() const
{
    // relativePosition_ on its own does not count; only a non-zero force, torque or relative force
    // does.
    return !isNearZero(force_) || !isNearZero(torque_) || !isNearZero(relForce_);
}

void Proxy::applyStoredForces()
{
    if (body_ == nullptr)
        return;
    // Each application wakes the body and clears its accumulated forces first. The stored values
    // therefore replace what the body held rather than adding to it.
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
    // A zero offset uses the central impulse, which changes only linear velocity.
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
    // Setting any gravity turns world gravity off for this body, so the given vector is its whole
    // gravity; disableWorldGravity passes zero. For an object with a ragdoll, every other bone
    // proxy gets the same gravity, and the proxy != this test keeps the proxy from setting itself
    // twice.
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
    // Reads zero without a body.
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
    // The flag is cleared with the proxy out of its world, and the guard re-adds it at scope end
    // if it was in.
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
    // Without a body every axis reports a factor of 1.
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
    // The surface getters read 0 without a body.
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
    // The body is marked as wanting deactivation and both velocities are zeroed. Because setLinVel
    // and setAngVel only wake the body for non-zero values, zeroing them does not undo the mark.
    // linVel_ and angVel_ are reset too.
    body_->forceActivationState(WANTS_DEACTIVATION);
    setLinVel(Vector3());
    setAngVel(Vector3());
}

void Proxy::enable()
{
    if (body_ == nullptr)
        return;
    // The deactivation timer is always reset. ACTIVE_TAG is forced only while auto-disable is on,
    // because AutoDisable::disable holds the body in DISABLE_DEACTIVATION and forcing ACTIVE_TAG
    // would replace that state.
    body_->setDeactivationTime(0.0f);
    if (autoDisable_.enabled())
        body_->forceActivationState(ACTIVE_TAG);
}

bool Proxy::enabled() const
{
    if (body_ == nullptr)
        return false;
    const int state = body_->getActivationState();
    // Any state other than the three listed counts as enabled, including ACTIVE_TAG and
    // DISABLE_DEACTIVATION.
    return state != ISLAND_SLEEPING && state != WANTS_DEACTIVATION && state != DISABLE_SIMULATION;
}

void Proxy::enableCollisionResponse()
{
    // Only CF_NO_CONTACT_RESPONSE is toggled, and the body's other collision flags are kept.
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
    // Assigning a whole AutoDisable or Damping value always reports error 1, and the value is
    // ignored.
    reportError(1, "Unsupported: cannot set autodisable of a proxy!");
}

void Proxy::set_damping(const qalder::Damping& /*value*/)
{
    reportError(1, "Unsupported: cannot set damping of a proxy!");
}

} // namespace qalder
