#pragma once

#include "physics/Joint.h"
#include "physics/JointMotor.h"

class btUniversalConstraint;

namespace qalder {

/// A universal joint's motors: index 0 about Z, any other about Y; the maximum force is a
/// torque.
struct UniversalAngularSlots
{
    using Constraint = btUniversalConstraint;
    static MotorSlot of(Constraint* constraint, uint32_t i);
};
using UniversalAngularMotor = IndexedMotor<UniversalAngularSlots>;

/// Keeps axis 1 on A and axis 2 on B perpendicular: two rotations, about the constraint's Z
/// (axis 1) and Y (axis 2). Needs both bodies; limits live in the joint.
class UniversalJoint : public Joint
{
public:
    UniversalJoint(Entity* a, Entity* b, World* world, const Vector3& anchor, const Vector3& axis1,
                   const Vector3& axis2, bool connectedCollisions);

    void reanchor() override;

    float getAngle1() const;
    float getAngle2() const;
    /// Index 0 the Y rotation, 1 the Z rotation; another index changes nothing.
    void setLowerAngLimit(float value, uint32_t i);
    float getLowerAngLimit(uint32_t i) const;
    void setUpperAngLimit(float value, uint32_t i);
    float getUpperAngLimit(uint32_t i) const;
    void setAxis1(const Vector3& axis);
    void setAxis2(const Vector3& axis);
    const Vector3& getAxis1() const { return axis1_; }
    const Vector3& getAxis2() const { return axis2_; }
    const Vector3& getPivot() const { return anchor_; }

    UniversalAngularMotor& get_angularmotor() { return angularMotor; }
    /// The motor record, embedded so that scripts reach it as a field.
    UniversalAngularMotor angularMotor;
    btUniversalConstraint* getUniversal() const { return universal_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    void applyLimits();

    Vector3 anchor_;
    Vector3 axis1_;
    Vector3 axis2_;
    float lower_[2] = {-1.5607964f, -3.1315928f};
    float upper_[2] = {1.5607964f, 3.1315928f};
    btUniversalConstraint* universal_ = nullptr;
};

} // namespace qalder
