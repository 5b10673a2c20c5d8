#pragma once

#include "math/Convex.h"
#include "math/Vector3.h"

namespace qalder {

class AABox;
class Box;
class Ray;
class Sphere;

// The pairwise shape tests behind Shape::intersects and Shape::contains. They only read both
// shapes and allocate nothing, so they may run on several threads at once. The convex tests
// use face normals and box axes only (no edge-edge axes): conservative, never a false miss.
// Box-Box uses every separating axis and is exact. A box mirrored by a negative scale is
// tested as the cube it covers.

/// Logs "No intersection test for these shapes :(" and answers false.
bool noIntersectionTest();

/// Touching boxes intersect.
bool intersectAABoxAABox(const AABox& a, const AABox& b);
bool intersectAABoxBox(const AABox& box, const Box& oriented);
bool intersectAABoxConvex(const AABox& box, const Convex& convex);
/// The box [min, max] against the sphere (centre, radius); touching counts.
bool intersectAABoxSphere(const Vector3& min, const Vector3& max, const Vector3& centre, float radius);
/// Touching boxes intersect.
bool intersectBoxBox(const Box& a, const Box& b);
bool intersectBoxConvex(const Box& box, const Convex& convex);
/// The closest point of the box to the sphere's centre; touching counts.
bool intersectBoxSphere(const Box& box, const Sphere& sphere);
/// False only when the sphere lies wholly outside one of the convex's face slabs; touching
/// counts.
bool intersectConvexSphere(const Convex& convex, const Sphere& sphere);
bool intersectConvexConvex(const Convex& a, const Convex& b);
/// Slab test; the entry distance must be strictly below the ray's length.
bool intersectRayAABox(const Ray& ray, const AABox& box);
/// The slab test in the box's own frame, by the same rule as Ray-AABox.
bool intersectRayBox(const Ray& ray, const Box& box);
/// The ray clipped by every face slab of the hull, by the same rule as Ray-AABox; exact.
bool intersectRayConvex(const Ray& ray, const Convex& convex);
/// An unbounded ray is tested as an infinite line: spheres behind its origin count as hit.
bool intersectRaySphere(const Ray& ray, const Sphere& sphere);
/// Strict: touching spheres do not intersect.
bool intersectSphereSphere(const Sphere& a, const Sphere& b);

/// Inclusive on every face.
bool containsAABoxAABox(const AABox& outer, const AABox& inner);
bool containsConvexAABox(const Convex& convex, const AABox& box);

/// Whether a stored interval and one computed along the same normal overlap (inclusive).
/// Different normals are the fatal error "Can only intersect equal normals!".
bool intervalsOverlap(const Convex::Normal& stored, const Convex::Normal& computed);

} // namespace qalder
