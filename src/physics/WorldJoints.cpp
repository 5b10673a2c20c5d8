/*
 * Joint factories of World: each one forwards both entities by address, this world and its own
 * arguments unchanged to the matching joint constructor, then returns the new joint. The shorter
 * overloads differ from the longer ones in what they pass on: a single pivot or axis, or no pivot
 * at all.
 */
#include "physics/BallJoint.h"
#include "physics/ConeTwistJoint.h"
#include "physics/GearJoint.h"
#include "physics/GenericJoint.h"
#include "physics/HingeJoint.h"
#include "physics/SliderJoint.h"
#include "physics/SpringHingeJoint.h"
#include "physics/SpringJoint.h"
#include "physics/UniversalJoint.h"
#include "physics/World.h"

namespace qalder {

BallJoint* World::createBallJoint(Entity& a, Entity& b, const Vector3& pivotA, const Vector3& pivotB,
                                  bool connectedCollisions)
{
    return new BallJoint(&a, &b, this, pivotA, pivotB, connectedCollisions);
}

BallJoint* World::createBallJoint(Entity& a, Entity& b, const Vector3& pivot, bool connectedCollisions)
{
    // Uses the BallJoint constructor that takes one pivot, rather than passing the same pivot
    // twice as the single-pivot hinge overload does.
    return new BallJoint(&a, &b, this, pivot, connectedCollisions);
}

HingeJoint* World::createHingeJoint(Entity& a, Entity& b, const Vector3& pivot1, const Vector3& pivot2,
                                    const Vector3& axis1, const Vector3& axis2, bool connectedCollisions)
{
    return new HingeJoint(&a, &b, this, pivot1, pivot2, axis1, axis2, connectedCollisions);
}

HingeJoint* World::createHingeJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                    bool connectedCollisions)
{
    // The one pivot and one axis are passed for both sides. The result is the same as the
    // four-vector overload called with pivot1 equal to pivot2 and axis1 equal to axis2.
    return new HingeJoint(&a, &b, this, pivot, pivot, axis, axis, connectedCollisions);
}

ConeTwistJoint* World::createConeTwistJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axisA,
                                            const Vector3& axisB, bool connectedCollisions)
{
    return new ConeTwistJoint(&a, &b, this, pivot, axisA, axisB, connectedCollisions);
}

GearJoint* World::createGearJoint(Entity& a, Entity& b, const Vector3& axisA, const Vector3& axisB, float ratio,
                                  bool connectedCollisions)
{
    // ratio reaches the joint unchanged. The header's default of 1 applies when a caller leaves it
    // out.
    return new GearJoint(&a, &b, this, axisA, axisB, ratio, connectedCollisions);
}

SliderJoint* World::createSliderJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                      bool connectedCollisions)
{
    return new SliderJoint(&a, &b, this, pivot, axis, connectedCollisions);
}

SliderJoint* World::createSliderJoint(Entity& a, Entity& b, const Vector3& axis, bool connectedCollisions)
{
    // Uses the SliderJoint constructor that takes no pivot, only the axis.
    return new SliderJoint(&a, &b, this, axis, connectedCollisions);
}

GenericJoint* World::createGenericJoint(Entity& a, Entity& b, bool connectedCollisions)
{
    return new GenericJoint(&a, &b, this, connectedCollisions);
}

GenericJoint* World::createGenericJoint(Entity& a, Entity& b, const Vector3& axis1, const Vector3& axis2,
                                        bool connectedCollisions)
{
    auto* joint = new GenericJoint(&a, &b, this, connectedCollisions);
    // setAxis runs on the finished joint. Until it returns, the joint has whatever axes the plain
    // constructor gave it.
    joint->setAxis(axis1, axis2);
    return joint;
}

SpringJoint* World::createSpringJoint(Entity& a, Entity& b, bool connectedCollisions)
{
    return new SpringJoint(&a, &b, this, connectedCollisions);
}

SpringHingeJoint* World::createSpringHingeJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                                const Vector3& axis2, bool connectedCollisions)
{
    return new SpringHingeJoint(&a, &b, this, anchor, axis1, axis2, connectedCollisions);
}

UniversalJoint* World::createUniversalJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                            const Vector3& axis2, bool connectedCollisions)
{
    return new UniversalJoint(&a, &b, this, anchor, axis1, axis2, connectedCollisions);
}

} // namespace qalder
