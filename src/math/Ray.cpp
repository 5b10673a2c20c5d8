/*
 * Keeps a ray's origin, unit direction, the direction's reciprocal for the slab tests and the
 * direction's original length. update places the ray from a Transform, and intersects dispatches
 * on the other shape's tag to the pairwise tests.
 */
#include "math/Ray.h"

#include "math/AABox.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/ShapeIntersection.h"
#include "math/Sphere.h"
#include "math/Transform.h"

namespace qalder {

Ray::Ray(const Vector3& origin, const Vector3& direction, float length)
    : Shape(ST_RAY), origin_(origin), length_(length), directionLength_(direction.length())
{
    direction_ = direction / directionLength_;
    computeInverse();
}

void Ray::computeInverse()
{
    // Reciprocals are computed once here so the slab tests can multiply instead of divide. A zero
    // component gives +-infinity.
    inverseDirection_ = Vector3(1.0f / direction_.x, 1.0f / direction_.y, 1.0f / direction_.z);
}

void Ray::update(const Transform& t)
{
    origin_ = t.get_position();
    // Turns the direction it already has, so two updates by a 90-degree rotation leave it turned
    // 180 degrees.
    direction_ = t.get_quaternion().rotVector3(direction_);
    computeInverse();
}

bool Ray::intersects(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: return intersectRayAABox(*this, static_cast<const AABox&>(other));
    case ST_BOX: return intersectRayBox(*this, static_cast<const Box&>(other));
    case ST_CONVEX:
    // Pyramid and Frustum carry Convex geometry under their own tags, so they share the Convex
    // test.
    case ST_PYRAMID:
    case ST_FRUSTUM: return intersectRayConvex(*this, static_cast<const Convex&>(other));
    case ST_SPHERE: return intersectRaySphere(*this, static_cast<const Sphere&>(other));
    default: return noIntersectionTest();
    }
}

bool Ray::contains(const Shape&) const
{
    return false;
}

void Ray::getBounds(AABox& target) const
{
    // Unbounded, infinity x 0 is NaN on an axis the ray does not move along; min and max
    // skip NaN, so that axis stays at the origin's value.
    Vector3 end = origin_ + direction_ * length_;
    // For example, origin (0, 0, 0), direction (1, 0, 0) and length 5 give bounds (0, 0, 0) to (5,
    // 0, 0) with size (5, 0, 0).
    Vector3 low(origin_);
    Vector3 high(origin_);
    low.min(end);
    high.max(end);
    target.min = low;
    target.max = high;
    target.size = high - low;
}

Shape* Ray::clone() const
{
    return new Ray(*this);
}

} // namespace qalder
