#pragma once

#include "physics/Joint.h"

namespace qalder {

/// Couples the two bodies' rotations about their axes by a ratio; needs both bodies.
class GearJoint : public Joint
{
public:
    GearJoint(Entity* a, Entity* b, World* world, const Vector3& axisA, const Vector3& axisB, float ratio,
              bool connectedCollisions);

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    Vector3 axisA_;
    Vector3 axisB_;
    float ratio_;
};

} // namespace qalder
