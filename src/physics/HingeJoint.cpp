/*
 * Wraps Bullet's hinge constraint. The joint keeps the world pivots, their equivalents in each
 * entity's frame, the axes and the softness, bias and relaxation factors, and createConstraint
 * builds a two-body or one-body hinge from them. Pivot and axis setters store the value and, when
 * a constraint exists, edit its frames in place and rebuild its Jacobian. Factor setters re-apply
 * the limit. Angle limits and the motor are read and written only on the live constraint. The
 * motor record points at whatever createConstraint last built, and each of its calls does nothing,
 * or returns zero or false, when that pointer is null.
 */
#include "physics/HingeJoint.h"

#include "physics/BulletUtils.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

// Without a constraint, the motor calls do nothing and the getters below return 0 or false.
void HingeAngularMotor::enable()
{
    if (constraint)
        constraint->enableMotor(true);
}

void HingeAngularMotor::disable()
{
    if (constraint)
        constraint->enableMotor(false);
}

bool HingeAngularMotor::enabled() const
{
    return constraint && constraint->getEnableAngularMotor();
}

void HingeAngularMotor::setTargetSpeed(float speed)
{
    if (constraint)
        constraint->setMotorTargetVelocity(speed);
}

float HingeAngularMotor::getTargetSpeed() const
{
    return constraint ? constraint->getMotorTargetVelocity() : 0.0f;
}

void HingeAngularMotor::setMaxForce(float force)
{
    if (constraint)
        constraint->setMaxMotorImpulse(force);
}

float HingeAngularMotor::getMaxForce() const
{
    return constraint ? constraint->getMaxMotorImpulse() : 0.0f;
}

HingeJoint::HingeJoint(Entity* a, Entity* b, World* world, const Vector3& pivot1, const Vector3& pivot2,
                       const Vector3& axis1, const Vector3& axis2, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), pivot1_(pivot1), pivot2_(pivot2), axis1_(axis1), axis2_(axis2)
{
    // The offset lets reanchor follow the entity. Example: entity at (5,0,0) and pivot (4,0,0)
    // give an offset of (1,0,0); after the entity moves to (7,0,0), the pivot becomes (6,0,0).
    if (a) {
        offsetA_ = a->get_position() - pivot1;
        localPivotA_ = entityLocalPoint(a, pivot1);
    }
    if (b) {
        offsetB_ = b->get_position() - pivot2;
        localPivotB_ = entityLocalPoint(b, pivot2);
    }
    rebuild();
    adopt();
}

btTypedConstraint* HingeJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // The pointer is reset first, so with neither body the joint and its motor are left without a
    // constraint.
    hinge_ = nullptr;
    btVector3 axisA = toBt(axis1_);
    btVector3 axisB = toBt(axis2_);
    // Two bodies give a two-body hinge; a single body is hinged against the world using its own
    // pivot and axis.
    if (a && b)
        hinge_ = new btHingeConstraint(*a, *b, toBt(localPivotA_), toBt(localPivotB_), axisA, axisB, true);
    else if (a)
        hinge_ = new btHingeConstraint(*a, toBt(localPivotA_), axisA, true);
    else if (b)
        hinge_ = new btHingeConstraint(*b, toBt(localPivotB_), axisB, true);
    // The motor is re-pointed on every build, so it never refers to a replaced constraint.
    angularMotor.constraint = hinge_;
    if (hinge_)
        applyLimit(hinge_->getLowerLimit(), hinge_->getUpperLimit());
    return hinge_;
}

void HingeJoint::applyLimit(float low, float high)
{
    if (hinge_)
        hinge_->setLimit(btNormalizeAngle(low), btNormalizeAngle(high), softness_, biasFactor_, relaxationFactor_);
}

void HingeJoint::reanchor()
{
    if (Entity* a = getEntityA())
        setPivot1(a->get_position() - offsetA_);
    if (Entity* b = getEntityB())
        setPivot2(b->get_position() - offsetB_);
}

void HingeJoint::setPivot(const Vector3& pivot)
{
    setPivot1(pivot);
    setPivot2(pivot);
}

void HingeJoint::setPivot1(const Vector3& pivot)
{
    pivot1_ = pivot;
    // The local pivot is kept even without a constraint, so the next createConstraint uses it.
    localPivotA_ = entityLocalPoint(getEntityA(), pivot);
    if (hinge_ == nullptr)
        return;
    hinge_->getFrameOffsetA().setOrigin(toBt(localPivotA_));
    // The frame is edited in place, and the Jacobian is rebuilt so the solver uses the new frame.
    hinge_->buildJacobian();
}

void HingeJoint::setPivot2(const Vector3& pivot)
{
    pivot2_ = pivot;
    localPivotB_ = entityLocalPoint(getEntityB(), pivot);
    if (hinge_ == nullptr)
        return;
    hinge_->getFrameOffsetB().setOrigin(toBt(localPivotB_));
    hinge_->buildJacobian();
}

namespace {

/// The basis (p, q, axis) with p and q from Bullet's plane space of the axis.
void setFrameAxis(btTransform& frame, const Vector3& axis)
{
    const btVector3 z = toBt(axis);
    btVector3 p;
    btVector3 q;
    btPlaneSpace1(z, p, q);
    // setValue takes rows, so p, q and the axis become the basis columns, with the axis as the
    // frame's Z.
    frame.getBasis().setValue(p.x(), q.x(), z.x(), p.y(), q.y(), z.y(), p.z(), q.z(), z.z());
}

} // namespace

void HingeJoint::setAxis(const Vector3& axis)
{
    axis1_ = axis;
    axis2_ = axis;
    if (hinge_ == nullptr)
        return;
    btVector3 a = toBt(axis);
    hinge_->setAxis(a);
}

void HingeJoint::setAxis1(const Vector3& axis)
{
    axis1_ = axis;
    if (hinge_ == nullptr)
        return;
    setFrameAxis(hinge_->getFrameOffsetA(), axis);
    hinge_->buildJacobian();
}

void HingeJoint::setAxis2(const Vector3& axis)
{
    axis2_ = axis;
    if (hinge_ == nullptr)
        return;
    setFrameAxis(hinge_->getFrameOffsetB(), axis);
    hinge_->buildJacobian();
}

void HingeJoint::setSoftness(float value)
{
    // Each factor setter stores the value and re-applies the constraint's current angles, so only
    // that one factor changes.
    softness_ = value;
    if (hinge_)
        applyLimit(hinge_->getLowerLimit(), hinge_->getUpperLimit());
}

void HingeJoint::setBiasFactor(float value)
{
    biasFactor_ = value;
    if (hinge_)
        applyLimit(hinge_->getLowerLimit(), hinge_->getUpperLimit());
}

void HingeJoint::setRelaxationFactor(float value)
{
    relaxationFactor_ = value;
    if (hinge_)
        applyLimit(hinge_->getLowerLimit(), hinge_->getUpperLimit());
}

void HingeJoint::setLowerAngLimit(float angle)
{
    // Without a constraint the angle is not stored anywhere.
    if (hinge_)
        applyLimit(angle, hinge_->getUpperLimit());
}

float HingeJoint::getLowerAngLimit() const
{
    return hinge_ ? hinge_->getLowerLimit() : 0.0f;
}

void HingeJoint::setUpperAngLimit(float angle)
{
    if (hinge_)
        applyLimit(hinge_->getLowerLimit(), angle);
}

float HingeJoint::getUpperAngLimit() const
{
    return hinge_ ? hinge_->getUpperLimit() : 0.0f;
}

void HingeJoint::setAngularOnly(bool angularOnly)
{
    if (hinge_)
        hinge_->setAngularOnly(angularOnly);
}

bool HingeJoint::getAngularOnly() const
{
    return hinge_ && hinge_->getAngularOnly();
}

float HingeJoint::getAngle() const
{
    if (hinge_ == nullptr)
        return 0.0f;
    // The angle comes from the bodies' current centre-of-mass transforms, not from a cached value.
    return hinge_->getHingeAngle(hinge_->getRigidBodyA().getCenterOfMassTransform(),
                                 hinge_->getRigidBodyB().getCenterOfMassTransform());
}

} // namespace qalder
