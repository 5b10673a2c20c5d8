/*
 * Keeps a sphere's local definition and its world placement, which update recomputes from a
 * Transform. intersects passes the pair to the pairwise tests chosen by the other shape's type,
 * and contains handles only sphere in sphere. The bounds methods work from the world centre and
 * radius.
 */
#include "math/Sphere.h"

#include "core/Log.h"
#include "math/AABox.h"
#include "math/BoundsTest.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/ShapeIntersection.h"
#include "math/Transform.h"

#include <cmath>

namespace qalder {

Sphere::Sphere() : Shape(ST_SPHERE) {}

Sphere::Sphere(const Vector3& sphereCentre, float sphereRadius)
    : Shape(ST_SPHERE), centre(sphereCentre), radius(sphereRadius), localCentre(sphereCentre), localRadius(sphereRadius)
{
}

Sphere::Sphere(const Transform& t) : Shape(ST_SPHERE)
{
    update(t);
}

void Sphere::update(const Transform& t)
{
    centre = t.transformPoint(localCentre);
    // A mirrored sphere (negative scale) is as large as its image.
    const Vector3& scale = t.get_scale();
    // t is const here, so the const get_scale() is chosen and the matrix is not marked dirty.
    // Example: scale (-2, 1, 0.5) and local radius 3 give radius max(2, 1, 0.5) x 3 = 6.
    radius = Vector3(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)).max() * localRadius;
}

bool Sphere::intersects(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: {
        const auto& box = static_cast<const AABox&>(other);
        return intersectAABoxSphere(box.min, box.max, centre, radius);
    }
    case ST_BOX: return intersectBoxSphere(static_cast<const Box&>(other), *this);
    case ST_CONVEX:
    case ST_PYRAMID:
    case ST_FRUSTUM: return intersectConvexSphere(static_cast<const Convex&>(other), *this);
    case ST_SPHERE: return intersectSphereSphere(*this, static_cast<const Sphere&>(other));
    default: return noIntersectionTest();
    }
}

bool Sphere::contains(const Shape& other) const
{
    if (other.getType() == ST_SPHERE) {
        const auto& inner = static_cast<const Sphere&>(other);
        // Strict: outer radius 5 at the origin and inner radius 2 at (3, 0, 0) touch inside, and 3
        // < 5 - 2 is false.
        return (centre - inner.centre).length() < radius - inner.radius;
    }
    Logger::warning("No contains test for these shapes :(");
    return false;
}

void Sphere::getBounds(AABox& target) const
{
    // Example: centre (1, 2, 3) and radius 2 give min (-1, 0, 1), max (3, 4, 5) and size (4, 4,
    // 4).
    target.min = centre - radius;
    target.max = centre + radius;
    target.size = target.max - target.min;
}

void Sphere::getBoundsTest(BoundsTest& test) const
{
    test.setSphere(centre, radius);
    test.setDecisive(false, true);
}

Shape* Sphere::clone() const
{
    return new Sphere(*this);
}

} // namespace qalder
