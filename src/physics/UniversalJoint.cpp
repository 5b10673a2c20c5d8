/*
 * Builds Bullet's universal constraint from the joint's anchor and two axes. The two angular
 * limits are kept in the joint and reapplied to each new constraint. Setters store the value first
 * and push it to the live constraint if there is one. Angle getters refresh its transforms before
 * reading.
 */
#include "physics/UniversalJoint.h"

#include "physics/BulletUtils.h"
#include "scene/Entity.h"

#include <BulletDynamics/ConstraintSolver/btUniversalConstraint.h>
#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

MotorSlot UniversalAngularSlots::of(Constraint* constraint, uint32_t i)
{
    // Index 0 is Bullet's rotational motor 2 (Z), and any other index is motor 1 (Y). The slot
    // points at that motor's own fields.
    btRotationalLimitMotor* motor = constraint->getRotationalLimitMotor(i == 0 ? 2 : 1);
    return {&motor->m_enableMotor, &motor->m_targetVelocity, &motor->m_maxMotorForce};
}

UniversalJoint::UniversalJoint(Entity* a, Entity* b, World* world, const Vector3& anchor, const Vector3& axis1,
                               const Vector3& axis2, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), anchor_(anchor), axis1_(axis1), axis2_(axis2)
{
    if (a)
        offsetA_ = a->get_position() - anchor;
    // Only offsetA_ is read by reanchor, which moves the anchor with A.
    if (b)
        offsetB_ = b->get_position() - anchor;
    rebuild();
    adopt();
}

btTypedConstraint* UniversalJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    universal_ = nullptr;
    if (a && b)
        universal_ = new btUniversalConstraint(*a, *b, toBt(anchor_), toBt(axis1_), toBt(axis2_));
    // Set even when null, so the motor's pointer always matches universal_.
    angularMotor.constraint = universal_;
    if (universal_)
        applyLimits();
    return universal_;
}

void UniversalJoint::applyLimits()
{
    // Bullet's first argument is the Y rotation and the second the Z, matching indices 0 and 1.
    // btNormalizeAngle wraps each into [-π, π].
    universal_->setLowerLimit(btNormalizeAngle(lower_[0]), btNormalizeAngle(lower_[1]));
    universal_->setUpperLimit(btNormalizeAngle(upper_[0]), btNormalizeAngle(upper_[1]));
}

void UniversalJoint::reanchor()
{
    Entity* a = getEntityA();
    if (a == nullptr)
        return;
    anchor_ = a->get_position() - offsetA_;
    rebuild();
}

float UniversalJoint::getAngle1() const
{
    if (universal_ == nullptr)
        return 0.0f;
    // Recomputed from the bodies' current poses before reading.
    universal_->calculateTransforms();
    return universal_->getAngle1();
}

float UniversalJoint::getAngle2() const
{
    if (universal_ == nullptr)
        return 0.0f;
    universal_->calculateTransforms();
    return universal_->getAngle2();
}

void UniversalJoint::setLowerAngLimit(float value, uint32_t i)
{
    if (i > 1)
        return;
    lower_[i] = value;
    if (universal_)
        applyLimits();
}

float UniversalJoint::getLowerAngLimit(uint32_t i) const
{
    return i > 1 ? 0.0f : lower_[i];
}

void UniversalJoint::setUpperAngLimit(float value, uint32_t i)
{
    if (i > 1)
        return;
    upper_[i] = value;
    if (universal_)
        applyLimits();
}

float UniversalJoint::getUpperAngLimit(uint32_t i) const
{
    return i > 1 ? 0.0f : upper_[i];
}

void UniversalJoint::setAxis1(const Vector3& axis)
{
    axis1_ = axis;
    // Bullet takes both axes at once, so the unchanged one goes along.
    if (universal_)
        universal_->setAxis(toBt(axis1_), toBt(axis2_));
}

void UniversalJoint::setAxis2(const Vector3& axis)
{
    axis2_ = axis;
    if (universal_)
        universal_->setAxis(toBt(axis1_), toBt(axis2_));
}

} // namespace qalder
