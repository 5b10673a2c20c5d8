/*
 * Implements the axis-aligned box shape. update() recentres it on a transform's position using the
 * stored local size, and intersects() and contains() pick a free test function by the other
 * shape's type. For most other shapes, containment tests only the other shape's bounds, found
 * through its own getBounds(). getBoundsTest() hands partition queries this box's own corners.
 */
#include "math/AABox.h"

#include "core/Log.h"
#include "math/BoundsTest.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/ShapeIntersection.h"
#include "math/Sphere.h"
#include "math/Transform.h"

#include <cmath>

namespace qalder {

AABox::AABox() : AABox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)) {}

AABox::AABox(const Vector3& minCorner, const Vector3& maxCorner)
    : Shape(ST_AABOX), min(minCorner), max(maxCorner), size(maxCorner - minCorner)
{
}

AABox::AABox(float width, float height, float depth)
    : Shape(ST_AABOX),
      min(-width / 2.0f, -height / 2.0f, -depth / 2.0f),
      max(width / 2.0f, height / 2.0f, depth / 2.0f),
      size(width, height, depth)
{
}

// The box keeps size and only moves min and max, so repeated updates never compound. For example,
// size (2,1,1), scale (1,-2,1) and position (5,0,0) give half (1,1,0.5), so min is (4,-1,-0.5) and
// max is (6,1,0.5).
void AABox::update(const Transform& t)
{
    // A mirrored box (negative scale) covers the same span as its image.
    Vector3 half = t.get_scale() * size * 0.5f;
    half = Vector3(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    min = t.get_position() - half;
    max = t.get_position() + half;
}

bool AABox::intersects(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: return intersectAABoxAABox(*this, static_cast<const AABox&>(other));
    case ST_BOX: return intersectAABoxBox(*this, static_cast<const Box&>(other));
    case ST_CONVEX:
    case ST_PYRAMID:
    case ST_FRUSTUM: return intersectAABoxConvex(*this, static_cast<const Convex&>(other));
    case ST_SPHERE: {
        const auto& sphere = static_cast<const Sphere&>(other);
        return intersectAABoxSphere(min, max, sphere.centre, sphere.radius);
    }
    default: return noIntersectionTest();
    }
}

bool AABox::contains(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: return containsAABoxAABox(*this, static_cast<const AABox&>(other));
    case ST_BOX:
    case ST_CONVEX:
    case ST_FRUSTUM:
    case ST_SPHERE: {
        // The default unit box is only a target: getBounds overwrites its min and max. The other
        // shape then counts as contained when its bounds are.
        AABox bounds;
        other.getBounds(bounds);
        return containsAABoxAABox(*this, bounds);
    }
    default: Logger::warning("No containment test for these shapes :("); return false;
    }
}

void AABox::getBounds(AABox& target) const
{
    target.min = min;
    target.max = max;
}

void AABox::getBoundsTest(BoundsTest& test) const
{
    test.setBox(min, max);
    // The box test is this shape exactly, so a Partial answer stands for every volume whose bounds
    // are exact.
    test.setDecisive(false, true);
}

Shape* AABox::clone() const
{
    return new AABox(*this);
}

} // namespace qalder
