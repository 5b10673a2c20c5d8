/*
 * Refuses, on a character proxy, the rigid-body operations of Proxy: each override reports an
 * error with one of a few messages and, where a value must come back, returns zero, false or the
 * base's auto-disable record. Only the constructor and the two gravity switches change state: the
 * proxy starts kinematic and records whether world gravity is on.
 */
#include "physics/CharacterProxy.h"

#include "core/Error.h"
#include "physics/World.h"

namespace qalder {

namespace {

// One shared message per group of refused operations: damping, forces and impulses, auto-disable.
constexpr const char* noDamping = "Unsupported: Character proxy does not support damping functionality.";
constexpr const char* noForces = "Unsupported: Character proxy does not support torques/forces or impulses.";
constexpr const char* noAutoDisable = "Unsupported: Character proxy does not support auto disable functionality.";

} // namespace

void CharacterProxy::Damping::setLinScale(float /*damping*/)
{
    reportError(1, noDamping);
}

float CharacterProxy::Damping::getLinScale() const
{
    // The zero after the report is what a caller gets if reportError returns.
    reportError(1, noDamping);
    return 0.0f;
}

void CharacterProxy::Damping::setAngScale(float /*damping*/)
{
    reportError(1, noDamping);
}

float CharacterProxy::Damping::getAngScale() const
{
    reportError(1, noDamping);
    return 0.0f;
}

void CharacterProxy::Damping::setScale(float /*linear*/, float /*angular*/)
{
    reportError(1, noDamping);
}

// type_ is written here because this class's own set_type override only reports an error.
CharacterProxy::CharacterProxy(World* world) : Proxy(world, static_cast<qProxyType>(-1))
{
    // Set directly: set_type would make a rigid body.
    type_ = PT_KINEMATIC;
}

void CharacterProxy::set_type(qProxyType /*type*/)
{
    reportError(1, "Unsupported: Character proxy cannot change type.");
}

void CharacterProxy::enableCollisionResponse()
{
    reportError(1, "Unsupported: Character proxy can not change collision response state.");
}

void CharacterProxy::disableCollisionResponse()
{
    reportError(1, "Unsupported: Character proxy can not change collision response state.");
}

bool CharacterProxy::collisionResponseEnabled() const
{
    // Reports under the same message as the two switches and answers false.
    reportError(1, "Unsupported: Character proxy can not change collision response state.");
    return false;
}

void CharacterProxy::disable()
{
    reportError(1, noAutoDisable);
}

void CharacterProxy::enable()
{
    reportError(1, noAutoDisable);
}

bool CharacterProxy::enabled() const
{
    reportError(1, noAutoDisable);
    return false;
}

AutoDisable& CharacterProxy::get_autodisable()
{
    reportError(1, noAutoDisable);
    // Still hands back the base's record, so the returned reference has something to bind to after
    // the report.
    return autoDisable_;
}

void CharacterProxy::set_autodisable(const AutoDisable& /*value*/)
{
    reportError(1, "Unsupported: cannot set autodisable of a proxy!");
}

// Whole damping records are refused too; get_damping hands out characterDamping_, whose own
// setters refuse as well.
void CharacterProxy::set_damping(const qalder::Damping& /*value*/)
{
    reportError(1, "Unsupported: cannot set damping of a proxy!");
}

void CharacterProxy::set_damping(float /*linear*/, float /*angular*/)
{
    reportError(1, "Unsupported: cannot set damping of a proxy!");
}

void CharacterProxy::set_bounciness(float /*restitution*/)
{
    reportError(1, "Unsupported: Character proxy does not support bounciness.");
}

void CharacterProxy::set_friction(float /*friction*/)
{
    reportError(1, "Unsupported: Character proxy does not support friction.");
}

void CharacterProxy::set_rollingFriction(float /*friction*/)
{
    reportError(1, "Unsupported: Character proxy does not support rolling friction.");
}

void CharacterProxy::set_angularFactor(const Vector3& /*factor*/)
{
    reportError(1, "Unsupported: Character proxy does not support angular factor.");
}

void CharacterProxy::set_linearFactor(const Vector3& /*factor*/)
{
    reportError(1, "Unsupported: Character proxy does not support linear factor.");
}

void CharacterProxy::setRelForce(const Vector3& /*force*/, const Vector3& /*relativePosition*/)
{
    reportError(1, noForces);
}

void CharacterProxy::set_force(const Vector3& /*force*/)
{
    reportError(1, noForces);
}

void CharacterProxy::set_torque(const Vector3& /*torque*/)
{
    reportError(1, noForces);
}

void CharacterProxy::applyImpulse(const Vector3& /*impulse*/, const Vector3& /*relativePosition*/)
{
    reportError(1, noForces);
}

void CharacterProxy::applyTorqueImpulse(const Vector3& /*impulse*/)
{
    reportError(1, noForces);
}

void CharacterProxy::set_mass(float /*mass*/)
{
    reportError(1, "Unsupported: Character proxy can not set mass.");
}

void CharacterProxy::enableWorldGravity()
{
    // The flag is set before the gravity, so worldGravityEnabled is true even without a world,
    // where the gravity set is zero.
    worldGravity_ = true;
    World* world = getWorld();
    set_gravity(world ? world->get_gravity() : Vector3());
}

void CharacterProxy::disableWorldGravity()
{
    worldGravity_ = false;
    // Disabling sets the gravity to zero rather than leaving the last value in place.
    set_gravity(Vector3());
}

} // namespace qalder
