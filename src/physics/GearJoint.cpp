/*
 * Couples the two bodies' rotations through a Bullet gear constraint built from the stored axes
 * and ratio.
 */
#include "physics/GearJoint.h"

#include "physics/BulletUtils.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

GearJoint::GearJoint(Entity* a, Entity* b, World* world, const Vector3& axisA, const Vector3& axisB, float ratio,
                     bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), axisA_(axisA), axisB_(axisB), ratio_(ratio)
{
    rebuild();
    adopt();
}

btTypedConstraint* GearJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // With either body missing no constraint is made.
    if (a == nullptr || b == nullptr)
        return nullptr;
    return new btGearConstraint(*a, *b, toBt(axisA_), toBt(axisB_), ratio_);
}

} // namespace qalder
