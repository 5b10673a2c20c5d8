#pragma once

#include "physics/Joint.h"

#include <LinearMath/btTransform.h>

#include <array>

class btGeneric6DofSpringConstraint;

namespace qalder {

/// One degree of freedom's spring: entries 0-2 linear x, y, z, 3-5 angular.
struct SpringProps
{
    bool enabled = true;
    float stiffness = 0.0f;
    float damping = 1.0f;
};

/// A generic joint with a spring on every degree of freedom; needs both bodies. Every new
/// constraint starts all six springs over: on, stiffness 0, damping 1.
class SpringJoint : public Joint
{
public:
    SpringJoint(Entity* a, Entity* b, World* world, bool connectedCollisions);

    void enableLin(uint32_t i);
    void disableLin(uint32_t i);
    bool enabledLin(uint32_t i) const;
    void enableAng(uint32_t i);
    void disableAng(uint32_t i);
    bool enabledAng(uint32_t i) const;
    void setStiffnessLin(float value, uint32_t i);
    float getStiffnessLin(uint32_t i) const;
    void setStiffnessAng(float value, uint32_t i);
    float getStiffnessAng(uint32_t i) const;
    void setDampingLin(float value, uint32_t i);
    float getDampingLin(uint32_t i) const;
    void setDampingAng(float value, uint32_t i);
    float getDampingAng(uint32_t i) const;
    /// The current position of that degree of freedom becomes its spring's rest point.
    void setEquilibriumPointLin(uint32_t i);
    void setEquilibriumPointAng(uint32_t i);

    void setLowerAngLimit(float value, uint32_t i);
    float getLowerAngLimit(uint32_t i) const;
    void setUpperAngLimit(float value, uint32_t i);
    float getUpperAngLimit(uint32_t i) const;
    void setLowerLinLimit(float value, uint32_t i);
    float getLowerLinLimit(uint32_t i) const;
    void setUpperLinLimit(float value, uint32_t i);
    float getUpperLinLimit(uint32_t i) const;

    const std::array<SpringProps, 6>& getSettings() const { return settings_; }
    btGeneric6DofSpringConstraint* getSpring() const { return spring_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    void applySettings();
    void setEnabled(uint32_t entry, bool enabled);
    void setStiffness(uint32_t entry, float value);
    void setDamping(uint32_t entry, float value);

    std::array<SpringProps, 6> settings_;
    btGeneric6DofSpringConstraint* spring_ = nullptr;
    btTransform frameA_ = btTransform::getIdentity();
    btTransform frameB_ = btTransform::getIdentity();
};

} // namespace qalder
