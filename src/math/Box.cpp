/*
 * Implements the oriented box as the unit cube around the origin, carried by world_. world_ is the
 * transform of the last update() composed with the local transform local_. Corners are the cube's
 * ±0.5 points taken through world_. Containment checks those points or the other shape's vertices
 * one by one. Bounds come from the centre and the half scale when the box is unturned, else from
 * all eight corners. getBoundsTest() gives partitions the six face planes plus those bounds.
 */
#include "math/Box.h"

#include "core/Log.h"
#include "math/AABox.h"
#include "math/BoundsTest.h"
#include "math/Convex.h"
#include "math/ShapeIntersection.h"
#include "math/Sphere.h"

#include <cmath>

namespace qalder {

Box::Box() : Shape(ST_BOX) {}

// The unit cube scaled by the local transform is width by height by depth.
Box::Box(float width, float height, float depth) : Shape(ST_BOX)
{
    local_.setScale(width, height, depth);
    localIdentity_ = isIdentity(local_);
}

// The comparison is exact: any drift only sends update() down the full product, which gives the
// same result.
bool Box::isIdentity(const Transform& t)
{
    const Quaternion& q = t.get_quaternion();
    const Vector3& p = t.get_position();
    const Vector3& s = t.get_scale();
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f && p.x == 0.0f && p.y == 0.0f && p.z == 0.0f &&
           s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
}

void Box::update(const Transform& t)
{
    // t x identity, without the products that would leave every part as it is.
    if (localIdentity_)
        world_ = Transform(t.get_quaternion().normalized(), t.get_position(), t.get_scale());
    else
        world_ = t * local_;
}

bool Box::intersects(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: return intersectAABoxBox(static_cast<const AABox&>(other), *this);
    case ST_BOX: return intersectBoxBox(*this, static_cast<const Box&>(other));
    case ST_CONVEX:
    case ST_PYRAMID:
    case ST_FRUSTUM: return intersectBoxConvex(*this, static_cast<const Convex&>(other));
    case ST_SPHERE: return intersectBoxSphere(*this, static_cast<const Sphere&>(other));
    default: return noIntersectionTest();
    }
}

// A box is convex, so holding every corner or vertex of a convex shape means holding the whole
// shape.
bool Box::contains(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: {
        const auto& box = static_cast<const AABox&>(other);
        for (int k = 0; k < 8; ++k) {
            if (!containsPoint(box.getCorner(k)))
                return false;
        }
        return true;
    }
    case ST_BOX: {
        Vector3 corners[8];
        static_cast<const Box&>(other).getCorners(corners);
        for (const Vector3& corner : corners) {
            if (!containsPoint(corner))
                return false;
        }
        return true;
    }
    case ST_CONVEX:
    case ST_PYRAMID:
    case ST_FRUSTUM:
        for (const Vector3& vertex : static_cast<const Convex&>(other).getWorldVertices()) {
            if (!containsPoint(vertex))
                return false;
        }
        return true;
    default: Logger::warning("Not implemented"); return false;
    }
}

void Box::getBounds(AABox& target) const
{
    const Quaternion& turn = world_.get_quaternion();
    // q and -q are the same rotation, so w = -1 is unturned too.
    if (turn.x == 0.0f && turn.y == 0.0f && turn.z == 0.0f && (turn.w == 1.0f || turn.w == -1.0f)) {
        // Unturned: the corners are the centre plus or minus the half size, as the corner
        // transform would give them exactly.
        Vector3 half = world_.get_scale() * 0.5f;
        // A box scaled down to nearly nothing gets the single point at its centre as bounds.
        if (withinEpsilon(half.length2(), 0.0f))
            half = Vector3();
        half = Vector3(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
        const Vector3& centre = world_.get_position();
        target.min = centre + (-half);
        target.max = centre + half;
        target.size = target.max - target.min;
        return;
    }
    // Turned boxes take the component-wise min and max over the eight world corners.
    Vector3 corners[8];
    getCorners(corners);
    Vector3 low(mathFloatMax, mathFloatMax, mathFloatMax);
    Vector3 high(-mathFloatMax, -mathFloatMax, -mathFloatMax);
    for (const Vector3& corner : corners) {
        low.min(corner);
        high.max(corner);
    }
    target.min = low;
    target.max = high;
    target.size = high - low;
}

// Each face pair bounds the projection on axis j. For example, axis (1,0,0), position x = 4 and
// half 1 give x - 3 >= 0 and 5 - x >= 0, which is 3 <= x <= 5.
void Box::getBoundsTest(BoundsTest& test) const
{
    const Matrix3x3 axes = world_.getRotationMatrix();
    const Vector3 scale = world_.get_scale();
    const float half[3] = {std::fabs(scale.x) * 0.5f, std::fabs(scale.y) * 0.5f, std::fabs(scale.z) * 0.5f};
    for (int j = 0; j < 3; ++j) {
        const Vector3 axis = axes.getColumn(j);
        const float p = axis.dot(world_.get_position());
        test.addPlane(axis, half[j] - p);
        test.addPlane(-axis, half[j] + p);
    }
    AABox bounds;
    getBounds(bounds);
    // The world bounds add a quick box reject. turned() drops that box because planes are present.
    test.setBox(bounds.min, bounds.max);
    // Box against box also separates along edge crosses, which the planes do not.
    test.setDecisive(false, false);
}

Shape* Box::clone() const
{
    return new Box(*this);
}

void Box::setLocalTransform(const Transform& t)
{
    // This recovers the transform of the last update(), so world_ follows the new local transform
    // without waiting for the next update.
    Transform outer = world_ * local_.inverse();
    local_ = t;
    localIdentity_ = isIdentity(t);
    world_ = outer * t;
}

void Box::getCorners(Vector3 (&corners)[8]) const
{
    // The bits pick the corners in the same order as AABox::getCorner.
    for (int k = 0; k < 8; ++k) {
        Vector3 unit((k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f);
        corners[k] = world_.transformPoint(unit);
    }
}

bool Box::containsPoint(const Vector3& p) const
{
    // The inverse rotation brings p into the box's axes. There the box spans half of |scale| on
    // each side of the centre.
    Vector3 v = world_.get_quaternion().inverse().rotVector3(p - world_.get_position());
    // A mirrored box covers the same cube as its image.
    const Vector3& scale = world_.get_scale();
    Vector3 half = Vector3(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)) * 0.5f;
    return -half.x <= v.x && v.x <= half.x && -half.y <= v.y && v.y <= half.y && -half.z <= v.z && v.z <= half.z;
}

} // namespace qalder
