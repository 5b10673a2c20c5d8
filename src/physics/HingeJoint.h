#pragma once

#include "physics/Joint.h"

class btHingeConstraint;

namespace qalder {

/// The motor of a hinge for scripts; embedded in its joint, values passed through.
class HingeAngularMotor
{
public:
    void enable();
    void disable();
    bool enabled() const;
    void setTargetSpeed(float speed);
    float getTargetSpeed() const;
    /// An impulse per step, as Bullet's hinge takes it.
    void setMaxForce(float force);
    float getMaxForce() const;

    btHingeConstraint* constraint = nullptr;
};

/// One rotational degree of freedom about an axis through a pivot. Pivots, axes and the limit
/// factors live in the joint and survive a rebuild; angle limits and the motor do not.
class HingeJoint : public Joint
{
public:
    /// Pivots are world points; axes are in each entity's frame, as Bullet takes them.
    HingeJoint(Entity* a, Entity* b, World* world, const Vector3& pivot1, const Vector3& pivot2, const Vector3& axis1,
               const Vector3& axis2, bool connectedCollisions);

    /// Moves the pivots in place, by the offsets recorded at construction.
    void reanchor() override;

    void setPivot(const Vector3& pivot);
    void setPivot1(const Vector3& pivot);
    void setPivot2(const Vector3& pivot);
    const Vector3& getPivot() const { return pivot1_; }
    const Vector3& getPivot1() const { return pivot1_; }
    const Vector3& getPivot2() const { return pivot2_; }
    void setAxis(const Vector3& axis);
    void setAxis1(const Vector3& axis);
    void setAxis2(const Vector3& axis);
    const Vector3& getAxis() const { return axis1_; }
    const Vector3& getAxis1() const { return axis1_; }
    const Vector3& getAxis2() const { return axis2_; }

    void setSoftness(float value);
    float getSoftness() const { return softness_; }
    void setBiasFactor(float value);
    float getBiasFactor() const { return biasFactor_; }
    void setRelaxationFactor(float value);
    float getRelaxationFactor() const { return relaxationFactor_; }
    void setLowerAngLimit(float angle);
    float getLowerAngLimit() const;
    void setUpperAngLimit(float angle);
    float getUpperAngLimit() const;
    void setAngularOnly(bool angularOnly);
    bool getAngularOnly() const;
    /// Radians, for the bodies' current poses; 0 without a constraint.
    float getAngle() const;

    HingeAngularMotor& get_angularmotor() { return angularMotor; }
    /// The motor record, embedded so that scripts reach it as a field.
    HingeAngularMotor angularMotor;

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    /// The limit again with the constraint's low and high angles and the stored factors.
    void applyLimit(float low, float high);

    Vector3 pivot1_;
    Vector3 pivot2_;
    Vector3 localPivotA_;
    Vector3 localPivotB_;
    Vector3 axis1_;
    Vector3 axis2_;
    float softness_ = 0.9f;
    float biasFactor_ = 0.3f;
    float relaxationFactor_ = 1.0f;
    btHingeConstraint* hinge_ = nullptr;
};

} // namespace qalder
