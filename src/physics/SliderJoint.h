/*
 * Declares a joint that both slides along and turns about one axis, with two motor records that
 * scripts reach as public fields. Axes and the two frames are kept in the joint; limits, the
 * eighteen tuning values and motor settings are read from and written to Bullet's slider
 * constraint. Each motor reaches Bullet only through its constraint pointer, which starts null.
 * The joint builds its constraint through createConstraint, its override of Joint's hook.
 */
#pragma once

#include "physics/Joint.h"

#include <LinearMath/btTransform.h>

// Only declared here: this header holds the constraint by pointer, so Bullet's slider header is
// needed only where the methods are defined.
class btSliderConstraint;

namespace qalder {

/// A slider's motors for scripts; embedded in the joint, on the live constraint only. The
/// maximum force is a force: Bullet turns it into the step's impulse itself.
class SliderAngularMotor
{
public:
    void enable();
    void disable();
    bool enabled() const;
    void setTargetSpeed(float speed);
    float getTargetSpeed() const;
    void setMaxForce(float force);
    float getMaxForce() const;

    // Starts null; this pointer is the motor's only way to the constraint.
    btSliderConstraint* constraint = nullptr;
};

class SliderLinearMotor
{
public:
    void enable();
    void disable();
    bool enabled() const;
    void setTargetSpeed(float speed);
    float getTargetSpeed() const;
    void setMaxForce(float force);
    float getMaxForce() const;

    // Like the angular motor's pointer: starts null and is the motor's only link to Bullet.
    btSliderConstraint* constraint = nullptr;
};

/// Moves and turns along one axis. Axes and frames live in the joint; limits, tuning and
/// motors only in the constraint.
class SliderJoint : public Joint
{
public:
    /// Both frames at the pivot.
    SliderJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, const Vector3& axis,
                bool connectedCollisions);
    /// Frames from the entities' positions at creation.
    SliderJoint(Entity* a, Entity* b, World* world, const Vector3& axis, bool connectedCollisions);

    void setLowerLinLimit(float value);
    float getLowerLinLimit() const;
    void setUpperLinLimit(float value);
    float getUpperLinLimit() const;
    void setLowerAngLimit(float angle);
    float getLowerAngLimit() const;
    void setUpperAngLimit(float angle);
    float getUpperAngLimit() const;
    float getDistance() const;
    float getAngle() const;

// Expands each name into a float set/get pair. It is undefined right after the list so it does not
// leak out of this header.
#define QALDER_SLIDER_TUNING(Name)                                                                                     \
    void set##Name(float value);                                                                                       \
    float get##Name() const;
    // Eighteen pairs in all: softness, bounciness and damping, each for the direction, limit and
    // ortho terms, each linear and angular.
    QALDER_SLIDER_TUNING(SoftnessDirLin)
    QALDER_SLIDER_TUNING(SoftnessDirAng)
    QALDER_SLIDER_TUNING(SoftnessLimLin)
    QALDER_SLIDER_TUNING(SoftnessLimAng)
    QALDER_SLIDER_TUNING(SoftnessOrthoLin)
    QALDER_SLIDER_TUNING(SoftnessOrthoAng)
    QALDER_SLIDER_TUNING(BouncinessDirLin)
    QALDER_SLIDER_TUNING(BouncinessDirAng)
    QALDER_SLIDER_TUNING(BouncinessLimLin)
    QALDER_SLIDER_TUNING(BouncinessLimAng)
    QALDER_SLIDER_TUNING(BouncinessOrthoLin)
    QALDER_SLIDER_TUNING(BouncinessOrthoAng)
    QALDER_SLIDER_TUNING(DampingDirLin)
    QALDER_SLIDER_TUNING(DampingDirAng)
    QALDER_SLIDER_TUNING(DampingLimLin)
    QALDER_SLIDER_TUNING(DampingLimAng)
    QALDER_SLIDER_TUNING(DampingOrthoLin)
    QALDER_SLIDER_TUNING(DampingOrthoAng)
#undef QALDER_SLIDER_TUNING

    void setPivot(const Vector3& pivot);
    void setPivot1(const Vector3& pivot);
    void setPivot2(const Vector3& pivot);
    // The same value as getPivot1.
    Vector3 getPivot() const
    {
        return getPivot1();
    }
    Vector3 getPivot1() const;
    Vector3 getPivot2() const;
    void setAxis(const Vector3& axis);
    void setAxis1(const Vector3& axis);
    void setAxis2(const Vector3& axis);
    // Axis 1 stands for the joint's axis, as getPivot stands for pivot 1.
    const Vector3& getAxis() const
    {
        return axis1_;
    }
    const Vector3& getAxis1() const
    {
        return axis1_;
    }
    const Vector3& getAxis2() const
    {
        return axis2_;
    }

    // These return references to the embedded records, so a change made through them lands on the
    // object the joint holds.
    SliderAngularMotor& get_angularmotor()
    {
        return angularMotor;
    }
    SliderLinearMotor& get_linearmotor()
    {
        return linearMotor;
    }
    /// The motor records, embedded so that scripts reach them as fields.
    SliderAngularMotor angularMotor;
    SliderLinearMotor linearMotor;
    const btTransform& getFrameA() const
    {
        return frameA_;
    }
    const btTransform& getFrameB() const
    {
        return frameB_;
    }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    void computeFrames(const Vector3& pivotA, const Vector3& pivotB);
    void applyFrames();

    Vector3 axis1_;
    Vector3 axis2_;
    btSliderConstraint* slider_ = nullptr;
    // Identity until frames are computed; the getters return it by reference, so callers see later
    // changes.
    btTransform frameA_ = btTransform::getIdentity();
    btTransform frameB_ = btTransform::getIdentity();
};

} // namespace qalder
