#pragma once

#include "physics/Joint.h"

#include <LinearMath/btTransform.h>

class btConeTwistConstraint;

namespace qalder {

class Quaternion;

/// The motor of a cone-twist joint for scripts; embedded in its joint, its switch and force
/// survive a rebuild.
class ConeTwistAngularMotor
{
public:
    void enable();
    void disable();
    bool enabled() const { return enabled_; }
    /// An impulse, not normalised by the bodies' inertia.
    void setMaxForce(float force);
    float getMaxForce() const { return maxForce_; }
    /// The rotation q scaled by dt over the world's step, all four components.
    void setTargetRotation(const Quaternion& q, float dt);

    btConeTwistConstraint* constraint = nullptr;
    World* world = nullptr;

private:
    friend class ConeTwistJoint;
    bool enabled_ = false;
    float maxForce_ = 0.0f;
};

/// A ball joint whose swing is held in a cone and whose twist in a span. Every setting lives
/// in the joint and is put on each new constraint. Spans are passed to Bullet as they are:
/// the largest float means no limit and must not be folded into an angle.
class ConeTwistJoint : public Joint
{
public:
    ConeTwistJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, const Vector3& axisA, const Vector3& axisB,
                   bool connectedCollisions);

    void reanchor() override;

    void setSwingSpan1(float span);
    float getSwingSpan1() const;
    void setSwingSpan2(float span);
    float getSwingSpan2() const;
    void setTwistSpan(float span);
    float getTwistSpan() const;
    void setSoftness(float value);
    float getSoftness() const { return softness_; }
    void setBiasFactor(float value);
    float getBiasFactor() const { return biasFactor_; }
    void setRelaxationFactor(float value);
    float getRelaxationFactor() const { return relaxationFactor_; }
    void setDamping(float value);
    float getDamping() const { return damping_; }
    void setAngularOnly(bool angularOnly);
    bool getAngularOnly() const { return angularOnly_; }
    float getTwistAngle() const;
    bool isPastSwingLimit() const;

    ConeTwistAngularMotor& get_angularmotor() { return angularMotor; }
    /// The motor record, embedded so that scripts reach it as a field.
    ConeTwistAngularMotor angularMotor;
    const btTransform& getFrameA() const { return frameA_; }
    const btTransform& getFrameB() const { return frameB_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    void computeFrames(const Vector3& pivot, const Vector3& axisA, const Vector3& axisB);
    void applySettings();
    void applyLimit();

    bool angularOnly_ = false;
    float softness_ = 1.0f;
    float biasFactor_ = 0.3f;
    float relaxationFactor_ = 1.0f;
    float damping_ = 0.01f;
    float swingSpan1_ = 3.4028235e38f;
    float swingSpan2_ = 3.4028235e38f;
    float twistSpan_ = 3.4028235e38f;
    btConeTwistConstraint* cone_ = nullptr;
    btTransform frameA_ = btTransform::getIdentity();
    btTransform frameB_ = btTransform::getIdentity();
    Vector3 axisA_;
    Vector3 axisB_;
};

} // namespace qalder
