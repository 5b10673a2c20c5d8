#pragma once

#include "math/Shape.h"
#include "math/Transform.h"

namespace qalder {

/// Oriented box: the unit cube [-0.5, 0.5]^3 mapped by the world transform, whose scale holds
/// the world dimensions. The local transform holds the box's own dimensions (and any offset)
/// and is combined with the outer transform on every update.
class Box : public Shape
{
public:
    /// The unit cube, world and local both the identity.
    Box();
    /// The unit cube around the origin until the first update, which applies these dimensions.
    Box(float width, float height, float depth);
    Box(const Box& other) = default;

    /// world = t x local.
    void update(const Transform& t) override;
    bool intersects(const Shape& other) const override;
    bool contains(const Shape& other) const override;
    void getBounds(AABox& target) const override;
    void getBoundsTest(BoundsTest& test) const override;
    Shape* clone() const override;

    /// Replaces the local transform and keeps the outer placement the box already has.
    void setLocalTransform(const Transform& t);
    /// The same as setLocalTransform.
    void setTransform(const Transform& t) { setLocalTransform(t); }
    const Transform& getWorld() const { return world_; }
    const Transform& getLocal() const { return local_; }

    /// The eight world corners, in the AABox corner order (x by bit 0, y by bit 1, z by bit 2).
    void getCorners(Vector3 (&corners)[8]) const;
    /// Inclusive: a point on a face is inside.
    bool containsPoint(const Vector3& p) const;

private:
    /// Whether local_ is exactly the identity, so an update need not multiply by it.
    static bool isIdentity(const Transform& t);

    Transform world_;
    Transform local_;
    bool localIdentity_ = true;
};

} // namespace qalder
