/*
 * Builds a wheel joint on Bullet's hinge-2 constraint, which needs both bodies. The joint keeps
 * its anchor, axes, angular limits and suspension settings so that createConstraint can hand them
 * to each new constraint through applySettings. Setters store the value first and push it only
 * when a hinge exists. Linear limits and the equilibrium point live only in the constraint.
 */
#include "physics/SpringHingeJoint.h"

#include "physics/BulletUtils.h"
#include "scene/Entity.h"

#include <BulletDynamics/ConstraintSolver/btHinge2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

MotorSlot SpringHingeAngularSlots::of(Constraint* constraint, uint32_t i)
{
    // Index 0 steers (Z), any other the locked Y rotation.
    btRotationalLimitMotor2* motor = constraint->getRotationalLimitMotor(i == 0 ? 2 : 1);
    // The slot points into the motor's own fields, so writes through it change the live constraint
    // directly.
    return {&motor->m_enableMotor, &motor->m_targetVelocity, &motor->m_maxMotorForce};
}

SpringHingeJoint::SpringHingeJoint(Entity* a, Entity* b, World* world, const Vector3& anchor, const Vector3& axis1,
                                   const Vector3& axis2, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), anchor_(anchor), axis1_(axis1), axis2_(axis2)
{
    // This is the offset from the anchor to A at creation. For example, A at (5,0,0) and an anchor
    // at (4,0,0) give (1,0,0); reanchor later subtracts it from A's position.
    if (a)
        offsetA_ = a->get_position() - anchor;
    rebuild();
    adopt();
}

btTypedConstraint* SpringHingeJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // Cleared first, so a build with a body missing leaves no stale pointer.
    hinge_ = nullptr;
    if (a && b) {
        // Bullet normalises the vectors it is handed in place.
        btVector3 anchor = toBt(anchor_);
        btVector3 axis1 = toBt(axis1_);
        btVector3 axis2 = toBt(axis2_);
        hinge_ = new btHinge2Constraint(*a, *b, anchor, axis1, axis2);
    }
    // Called even with no hinge, so the motor's pointer is cleared too.
    applySettings();
    return hinge_;
}

void SpringHingeJoint::applySettings()
{
    angularMotor.constraint = hinge_;
    if (hinge_ == nullptr)
        return;
    applyLimits();
    // Index 2 is the linear Z degree of freedom, which is the suspension travel.
    hinge_->setStiffness(2, stiffness_, true);
    hinge_->setDamping(2, damping_, true);
    if (suspension_)
        hinge_->enableSpring(2, true);
}

void SpringHingeJoint::applyLimits()
{
    // Through the angular limits themselves: the spring-2 constraint's own shortcuts set
    // only the Z rotation.
    hinge_->setAngularLowerLimit(btVector3(btNormalizeAngle(lower_[0]), 0.0f, btNormalizeAngle(lower_[1])));
    hinge_->setAngularUpperLimit(btVector3(btNormalizeAngle(upper_[0]), 0.0f, btNormalizeAngle(upper_[1])));
}

void SpringHingeJoint::reanchor()
{
    Entity* a = getEntityA();
    if (a == nullptr)
        return;
    // For example, A now at (7,0,0) with offset (1,0,0) moves the anchor to (6,0,0) before
    // rebuild.
    anchor_ = a->get_position() - offsetA_;
    rebuild();
}

float SpringHingeJoint::getAngle1() const
{
    if (hinge_ == nullptr)
        return 0.0f;
    // Recomputed from the bodies' current poses, so the angle is not the one from the last solver
    // pass.
    hinge_->calculateTransforms();
    return hinge_->getAngle(2);
}

float SpringHingeJoint::getAngle2() const
{
    if (hinge_ == nullptr)
        return 0.0f;
    hinge_->calculateTransforms();
    return hinge_->getAngle(0);
}

void SpringHingeJoint::setLowerAngLimit(float value, uint32_t i)
{
    // Only indices 0 and 1 exist. The value is stored even with no hinge, so the next constraint
    // gets it.
    if (i > 1)
        return;
    lower_[i] = value;
    if (hinge_)
        applyLimits();
}

float SpringHingeJoint::getLowerAngLimit(uint32_t i) const
{
    return i > 1 ? 0.0f : lower_[i];
}

void SpringHingeJoint::setUpperAngLimit(float value, uint32_t i)
{
    if (i > 1)
        return;
    upper_[i] = value;
    if (hinge_)
        applyLimits();
}

float SpringHingeJoint::getUpperAngLimit(uint32_t i) const
{
    return i > 1 ? 0.0f : upper_[i];
}

void SpringHingeJoint::setLowerLinLimit(float value)
{
    if (hinge_ == nullptr)
        return;
    // Read, change Z, write back: X and Y travel keep their values. Nothing is stored in the
    // joint, so with no hinge the value is dropped, and a new constraint starts from Bullet's own
    // limits.
    btVector3 lower;
    hinge_->getLinearLowerLimit(lower);
    lower.setZ(value);
    hinge_->setLinearLowerLimit(lower);
}

float SpringHingeJoint::getLowerLinLimit() const
{
    if (hinge_ == nullptr)
        return 0.0f;
    btVector3 lower;
    hinge_->getLinearLowerLimit(lower);
    return lower.z();
}

void SpringHingeJoint::setUpperLinLimit(float value)
{
    if (hinge_ == nullptr)
        return;
    btVector3 upper;
    hinge_->getLinearUpperLimit(upper);
    upper.setZ(value);
    hinge_->setLinearUpperLimit(upper);
}

float SpringHingeJoint::getUpperLinLimit() const
{
    if (hinge_ == nullptr)
        return 0.0f;
    btVector3 upper;
    hinge_->getLinearUpperLimit(upper);
    return upper.z();
}

void SpringHingeJoint::enableSuspension()
{
    suspension_ = true;
    if (hinge_)
        hinge_->enableSpring(2, true);
}

void SpringHingeJoint::disableSuspension()
{
    suspension_ = false;
    if (hinge_)
        hinge_->enableSpring(2, false);
}

void SpringHingeJoint::setSuspensionStiffness(float value)
{
    stiffness_ = value;
    if (hinge_)
        hinge_->setStiffness(2, value, true);
}

void SpringHingeJoint::setSuspensionDamping(float value)
{
    damping_ = value;
    if (hinge_)
        hinge_->setDamping(2, value, true);
}

void SpringHingeJoint::setSuspensionEquilibriumPoint()
{
    // Bullet's no-argument form takes the current position of every degree of freedom as its rest
    // point, not only the suspension's.
    if (hinge_)
        hinge_->setEquilibriumPoint();
}

void SpringHingeJoint::setAxis1(const Vector3& axis)
{
    axis1_ = axis;
    // Bullet takes both axes together, so the unchanged one is passed along.
    if (hinge_)
        hinge_->setAxis(toBt(axis1_), toBt(axis2_));
}

void SpringHingeJoint::setAxis2(const Vector3& axis)
{
    axis2_ = axis;
    if (hinge_)
        hinge_->setAxis(toBt(axis1_), toBt(axis2_));
}

} // namespace qalder
