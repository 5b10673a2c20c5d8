#pragma once

#include "physics/Joint.h"

class btPoint2PointConstraint;

namespace qalder {

/// Keeps one point of each body together; the pivots are in each entity's own frame.
class BallJoint : public Joint
{
public:
    /// Pivots as given, in each entity's frame.
    BallJoint(Entity* a, Entity* b, World* world, const Vector3& pivotA, const Vector3& pivotB,
              bool connectedCollisions);
    /// One world pivot, turned into each entity's frame.
    BallJoint(Entity* a, Entity* b, World* world, const Vector3& pivot, bool connectedCollisions);

    /// Pivots follow the entities' positions by the offsets recorded at construction.
    void reanchor() override;

    void setPivot(const Vector3& pivot);
    void setPivot1(const Vector3& pivot);
    void setPivot2(const Vector3& pivot);
    const Vector3& getPivot() const { return pivotA_; }
    const Vector3& getPivot1() const { return pivotA_; }
    const Vector3& getPivot2() const { return pivotB_; }

protected:
    btTypedConstraint* createConstraint(btRigidBody* a, btRigidBody* b) override;

private:
    Vector3 pivotA_;
    Vector3 pivotB_;
    btPoint2PointConstraint* ball_ = nullptr;
};

} // namespace qalder
