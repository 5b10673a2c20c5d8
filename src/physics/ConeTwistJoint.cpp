/*
 * Wraps Bullet's cone-twist constraint: the joint stores every limit, damping, motor switch and
 * force, builds local frames for the pivot at construction, and applySettings puts the stored
 * values on each constraint createConstraint makes. Setters write the field and, when a constraint
 * exists, the constraint too; the span getters and twist queries read the constraint and give zero
 * without one. reanchor recomputes the frames from entity A's moved position and rebuilds.
 */
#include "physics/ConeTwistJoint.h"

#include "math/Quaternion.h"
#include "physics/BulletUtils.h"
#include "physics/World.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

void ConeTwistAngularMotor::enable()
{
    enabled_ = true;
    // With no constraint yet the switch is only stored; applySettings turns the motor on for the
    // next constraint.
    if (constraint)
        constraint->enableMotor(true);
}

void ConeTwistAngularMotor::disable()
{
    enabled_ = false;
    if (constraint)
        constraint->enableMotor(false);
}

void ConeTwistAngularMotor::setMaxForce(float force)
{
    maxForce_ = force;
    if (constraint)
        constraint->setMaxMotorImpulse(force);
}

void ConeTwistAngularMotor::setTargetRotation(const Quaternion& q, float dt)
{
    if (constraint == nullptr)
        return;
    // E.g. dt 1/30 with a 1/60 step gives s = 2, so every component of q is doubled; without a
    // world a 1/60 step is assumed.
    const float step = world ? world->getStep() : 1.0f / 60.0f;
    const float s = dt / step;
    constraint->setMotorTarget(btQuaternion(q.x * s, q.y * s, q.z * s, q.w * s));
}

ConeTwistJoint::ConeTwistJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, const Vector3& axisA,
                               const Vector3& axisB, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions)
{
    // The motor needs the world for its step length before any constraint exists.
    angularMotor.world = world;
    if (a)
        offsetA_ = a->get_position() - pivot;
    if (b)
        offsetB_ = b->get_position() - pivot;
    computeFrames(pivot, axisA, axisB);
    rebuild();
    adopt();
}

namespace {

/// The entity's frame for a world pivot: the axis gives no turn (its rotation has the angle
/// 0), so the frame keeps the world's orientation at creation.
btTransform localFrame(const Entity* entity, const Vector3& pivot, const Vector3& axis)
{
    Vector3 unit = axis;
    unit.normalize();
    const Quaternion r(unit, 0.0f);
    const btTransform world(toBt(r), toBt(pivot));
    const btTransform own(toBt(entity->get_quaternion()), toBt(entity->get_position()));
    // The entity's inverted transform times the pivot's world transform gives the pivot in the
    // entity's frame: an unrotated entity at (2,0,0) with pivot (3,0,0) gets a frame origin of
    // (1,0,0).
    return own.inverse() * world;
}

} // namespace

void ConeTwistJoint::computeFrames(const Vector3& pivot, const Vector3& axisA, const Vector3& axisB)
{
    axisA_ = axisA;
    axisB_ = axisB;
    if (const Entity* a = getEntityA())
        frameA_ = localFrame(a, pivot, axisA);
    if (const Entity* b = getEntityB())
        frameB_ = localFrame(b, pivot, axisB);
}

btTypedConstraint* ConeTwistJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    cone_ = nullptr;
    // Only the bodies present are constrained; with neither, cone_ stays null and applySettings
    // just clears the motor's pointer.
    if (a && b)
        cone_ = new btConeTwistConstraint(*a, *b, frameA_, frameB_);
    else if (a)
        cone_ = new btConeTwistConstraint(*a, frameA_);
    else if (b)
        cone_ = new btConeTwistConstraint(*b, frameB_);
    applySettings();
    return cone_;
}

void ConeTwistJoint::applySettings()
{
    angularMotor.constraint = cone_;
    if (cone_ == nullptr)
        return;
    if (angularMotor.enabled_)
        cone_->enableMotor(true);
    cone_->setMaxMotorImpulse(angularMotor.maxForce_);
    cone_->setAngularOnly(angularOnly_);
    cone_->setDamping(damping_);
    applyLimit();
}

void ConeTwistJoint::applyLimit()
{
    // Uses cone_ unchecked, so callers must have a constraint; applySettings checks before
    // calling.
    cone_->setLimit(swingSpan1_, swingSpan2_, twistSpan_, softness_, biasFactor_, relaxationFactor_);
}

void ConeTwistJoint::reanchor()
{
    Entity* a = getEntityA();
    if (a == nullptr)
        return;
    // Only entity A's offset sets the new pivot, and with no entity A nothing is rebuilt.
    computeFrames(a->get_position() - offsetA_, axisA_, axisB_);
    rebuild();
}

void ConeTwistJoint::setSwingSpan1(float span)
{
    swingSpan1_ = span;
    // Bullet's single-limit form takes index 5 for swing span 1, 4 for swing span 2 and 3 for
    // twist.
    if (cone_)
        cone_->setLimit(5, span);
}

float ConeTwistJoint::getSwingSpan1() const
{
    // Reads the constraint, not swingSpan1_, so with no constraint the answer is 0 even after a
    // set.
    return cone_ ? cone_->getSwingSpan1() : 0.0f;
}

void ConeTwistJoint::setSwingSpan2(float span)
{
    swingSpan2_ = span;
    if (cone_)
        cone_->setLimit(4, span);
}

float ConeTwistJoint::getSwingSpan2() const
{
    return cone_ ? cone_->getSwingSpan2() : 0.0f;
}

void ConeTwistJoint::setTwistSpan(float span)
{
    twistSpan_ = span;
    if (cone_)
        cone_->setLimit(3, span);
}

float ConeTwistJoint::getTwistSpan() const
{
    return cone_ ? cone_->getTwistSpan() : 0.0f;
}

void ConeTwistJoint::setSoftness(float value)
{
    softness_ = value;
    // Spans are reread from the constraint, so changing softness keeps the limits it already has.
    if (cone_)
        cone_->setLimit(cone_->getSwingSpan1(), cone_->getSwingSpan2(), cone_->getTwistSpan(), softness_, biasFactor_,
                        relaxationFactor_);
}

void ConeTwistJoint::setBiasFactor(float value)
{
    biasFactor_ = value;
    if (cone_)
        cone_->setLimit(cone_->getSwingSpan1(), cone_->getSwingSpan2(), cone_->getTwistSpan(), softness_, biasFactor_,
                        relaxationFactor_);
}

void ConeTwistJoint::setRelaxationFactor(float value)
{
    relaxationFactor_ = value;
    if (cone_)
        cone_->setLimit(cone_->getSwingSpan1(), cone_->getSwingSpan2(), cone_->getTwistSpan(), softness_, biasFactor_,
                        relaxationFactor_);
}

void ConeTwistJoint::setDamping(float value)
{
    damping_ = value;
    if (cone_)
        cone_->setDamping(value);
}

void ConeTwistJoint::setAngularOnly(bool angularOnly)
{
    angularOnly_ = angularOnly;
    if (cone_)
        cone_->setAngularOnly(angularOnly);
}

float ConeTwistJoint::getTwistAngle() const
{
    return cone_ ? cone_->getTwistAngle() : 0.0f;
}

bool ConeTwistJoint::isPastSwingLimit() const
{
    return cone_ && cone_->isPastSwingLimit();
}

} // namespace qalder
