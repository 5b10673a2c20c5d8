/*
 * Holds a point of each body together with Bullet's point-to-point constraint: the constructors
 * record the offset from each entity's position to its pivot, createConstraint builds the
 * constraint for whichever bodies exist, and reanchor moves the pivots by those offsets and
 * rebuilds.
 */
#include "physics/BallJoint.h"

#include "physics/BulletUtils.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

BallJoint::BallJoint(Entity* a, Entity* b, World* world, const Vector3& pivotA, const Vector3& pivotB,
                     bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions), pivotA_(pivotA), pivotB_(pivotB)
{
    if (a)
        offsetA_ = a->get_position() - pivotA;
    if (b)
        offsetB_ = b->get_position() - pivotB;
    rebuild();
    adopt();
}

BallJoint::BallJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, bool connectedCollisions)
    : Joint(a, b, world, connectedCollisions)
{
    if (a) {
        pivotA_ = entityLocalPoint(a, pivot);
        offsetA_ = a->get_position() - pivotA_;
    }
    if (b) {
        pivotB_ = entityLocalPoint(b, pivot);
        offsetB_ = b->get_position() - pivotB_;
    }
    rebuild();
    adopt();
}

btTypedConstraint* BallJoint::createConstraint(btRigidBody* a, btRigidBody* b)
{
    // Cleared first, so with neither body the pivot setters find no stale constraint to update.
    ball_ = nullptr;
    if (a && b)
        ball_ = new btPoint2PointConstraint(*a, *b, toBt(pivotA_), toBt(pivotB_));
    else if (a)
        ball_ = new btPoint2PointConstraint(*a, toBt(pivotA_));
    else if (b)
        ball_ = new btPoint2PointConstraint(*b, toBt(pivotB_));
    return ball_;
}

void BallJoint::reanchor()
{
    // E.g. an entity at (5,0,0) with pivot (1,0,0) records offset (4,0,0); moved to (7,0,0), its
    // pivot becomes (3,0,0).
    if (Entity* a = getEntityA())
        pivotA_ = a->get_position() - offsetA_;
    if (Entity* b = getEntityB())
        pivotB_ = b->get_position() - offsetB_;
    rebuild();
}

void BallJoint::setPivot(const Vector3& pivot)
{
    // Both sides get the same point; getPivot reports only side A's.
    setPivot1(pivot);
    setPivot2(pivot);
}

void BallJoint::setPivot1(const Vector3& pivot)
{
    pivotA_ = pivot;
    if (ball_)
        ball_->setPivotA(toBt(pivot));
}

void BallJoint::setPivot2(const Vector3& pivot)
{
    pivotB_ = pivot;
    if (ball_)
        ball_->setPivotB(toBt(pivot));
}

} // namespace qalder
