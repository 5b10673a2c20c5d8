#include "math/ShapeIntersection.h"

#include "core/Error.h"
#include "core/Log.h"
#include "math/AABox.h"
#include "math/Box.h"
#include "math/Ray.h"
#include "math/Sphere.h"

#include <cmath>
#include <utility>

namespace qalder {

namespace {

float component(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The interval that points cover along n.
Convex::Normal project(const Vector3* points, uint32_t count, const Vector3& n)
{
    Convex::Normal interval{n, mathFloatMax, -mathFloatMax};
    for (uint32_t i = 0; i < count; ++i) {
        float d = n.dot(points[i]);
        if (d < interval.min)
            interval.min = d;
        if (d > interval.max)
            interval.max = d;
    }
    return interval;
}

void aaboxCorners(const AABox& box, Vector3 (&corners)[8])
{
    for (int k = 0; k < 8; ++k)
        corners[k] = box.getCorner(k);
}

// Every stored normal of the convex against the points' interval along it.
bool overlapOnNormals(const Convex& convex, const Vector3* points, uint32_t count)
{
    for (const Convex::Normal& stored : convex.getNormals()) {
        if (!intervalsOverlap(stored, project(points, count, stored.normal)))
            return false;
    }
    return true;
}

// Half the box's world size on each of its axes. A mirrored box (negative scale) covers the
// same cube as its image, so only the size's magnitude counts.
Vector3 halfSize(const Box& box)
{
    const Vector3& scale = box.getWorld().get_scale();
    return Vector3(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)) * 0.5f;
}

// The part of a ray within distance [tnear, tfar] of its origin, narrowed slab by slab.
struct RaySpan
{
    float tnear = -rayLengthInfinity;
    float tfar = rayLengthInfinity;

    // Narrows to where origin + t x direction lies in the slab low <= n . p <= high, with
    // start = n . origin and rate = n . direction. False once nothing is left.
    bool clip(float start, float rate, float low, float high)
    {
        if (rate == 0.0f) {
            // Parallel to the slab: wholly inside it (faces count) or wholly outside.
            return start >= low && start <= high;
        }
        float t1 = (low - start) / rate;
        float t2 = (high - start) / rate;
        if (t1 > t2)
            std::swap(t1, t2);
        if (t1 > tnear)
            tnear = t1;
        if (t2 < tfar)
            tfar = t2;
        return tnear <= tfar;
    }

    // The same rule as the axis-aligned slab test: ahead of the origin, entered strictly
    // before the ray's end.
    bool hits(const Ray& ray) const { return tfar >= 0.0f && tnear <= tfar && tnear < ray.getLength(); }
};

} // namespace

bool noIntersectionTest()
{
    Logger::warning("No intersection test for these shapes :(");
    return false;
}

bool intervalsOverlap(const Convex::Normal& stored, const Convex::Normal& computed)
{
    if (!(stored.normal == computed.normal))
        reportError(1, "Can only intersect equal normals!");
    return computed.max >= stored.min && stored.max >= computed.min;
}

bool intersectAABoxAABox(const AABox& a, const AABox& b)
{
    for (int i = 0; i < 3; ++i) {
        if (component(a.min, i) > component(b.max, i) || component(b.min, i) > component(a.max, i))
            return false;
    }
    return true;
}

bool intersectAABoxBox(const AABox& box, const Box& oriented)
{
    AABox bounds;
    oriented.getBounds(bounds);
    if (!intersectAABoxAABox(box, bounds))
        return false;

    // The box's corners in the oriented box's frame.
    const Transform& world = oriented.getWorld();
    Quaternion toLocal = world.get_quaternion().inverse();
    Vector3 smallest(mathFloatMax, mathFloatMax, mathFloatMax);
    Vector3 largest(-mathFloatMax, -mathFloatMax, -mathFloatMax);
    for (int k = 0; k < 8; ++k) {
        Vector3 v = toLocal.rotVector3(box.getCorner(k) - world.get_position());
        smallest.min(v);
        largest.max(v);
    }
    Vector3 half = halfSize(oriented);
    for (int i = 0; i < 3; ++i) {
        if (-component(half, i) > component(largest, i) || component(half, i) < component(smallest, i))
            return false;
    }
    return true;
}

bool intersectAABoxConvex(const AABox& box, const Convex& convex)
{
    if (!intersectAABoxAABox(box, convex.getBoundsBox()))
        return false;
    Vector3 corners[8];
    aaboxCorners(box, corners);
    return overlapOnNormals(convex, corners, 8);
}

bool intersectAABoxSphere(const Vector3& min, const Vector3& max, const Vector3& centre, float radius)
{
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float c = component(centre, i);
        float low = component(min, i);
        float high = component(max, i);
        if (c < low) {
            float e = c - low;
            if (e < -radius)
                return false;
            d += e * e;
        } else if (c > high) {
            float e = c - high;
            if (radius < e)
                return false;
            d += e * e;
        }
    }
    return d <= radius * radius;
}

bool intersectBoxConvex(const Box& box, const Convex& convex)
{
    // The convex's face normals.
    Vector3 corners[8];
    box.getCorners(corners);
    if (!overlapOnNormals(convex, corners, 8))
        return false;

    // The box's own axes.
    const Transform& world = box.getWorld();
    Matrix3x3 axes = world.getRotationMatrix();
    Vector3 half = halfSize(box);
    const Array<Vector3>& vertices = convex.getWorldVertices();
    for (int j = 0; j < 3; ++j) {
        Vector3 axis = axes.getColumn(j);
        Convex::Normal interval = project(vertices.items(), vertices.count(), axis);
        float p = axis.dot(world.get_position());
        if (p + component(half, j) < interval.min || interval.max < p - component(half, j))
            return false;
    }
    return true;
}

bool intersectBoxBox(const Box& a, const Box& b)
{
    // Separating axes: three face axes of each box and the nine edge crosses.
    const Transform& aWorld = a.getWorld();
    const Transform& bWorld = b.getWorld();
    Vector3 aAxes[3], bAxes[3];
    float aHalf[3], bHalf[3];
    for (int i = 0; i < 3; ++i) {
        Vector3 unit(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        aAxes[i] = aWorld.get_quaternion().rotVector3(unit);
        bAxes[i] = bWorld.get_quaternion().rotVector3(unit);
        aHalf[i] = std::fabs(component(aWorld.get_scale(), i)) * 0.5f;
        bHalf[i] = std::fabs(component(bWorld.get_scale(), i)) * 0.5f;
    }
    const Vector3 between = bWorld.get_position() - aWorld.get_position();
    auto separates = [&](const Vector3& axis) {
        float reach = 0.0f;
        for (int i = 0; i < 3; ++i)
            reach += aHalf[i] * std::fabs(axis.dot(aAxes[i])) + bHalf[i] * std::fabs(axis.dot(bAxes[i]));
        return std::fabs(axis.dot(between)) > reach;
    };
    for (int i = 0; i < 3; ++i) {
        if (separates(aAxes[i]) || separates(bAxes[i]))
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Near-parallel edges give a near-zero cross that can only separate by rounding;
            // the face axes already cover that case.
            Vector3 axis = aAxes[i].cross(bAxes[j]);
            if (axis.length2() > 1e-6f && separates(axis))
                return false;
        }
    }
    return true;
}

bool intersectBoxSphere(const Box& box, const Sphere& sphere)
{
    const Transform& world = box.getWorld();
    Vector3 centre = world.get_quaternion().inverse().rotVector3(sphere.centre - world.get_position());
    Vector3 half = halfSize(box);
    return intersectAABoxSphere(-half, half, centre, sphere.radius);
}

bool intersectConvexSphere(const Convex& convex, const Sphere& sphere)
{
    // Each stored direction bounds the hull on both sides, so a sphere wholly past either
    // bound is outside. Spheres near an edge or corner may pass: conservative.
    for (const Convex::Normal& stored : convex.getNormals()) {
        float d = stored.normal.dot(sphere.centre);
        if (d + sphere.radius < stored.min || stored.max < d - sphere.radius)
            return false;
    }
    return true;
}

bool intersectConvexConvex(const Convex& a, const Convex& b)
{
    const Array<Vector3>& aVertices = a.getWorldVertices();
    const Array<Vector3>& bVertices = b.getWorldVertices();
    return overlapOnNormals(a, bVertices.items(), bVertices.count()) &&
           overlapOnNormals(b, aVertices.items(), aVertices.count());
}

bool intersectRayAABox(const Ray& ray, const AABox& box)
{
    float tnear = -rayLengthInfinity;
    float tfar = rayLengthInfinity;
    for (int i = 0; i < 3; ++i) {
        float origin = component(ray.getOrigin(), i);
        float inverse = component(ray.getInverseDirection(), i);
        float t1 = (component(box.min, i) - origin) * inverse;
        float t2 = (component(box.max, i) - origin) * inverse;
        // NaN is 0 x infinity: the ray runs inside one of this slab's faces, which counts
        // as inside (faces are inclusive), so the slab sets no limit.
        if (std::isnan(t1) || std::isnan(t2))
            continue;
        float nearI = t1 < t2 ? t1 : t2;
        float farI = t1 < t2 ? t2 : t1;
        if (nearI > tnear)
            tnear = nearI;
        if (farI < tfar)
            tfar = farI;
    }
    if (tfar < 0.0f || tnear > tfar)
        return false;
    return tnear < ray.getLength();
}

bool intersectRayBox(const Ray& ray, const Box& box)
{
    const Transform& world = box.getWorld();
    const Matrix3x3 axes = world.getRotationMatrix();
    const Vector3 half = halfSize(box);
    RaySpan span;
    for (int j = 0; j < 3; ++j) {
        const Vector3 axis = axes.getColumn(j);
        const float centre = axis.dot(world.get_position());
        if (!span.clip(axis.dot(ray.getOrigin()), axis.dot(ray.getDirection()), centre - component(half, j),
                       centre + component(half, j)))
            return false;
    }
    return span.hits(ray);
}

bool intersectRayConvex(const Ray& ray, const Convex& convex)
{
    // The hull is the meeting of its face slabs, so clipping the ray by each is exact.
    if (convex.getNormals().isEmpty())
        return false;
    RaySpan span;
    for (const Convex::Normal& slab : convex.getNormals()) {
        if (!span.clip(slab.normal.dot(ray.getOrigin()), slab.normal.dot(ray.getDirection()), slab.min, slab.max))
            return false;
    }
    return span.hits(ray);
}

bool intersectRaySphere(const Ray& ray, const Sphere& sphere)
{
    const Vector3& direction = ray.getDirection();
    float r = sphere.radius;
    if (ray.getLength() == rayLengthInfinity) {
        Vector3 m = ray.getOrigin() - sphere.centre;
        float b = m.dot(direction);
        return b * b - (m.dot(m) - r * r) >= 0.0f;
    }
    Vector3 v = sphere.centre - ray.getOrigin();
    float t = v.dot(direction);
    if (t < 0.0f)
        t = 0.0f;
    else if (t > ray.getLength())
        t = ray.getLength();
    Vector3 closest = direction * t;
    return (v - closest).length2() <= r * r;
}

bool intersectSphereSphere(const Sphere& a, const Sphere& b)
{
    float reach = a.radius + b.radius;
    return (a.centre - b.centre).length2() < reach * reach;
}

bool containsAABoxAABox(const AABox& outer, const AABox& inner)
{
    for (int i = 0; i < 3; ++i) {
        if (!(component(inner.min, i) >= component(outer.min, i) && component(inner.max, i) <= component(outer.max, i)))
            return false;
    }
    return true;
}

bool containsConvexAABox(const Convex& convex, const AABox& box)
{
    if (!containsAABoxAABox(convex.getBoundsBox(), box))
        return false;
    Vector3 corners[8];
    aaboxCorners(box, corners);
    for (const Convex::Normal& stored : convex.getNormals()) {
        Convex::Normal interval = project(corners, 8, stored.normal);
        if (!(interval.min >= stored.min && interval.max <= stored.max))
            return false;
    }
    return true;
}

} // namespace qalder
