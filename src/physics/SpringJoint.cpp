/*
 * Wraps Bullet's six-degree spring constraint between two bodies, with entries 0-2 for linear x,
 * y, z and 3-5 for angular. Each spring's on/off flag, stiffness and damping are mirrored in
 * settings_, which the getters read, so they answer even with no constraint. Limits and rest
 * points are held only by the constraint. Public methods check a per-kind index against
 * jointDofCount and add 3 for angular entries. The private setters then write settings_ and then
 * the constraint.
 */
#include "physics/SpringJoint.h"

#include "physics/SixDofLimits.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

SpringJoint::SpringJoint(Entity* a, Entity* b, World* world, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions)
{
    // createConstraint reads frameA_ and frameB_, so they are filled here first.
    defaultFrames(a, b, frameA_, frameB_);
    rebuild();
    adopt();
}

btTypedConstraint* SpringJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // The last argument makes Bullet measure linear motion in frame A. With either body missing
    // there is no constraint, and applySettings still resets settings_.
    spring_ = a && b ? new btGeneric6DofSpringConstraint(*a, *b, frameA_, frameB_, true) : nullptr;
    applySettings();
    return spring_;
}

void SpringJoint::applySettings()
{
    // Reset on every build, so the mirror matches the fresh constraint below: enabled, stiffness 0
    // and damping 1 for all six entries. Values set on an earlier constraint are gone.
    settings_.fill(SpringProps());
    if (spring_ == nullptr)
        return;
    for (int i = 0; i < 6; ++i) {
        spring_->setDamping(i, 1.0f);
        spring_->setStiffness(i, 0.0f);
        spring_->enableSpring(i, true);
    }
}

// entry is not checked here: each public caller bounds it, and an angular entry arrives already
// shifted by 3.
void SpringJoint::setEnabled(uint32_t entry, bool enabled)
{
    settings_[entry].enabled = enabled;
    if (spring_)
        spring_->enableSpring(static_cast<int>(entry), enabled);
}

void SpringJoint::setStiffness(uint32_t entry, float value)
{
    settings_[entry].stiffness = value;
    if (spring_)
        spring_->setStiffness(static_cast<int>(entry), value);
}

void SpringJoint::setDamping(uint32_t entry, float value)
{
    settings_[entry].damping = value;
    if (spring_)
        spring_->setDamping(static_cast<int>(entry), value);
}

void SpringJoint::enableLin(uint32_t i)
{
    if (i < jointDofCount)
        setEnabled(i, true);
}

void SpringJoint::disableLin(uint32_t i)
{
    if (i < jointDofCount)
        setEnabled(i, false);
}

bool SpringJoint::enabledLin(uint32_t i) const
{
    // False for an index out of range, as the getters return 0.
    return i < jointDofCount && settings_[i].enabled;
}

void SpringJoint::enableAng(uint32_t i)
{
    // Angular index i is entry i + 3, so enableAng(1) switches entry 4.
    if (i < jointDofCount)
        setEnabled(i + 3, true);
}

void SpringJoint::disableAng(uint32_t i)
{
    if (i < jointDofCount)
        setEnabled(i + 3, false);
}

bool SpringJoint::enabledAng(uint32_t i) const
{
    return i < jointDofCount && settings_[i + 3].enabled;
}

void SpringJoint::setStiffnessLin(float value, uint32_t i)
{
    if (i < jointDofCount)
        setStiffness(i, value);
}

float SpringJoint::getStiffnessLin(uint32_t i) const
{
    return i < jointDofCount ? settings_[i].stiffness : 0.0f;
}

void SpringJoint::setStiffnessAng(float value, uint32_t i)
{
    if (i < jointDofCount)
        setStiffness(i + 3, value);
}

float SpringJoint::getStiffnessAng(uint32_t i) const
{
    return i < jointDofCount ? settings_[i + 3].stiffness : 0.0f;
}

void SpringJoint::setDampingLin(float value, uint32_t i)
{
    if (i < jointDofCount)
        setDamping(i, value);
}

float SpringJoint::getDampingLin(uint32_t i) const
{
    return i < jointDofCount ? settings_[i].damping : 0.0f;
}

void SpringJoint::setDampingAng(float value, uint32_t i)
{
    if (i < jointDofCount)
        setDamping(i + 3, value);
}

float SpringJoint::getDampingAng(uint32_t i) const
{
    return i < jointDofCount ? settings_[i + 3].damping : 0.0f;
}

void SpringJoint::setEquilibriumPointLin(uint32_t i)
{
    // Held only by the constraint: with no spring this changes nothing, and a new constraint does
    // not keep it.
    if (spring_ && i < jointDofCount)
        spring_->setEquilibriumPoint(static_cast<int>(i));
}

void SpringJoint::setEquilibriumPointAng(uint32_t i)
{
    if (spring_ && i < jointDofCount)
        spring_->setEquilibriumPoint(static_cast<int>(i) + 3);
}

void SpringJoint::setLowerAngLimit(float value, uint32_t i)
{
    // Limits have no copy in this joint; SixDofLimits works on spring_ as it is, which may be
    // null.
    SixDofLimits::setLowerAng(spring_, value, i);
}

float SpringJoint::getLowerAngLimit(uint32_t i) const
{
    return SixDofLimits::getLowerAng(spring_, i);
}

void SpringJoint::setUpperAngLimit(float value, uint32_t i)
{
    SixDofLimits::setUpperAng(spring_, value, i);
}

float SpringJoint::getUpperAngLimit(uint32_t i) const
{
    return SixDofLimits::getUpperAng(spring_, i);
}

void SpringJoint::setLowerLinLimit(float value, uint32_t i)
{
    SixDofLimits::setLowerLin(spring_, value, i);
}

float SpringJoint::getLowerLinLimit(uint32_t i) const
{
    return SixDofLimits::getLowerLin(spring_, i);
}

void SpringJoint::setUpperLinLimit(float value, uint32_t i)
{
    SixDofLimits::setUpperLin(spring_, value, i);
}

float SpringJoint::getUpperLinLimit(uint32_t i) const
{
    return SixDofLimits::getUpperLin(spring_, i);
}

} // namespace qalder
