#pragma once

#include "math/Shape.h"
#include "math/Vector3.h"

namespace qalder {

/// Axis-aligned box: the octree's node volume and every shape's bound. size is the local
/// extent that update() scales; it stays max - min only until the first update.
class AABox : public Shape
{
public:
    /// The unit box around the origin.
    AABox();
    AABox(const Vector3& minCorner, const Vector3& maxCorner);
    /// Centred on the origin.
    AABox(float width, float height, float depth);
    AABox(const AABox& other) = default;
    AABox& operator=(const AABox& other) = default;

    /// Centres the box on t's position with extent |t.scale x size|; rotation is ignored and
    /// size is kept.
    void update(const Transform& t) override;
    bool intersects(const Shape& other) const override;
    bool contains(const Shape& other) const override;
    /// Writes min and max only; the target's size is left as it is.
    void getBounds(AABox& target) const override;
    void getBoundsTest(BoundsTest& test) const override;
    Shape* clone() const override;
    virtual Vector3 getSize() const { return max - min; }

    /// Corner k: x from max when bit 0 of k is set, y by bit 1, z by bit 2.
    Vector3 getCorner(int k) const
    {
        return {(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z};
    }

    Vector3 min;
    Vector3 max;
    Vector3 size;
};

} // namespace qalder
