#pragma once

#include "physics/Joint.h"
#include "physics/JointMotor.h"

#include <LinearMath/btTransform.h>

class btGeneric6DofConstraint;

namespace qalder {

/// A generic joint's angular motors (index i: rotation about x, y or z); the maximum force is
/// a torque.
struct GenericAngularSlots
{
    using Constraint = btGeneric6DofConstraint;
    static MotorSlot of(Constraint* constraint, uint32_t i);
};
using GenericAngularMotor = IndexedMotor<GenericAngularSlots>;

/// The linear motors, along x, y or z.
struct GenericLinearSlots
{
    using Constraint = btGeneric6DofConstraint;
    static MotorSlot of(Constraint* constraint, uint32_t i);
};
using GenericLinearMotor = IndexedMotor<GenericLinearSlots>;

/// Six degrees of freedom, each free, limited or locked; needs both bodies. Only the frames of
/// construction live in the joint.
class GenericJoint : public Joint
{
public:
    GenericJoint(Entity* a, Entity* b, World* world, bool connectedCollisions);

    float getAngle(uint32_t i = 0) const;
    float getDistance(uint32_t i = 0) const;
    void setLowerAngLimit(float value, uint32_t i = 0);
    float getLowerAngLimit(uint32_t i = 0) const;
    void setUpperAngLimit(float value, uint32_t i = 0);
    float getUpperAngLimit(uint32_t i = 0) const;
    void setLowerLinLimit(float value, uint32_t i = 0);
    float getLowerLinLimit(uint32_t i = 0) const;
    void setUpperLinLimit(float value, uint32_t i = 0);
    float getUpperLinLimit(uint32_t i = 0) const;
    void setSoftnessLin(float value);
    float getSoftnessLin() const;
    void setDampingLin(float value);
    float getDampingLin() const;
    void setBouncinessLin(float value);
    float getBouncinessLin() const;
    void setSoftnessAng(float value, uint32_t i = 0);
    float getSoftnessAng(uint32_t i = 0) const;
    void setDampingAng(float value, uint32_t i = 0);
    float getDampingAng(uint32_t i = 0) const;
    void setBouncinessAng(float value, uint32_t i = 0);
    float getBouncinessAng(uint32_t i = 0) const;
    /// The constraint's current world axis; zero for a larger index.
    Vector3 getAxis(uint32_t i = 0) const;
    /// Index 0 or 1, the other of the two kept; the live constraint only.
    void setAxis(const Vector3& axis, uint32_t i = 0);
    void setAxis(const Vector3& axis1, const Vector3& axis2);

    GenericAngularMotor& get_angularmotor() { return angularMotor; }
    GenericLinearMotor& get_linearmotor() { return linearMotor; }
    /// The motor records, embedded so that scripts reach them as fields.
    GenericAngularMotor angularMotor;
    GenericLinearMotor linearMotor;
    btGeneric6DofConstraint* getGeneric() const { return generic_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    btGeneric6DofConstraint* generic_ = nullptr;
    btTransform frameA_ = btTransform::getIdentity();
    btTransform frameB_ = btTransform::getIdentity();
};

} // namespace qalder
