/*
 * Wraps a Bullet slider constraint between two entities, or between one entity and the world. The
 * constructors store the axis for both sides, compute both frames from pivot and axis, then call
 * rebuild and adopt. createConstraint builds the btSliderConstraint from whichever bodies exist
 * and gives it to both motors. The pivot and axis setters recompute the frames and push them into
 * the live constraint. The limits, positions and tuning values pass straight through to slider_,
 * doing nothing and reading 0 while there is none.
 */
#include "physics/SliderJoint.h"

#include "physics/BulletUtils.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

#include <cstddef>

namespace qalder {

void SliderAngularMotor::enable()
{
    // The motors hold the pointer set by createConstraint. Each call does nothing without it, and
    // enabled reads false.
    if (constraint)
        constraint->setPoweredAngMotor(true);
}

void SliderAngularMotor::disable()
{
    if (constraint)
        constraint->setPoweredAngMotor(false);
}

bool SliderAngularMotor::enabled() const
{
    return constraint && constraint->getPoweredAngMotor();
}

void SliderAngularMotor::setTargetSpeed(float speed)
{
    if (constraint)
        constraint->setTargetAngMotorVelocity(speed);
}

float SliderAngularMotor::getTargetSpeed() const
{
    return constraint ? constraint->getTargetAngMotorVelocity() : 0.0f;
}

void SliderAngularMotor::setMaxForce(float force)
{
    if (constraint)
        constraint->setMaxAngMotorForce(force);
}

float SliderAngularMotor::getMaxForce() const
{
    return constraint ? constraint->getMaxAngMotorForce() : 0.0f;
}

void SliderLinearMotor::enable()
{
    // The linear motor follows the same pattern through Bullet's linear motor calls.
    if (constraint)
        constraint->setPoweredLinMotor(true);
}

void SliderLinearMotor::disable()
{
    if (constraint)
        constraint->setPoweredLinMotor(false);
}

bool SliderLinearMotor::enabled() const
{
    return constraint && constraint->getPoweredLinMotor();
}

void SliderLinearMotor::setTargetSpeed(float speed)
{
    if (constraint)
        constraint->setTargetLinMotorVelocity(speed);
}

float SliderLinearMotor::getTargetSpeed() const
{
    return constraint ? constraint->getTargetLinMotorVelocity() : 0.0f;
}

void SliderLinearMotor::setMaxForce(float force)
{
    if (constraint)
        constraint->setMaxLinMotorForce(force);
}

float SliderLinearMotor::getMaxForce() const
{
    return constraint ? constraint->getMaxLinMotorForce() : 0.0f;
}

namespace {

Vector3 positionOf(const Entity* entity)
{
    // A missing entity counts as the origin.
    return entity ? entity->get_position() : Vector3();
}

} // namespace

SliderJoint::SliderJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, const Vector3& axis,
                         bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), axis1_(axis), axis2_(axis)
{
    // Both frames share this pivot and the single axis.
    computeFrames(pivot, pivot);
    rebuild();
    adopt();
}

SliderJoint::SliderJoint(Entity* a, Entity* b, World* world, const Vector3& axis, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), axis1_(axis), axis2_(axis)
{
    // Frame A sits at the origin and frame B at a's position minus b's. For example, a at (0,2,0)
    // and b at (0,0,0) give pivot B (0,2,0).
    computeFrames(Vector3(), positionOf(a) - positionOf(b));
    rebuild();
    adopt();
}

void SliderJoint::computeFrames(const Vector3& pivotA, const Vector3& pivotB)
{
    // The pivots live only as the frames' origins. The setters read them back through getPivot1
    // and getPivot2 before recomputing.
    frameA_ = frameFromAxis(pivotA, axis1_);
    frameB_ = frameFromAxis(pivotB, axis2_);
}

btTypedConstraint* SliderJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // Cleared first, so with both bodies null the call returns null and leaves the motors without
    // a constraint. With one body, Bullet's single-body constructor is used with that side's
    // frame.
    slider_ = nullptr;
    if (a && b)
        slider_ = new btSliderConstraint(*a, *b, frameA_, frameB_, true);
    else if (a)
        slider_ = new btSliderConstraint(*a, frameA_, true);
    else if (b)
        slider_ = new btSliderConstraint(*b, frameB_, true);
    // Both motors follow the constraint just built, or null.
    angularMotor.constraint = slider_;
    linearMotor.constraint = slider_;
    return slider_;
}

void SliderJoint::applyFrames()
{
    // Without a constraint only the stored frames change, and createConstraint uses them when it
    // next runs.
    if (slider_ == nullptr)
        return;
    // The live constraint is updated in place. It takes the new frames, recomputes its transforms
    // from the bodies' current centre-of-mass transforms, then rebuilds its Jacobian.
    slider_->setFrames(frameA_, frameB_);
    slider_->calculateTransforms(slider_->getRigidBodyA().getCenterOfMassTransform(),
                                 slider_->getRigidBodyB().getCenterOfMassTransform());
    slider_->buildJacobian();
}

void SliderJoint::setLowerLinLimit(float value)
{
    // Linear limits are passed unchanged; only angular ones are normalised.
    if (slider_)
        slider_->setLowerLinLimit(value);
}

float SliderJoint::getLowerLinLimit() const
{
    return slider_ ? slider_->getLowerLinLimit() : 0.0f;
}

void SliderJoint::setUpperLinLimit(float value)
{
    if (slider_)
        slider_->setUpperLinLimit(value);
}

float SliderJoint::getUpperLinLimit() const
{
    return slider_ ? slider_->getUpperLinLimit() : 0.0f;
}

void SliderJoint::setLowerAngLimit(float angle)
{
    // The angle is brought into [-pi, pi] before it is stored. For example, 4 rad becomes about
    // -2.28.
    if (slider_)
        slider_->setLowerAngLimit(btNormalizeAngle(angle));
}

float SliderJoint::getLowerAngLimit() const
{
    return slider_ ? slider_->getLowerAngLimit() : 0.0f;
}

void SliderJoint::setUpperAngLimit(float angle)
{
    if (slider_)
        slider_->setUpperAngLimit(btNormalizeAngle(angle));
}

float SliderJoint::getUpperAngLimit() const
{
    return slider_ ? slider_->getUpperAngLimit() : 0.0f;
}

float SliderJoint::getDistance() const
{
    // The slider's current position along the axis, and its angle about it, come from the live
    // constraint.
    return slider_ ? slider_->getLinearPos() : 0.0f;
}

float SliderJoint::getAngle() const
{
    return slider_ ? slider_->getAngularPos() : 0.0f;
}

// Each use generates a setter and getter for one Bullet field named by the second argument. The
// Bounciness names map to Bullet's Restitution fields.
#define QALDER_SLIDER_TUNING(Name, Field)                                                                              \
    void SliderJoint::set##Name(float value)                                                                           \
    {                                                                                                                  \
        if (slider_)                                                                                                   \
            slider_->set##Field(value);                                                                                \
    }                                                                                                                  \
    float SliderJoint::get##Name() const                                                                               \
    {                                                                                                                  \
        return slider_ ? slider_->get##Field() : 0.0f;                                                                 \
    }
QALDER_SLIDER_TUNING(SoftnessDirLin, SoftnessDirLin)
QALDER_SLIDER_TUNING(SoftnessDirAng, SoftnessDirAng)
QALDER_SLIDER_TUNING(SoftnessLimLin, SoftnessLimLin)
QALDER_SLIDER_TUNING(SoftnessLimAng, SoftnessLimAng)
QALDER_SLIDER_TUNING(SoftnessOrthoLin, SoftnessOrthoLin)
QALDER_SLIDER_TUNING(SoftnessOrthoAng, SoftnessOrthoAng)
QALDER_SLIDER_TUNING(BouncinessDirLin, RestitutionDirLin)
QALDER_SLIDER_TUNING(BouncinessDirAng, RestitutionDirAng)
QALDER_SLIDER_TUNING(BouncinessLimLin, RestitutionLimLin)
QALDER_SLIDER_TUNING(BouncinessLimAng, RestitutionLimAng)
QALDER_SLIDER_TUNING(BouncinessOrthoLin, RestitutionOrthoLin)
QALDER_SLIDER_TUNING(BouncinessOrthoAng, RestitutionOrthoAng)
QALDER_SLIDER_TUNING(DampingDirLin, DampingDirLin)
QALDER_SLIDER_TUNING(DampingDirAng, DampingDirAng)
QALDER_SLIDER_TUNING(DampingLimLin, DampingLimLin)
QALDER_SLIDER_TUNING(DampingLimAng, DampingLimAng)
QALDER_SLIDER_TUNING(DampingOrthoLin, DampingOrthoLin)
QALDER_SLIDER_TUNING(DampingOrthoAng, DampingOrthoAng)
#undef QALDER_SLIDER_TUNING

Vector3 SliderJoint::getPivot1() const
{
    // The pivot reports the last computed frame, not a separately stored value.
    return fromBt(frameA_.getOrigin());
}

Vector3 SliderJoint::getPivot2() const
{
    return fromBt(frameB_.getOrigin());
}

void SliderJoint::setPivot(const Vector3& pivot)
{
    computeFrames(pivot, pivot);
    applyFrames();
}

void SliderJoint::setPivot1(const Vector3& pivot)
{
    // Pivot 2 is read back from frame B so only pivot 1 moves. Both frames are recomputed.
    computeFrames(pivot, getPivot2());
    applyFrames();
}

void SliderJoint::setPivot2(const Vector3& pivot)
{
    computeFrames(getPivot1(), pivot);
    applyFrames();
}

void SliderJoint::setAxis(const Vector3& axis)
{
    // Both axes change before the frames are rebuilt. The pivots come from the old frames, so only
    // the orientation changes.
    axis1_ = axis;
    axis2_ = axis;
    computeFrames(getPivot1(), getPivot2());
    applyFrames();
}

void SliderJoint::setAxis1(const Vector3& axis)
{
    // Only side A's axis changes; frame B is recomputed from its unchanged axis and pivot.
    axis1_ = axis;
    computeFrames(getPivot1(), getPivot2());
    applyFrames();
}

void SliderJoint::setAxis2(const Vector3& axis)
{
    axis2_ = axis;
    computeFrames(getPivot1(), getPivot2());
    applyFrames();
}

} // namespace qalder
