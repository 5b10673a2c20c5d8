#pragma once

#include "physics/Joint.h"
#include "physics/JointMotor.h"

class btHinge2Constraint;

namespace qalder {

/// A spring hinge's motors: index 0 turns about the steering (Z) axis, any other about Y,
/// which the joint keeps locked.
struct SpringHingeAngularSlots
{
    using Constraint = btHinge2Constraint;
    static MotorSlot of(Constraint* constraint, uint32_t i);
};
using SpringHingeAngularMotor = IndexedMotor<SpringHingeAngularSlots>;

/// A wheel's joint: steering about axis 1 (the constraint's Z), spinning about axis 2 (its
/// X), and a suspension spring along Z. Needs both bodies; limits and suspension live in the
/// joint. A lower limit above the upper one leaves that rotation free.
class SpringHingeJoint : public Joint
{
public:
    SpringHingeJoint(Entity* a, Entity* b, World* world, const Vector3& anchor, const Vector3& axis1,
                     const Vector3& axis2, bool connectedCollisions);

    void reanchor() override;

    /// Rotation about Z (axis 1) and about X (axis 2), for the bodies' current poses.
    float getAngle1() const;
    float getAngle2() const;
    /// Index 0 the X rotation, 1 the Z rotation; another index changes nothing.
    void setLowerAngLimit(float value, uint32_t i);
    float getLowerAngLimit(uint32_t i) const;
    void setUpperAngLimit(float value, uint32_t i);
    float getUpperAngLimit(uint32_t i) const;
    /// The suspension's travel along Z.
    void setLowerLinLimit(float value);
    float getLowerLinLimit() const;
    void setUpperLinLimit(float value);
    float getUpperLinLimit() const;
    void enableSuspension();
    void disableSuspension();
    bool suspensionEnabled() const { return suspension_; }
    void setSuspensionStiffness(float value);
    float getSuspensionStiffness() const { return stiffness_; }
    void setSuspensionDamping(float value);
    float getSuspensionDamping() const { return damping_; }
    void setSuspensionEquilibriumPoint();
    void setAxis1(const Vector3& axis);
    void setAxis2(const Vector3& axis);
    const Vector3& getAxis1() const { return axis1_; }
    const Vector3& getAxis2() const { return axis2_; }
    const Vector3& getPivot() const { return anchor_; }

    SpringHingeAngularMotor& get_angularmotor() { return angularMotor; }
    /// The motor record, embedded so that scripts reach it as a field.
    SpringHingeAngularMotor angularMotor;
    btHinge2Constraint* getHinge2() const { return hinge_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    void applySettings();
    void applyLimits();

    Vector3 anchor_;
    Vector3 axis1_;
    Vector3 axis2_;
    float lower_[2] = {1.0f, -0.7853982f};
    float upper_[2] = {-1.0f, 0.7853982f};
    /// Bullet's own start: the constraint comes with its Z spring on.
    bool suspension_ = true;
    float stiffness_ = 39.47842f;
    float damping_ = 0.01f;
    btHinge2Constraint* hinge_ = nullptr;
};

} // namespace qalder
