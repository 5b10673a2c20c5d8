/*
 * A convex hull shape that keeps its world vertices, one record per face direction and an
 * axis-aligned bound, all three built again on each setGeometry or update. Normals and bounds are
 * computed after the world vertices, because both read them. intersects dispatches on the other
 * shape's type to free functions, while contains answers only for an axis-aligned box.
 * getBoundsTest hands the face slabs and the bound to a BoundsTest.
 */
#include "math/Convex.h"

#include "core/Log.h"
#include "math/BoundsTest.h"
#include "math/Box.h"
#include "math/ShapeIntersection.h"
#include "math/Sphere.h"

namespace qalder {

Convex::Convex(const Array<Vector3>& vertices, const Array<uint32_t>& indices) : Shape(ST_CONVEX)
{
    setGeometry(vertices, indices);
}

// Leaves every array empty, so the subclass must supply geometry before the first update.
Convex::Convex(uint32_t type) : Shape(type) {}

void Convex::update(const Transform& t)
{
    updateConvex(t);
}

void Convex::updateConvex(const Transform& t)
{
    transform_ = t;
    // worldVertices_ needs as many entries as localVertices_, which setGeometry ensures by copying
    // the same array into both.
    for (uint32_t i = 0; i < localVertices_.count(); ++i)
        worldVertices_[i] = t.transformPoint(localVertices_[i]);
    computeNormals();
    computeBounds();
}

bool Convex::intersects(const Shape& other) const
{
    switch (other.getType()) {
    case ST_AABOX: return intersectAABoxConvex(static_cast<const AABox&>(other), *this);
    case ST_BOX: return intersectBoxConvex(static_cast<const Box&>(other), *this);
    case ST_CONVEX:
    case ST_PYRAMID:
    // Pyramid and Frustum shapes derive from Convex, so the static_cast is valid for them.
    case ST_FRUSTUM: return intersectConvexConvex(*this, static_cast<const Convex&>(other));
    case ST_SPHERE: return intersectConvexSphere(*this, static_cast<const Sphere&>(other));
    default: return noIntersectionTest();
    }
}

bool Convex::contains(const Shape& other) const
{
    if (other.getType() == ST_AABOX)
        return containsConvexAABox(*this, static_cast<const AABox&>(other));
    // Any shape other than an axis-aligned box is logged and answered false.
    Logger::warning("No containment test for these shapes :(");
    return false;
}

void Convex::getBounds(AABox& target) const
{
    target.min = bounds_.min;
    target.max = bounds_.max;
    target.size = bounds_.size;
}

void Convex::getBoundsTest(BoundsTest& test) const
{
    // The face slabs: their intersection is the hull itself.
    for (const Normal& slab : normals_) {
        // The two opposite planes of each record bound the hull to [min, max] along that
        // direction.
        test.addPlane(slab.normal, -slab.min);
        test.addPlane(-slab.normal, slab.max);
    }
    test.setBox(bounds_.min, bounds_.max);
    // On an axis-aligned box the shape test is these slabs and the bound.
    test.setDecisive(false, true);
}

Shape* Convex::clone() const
{
    return new Convex(*this);
}

void Convex::setGeometry(const Array<Vector3>& vertices, const Array<uint32_t>& indices)
{
    localVertices_ = vertices;
    worldVertices_ = vertices;
    indices_ = indices;
    computeNormals();
    computeBounds();
}

void Convex::computeNormals()
{
    // Empty the list but keep its storage: updates run every frame.
    while (!normals_.isEmpty())
        normals_.removeAt(normals_.count() - 1);

    // One record per face direction; parallel faces share it.
    for (uint32_t i = 0; i < indices_.count(); i += 3) {
        const Vector3& v0 = worldVertices_[indices_[i]];
        const Vector3& v1 = worldVertices_[indices_[i + 1]];
        const Vector3& v2 = worldVertices_[indices_[i + 2]];
        // The direction comes from the triangle's winding. The duplicate check uses exact
        // equality, so faces that are parallel only within rounding get separate records.
        Vector3 n = (v1 - v0).cross(v2 - v1).normalized();
        Vector3 opposite = -n;
        bool known = false;
        for (const Normal& stored : normals_) {
            if (stored.normal == n || stored.normal == opposite) {
                known = true;
                break;
            }
        }
        if (!known)
            normals_.add(Normal{n, mathFloatMax, -mathFloatMax});
    }

    // The interval each direction spans over the world vertices.
    for (Normal& record : normals_) {
        // Every world vertex counts, not only the face's own. For a cube from 0 to 2 and the
        // normal (1, 0, 0), the interval is [0, 2].
        for (const Vector3& v : worldVertices_) {
            float d = record.normal.dot(v);
            if (d < record.min)
                record.min = d;
            if (d > record.max)
                record.max = d;
        }
    }
}

void Convex::computeBounds()
{
    // With no vertices the bound stays inverted and its size is negative.
    Vector3 low(mathFloatMax, mathFloatMax, mathFloatMax);
    Vector3 high(-mathFloatMax, -mathFloatMax, -mathFloatMax);
    for (const Vector3& v : worldVertices_) {
        low.min(v);
        high.max(v);
    }
    bounds_.min = low;
    bounds_.max = high;
    bounds_.size = high - low;
}

} // namespace qalder
