/*
 * Exposes Bullet's generic six-degree-of-freedom constraint to scripts: angle and distance
 * queries, per-axis limits through SixDofLimits, limit softness, damping and bounciness, and the
 * axes. Settings here go straight to the current constraint and the joint keeps no copy, so the
 * getters here give zero without one. The two motor records reach Bullet's motor fields through
 * per-axis slots that GenericAngularSlots and GenericLinearSlots hand out.
 */
#include "physics/GenericJoint.h"

#include "physics/BulletUtils.h"
#include "physics/SixDofLimits.h"

#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

MotorSlot GenericAngularSlots::of(Constraint* constraint, uint32_t i)
{
    // An index past the last axis gets an empty slot rather than a motor.
    if (i >= jointDofCount)
        return {};
    btRotationalLimitMotor* motor = constraint->getRotationalLimitMotor(static_cast<int>(i));
    // Each rotational axis has its own motor, so the slot points at that motor's fields.
    return {&motor->m_enableMotor, &motor->m_targetVelocity, &motor->m_maxMotorForce};
}

MotorSlot GenericLinearSlots::of(Constraint* constraint, uint32_t i)
{
    if (i >= jointDofCount)
        return {};
    btTranslationalLimitMotor* motor = constraint->getTranslationalLimitMotor();
    int axis = static_cast<int>(i);
    // The translational motor is a single one with per-axis arrays, so the slot points at entry i
    // of each array.
    return {&motor->m_enableMotor[axis], &motor->m_targetVelocity[axis], &motor->m_maxMotorForce[axis]};
}

GenericJoint::GenericJoint(Entity* a, Entity* b, World* world, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions)
{
    defaultFrames(a, b, frameA_, frameB_);
    rebuild();
    adopt();
}

btTypedConstraint* GenericJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // Needs both bodies; the final true makes Bullet measure linear offsets in frame A.
    generic_ = a && b ? new btGeneric6DofConstraint(*a, *b, frameA_, frameB_, true) : nullptr;
    // Both motor records are repointed at every new constraint, to null when a body is missing.
    angularMotor.constraint = generic_;
    linearMotor.constraint = generic_;
    return generic_;
}

float GenericJoint::getAngle(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return 0.0f;
    // Brought up to date first, so the angle reflects the bodies' present poses rather than the
    // solver's last step.
    generic_->calculateTransforms();
    return generic_->getAngle(static_cast<int>(i));
}

float GenericJoint::getDistance(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return 0.0f;
    // Same refresh as getAngle; i picks the component of the relative pivot position.
    generic_->calculateTransforms();
    return generic_->getRelativePivotPosition(static_cast<int>(i));
}

void GenericJoint::setLowerAngLimit(float value, uint32_t i)
{
    SixDofLimits::setLowerAng(generic_, value, i);
}

float GenericJoint::getLowerAngLimit(uint32_t i) const
{
    return SixDofLimits::getLowerAng(generic_, i);
}

void GenericJoint::setUpperAngLimit(float value, uint32_t i)
{
    SixDofLimits::setUpperAng(generic_, value, i);
}

float GenericJoint::getUpperAngLimit(uint32_t i) const
{
    return SixDofLimits::getUpperAng(generic_, i);
}

void GenericJoint::setLowerLinLimit(float value, uint32_t i)
{
    SixDofLimits::setLowerLin(generic_, value, i);
}

float GenericJoint::getLowerLinLimit(uint32_t i) const
{
    return SixDofLimits::getLowerLin(generic_, i);
}

void GenericJoint::setUpperLinLimit(float value, uint32_t i)
{
    SixDofLimits::setUpperLin(generic_, value, i);
}

float GenericJoint::getUpperLinLimit(uint32_t i) const
{
    return SixDofLimits::getUpperLin(generic_, i);
}

void GenericJoint::setSoftnessLin(float value)
{
    // Linear softness, damping and bounciness belong to the one translational motor and so cover
    // all three axes at once.
    if (generic_)
        generic_->getTranslationalLimitMotor()->m_limitSoftness = value;
}

float GenericJoint::getSoftnessLin() const
{
    return generic_ ? generic_->getTranslationalLimitMotor()->m_limitSoftness : 0.0f;
}

void GenericJoint::setDampingLin(float value)
{
    if (generic_)
        generic_->getTranslationalLimitMotor()->m_damping = value;
}

float GenericJoint::getDampingLin() const
{
    return generic_ ? generic_->getTranslationalLimitMotor()->m_damping : 0.0f;
}

void GenericJoint::setBouncinessLin(float value)
{
    if (generic_)
        generic_->getTranslationalLimitMotor()->m_restitution = value;
}

float GenericJoint::getBouncinessLin() const
{
    return generic_ ? generic_->getTranslationalLimitMotor()->m_restitution : 0.0f;
}

void GenericJoint::setSoftnessAng(float value, uint32_t i)
{
    // Angular settings are per axis; an index past the last one is ignored.
    if (generic_ && i < jointDofCount)
        generic_->getRotationalLimitMotor(static_cast<int>(i))->m_limitSoftness = value;
}

float GenericJoint::getSoftnessAng(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return 0.0f;
    return generic_->getRotationalLimitMotor(static_cast<int>(i))->m_limitSoftness;
}

void GenericJoint::setDampingAng(float value, uint32_t i)
{
    if (generic_ && i < jointDofCount)
        generic_->getRotationalLimitMotor(static_cast<int>(i))->m_damping = value;
}

float GenericJoint::getDampingAng(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return 0.0f;
    return generic_->getRotationalLimitMotor(static_cast<int>(i))->m_damping;
}

void GenericJoint::setBouncinessAng(float value, uint32_t i)
{
    if (generic_ && i < jointDofCount)
        generic_->getRotationalLimitMotor(static_cast<int>(i))->m_bounce = value;
}

float GenericJoint::getBouncinessAng(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return 0.0f;
    return generic_->getRotationalLimitMotor(static_cast<int>(i))->m_bounce;
}

Vector3 GenericJoint::getAxis(uint32_t i) const
{
    if (generic_ == nullptr || i >= jointDofCount)
        return Vector3();
    generic_->calculateTransforms();
    return fromBt(generic_->getAxis(static_cast<int>(i)));
}

void GenericJoint::setAxis(const Vector3& axis, uint32_t i)
{
    // Only axes 0 and 1 can be set, since Bullet's setAxis takes those two and derives the third.
    if (generic_ == nullptr || i > 1)
        return;
    // The other axis is read back so it stays as it is; for i = 1 the call becomes setAxis(current
    // axis 0, axis).
    const Vector3 other = getAxis(1 - i);
    if (i == 0)
        generic_->setAxis(toBt(axis), toBt(other));
    else
        generic_->setAxis(toBt(other), toBt(axis));
}

void GenericJoint::setAxis(const Vector3& axis1, const Vector3& axis2)
{
    if (generic_)
        generic_->setAxis(toBt(axis1), toBt(axis2));
}

} // namespace qalder
