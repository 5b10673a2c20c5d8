#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

/// An object's world-space axis-aligned bounds as partitions keep them, beside the object list.
struct WorldBounds
{
    enum Flags : uint32_t
    {
        /// No volume: every query takes the object without a shape test.
        Everywhere = 1,
        /// A box or a sphere: bounds wholly inside a query shape answer for the volume.
        Simple = 2,
        /// The bounds are the volume itself (an axis-aligned box).
        Exact = 4,
    };

    Vector3 min;
    uint32_t flags = Everywhere;
    Vector3 max;
    uint32_t spare = 0;
};

/// A query shape's test against axis-aligned boxes, in float, from plane data worked out once
/// per query. Conservative: Outside only when the shape cannot touch the box, Inside only when
/// the box lies wholly within it. A shape that gives no data leaves the test inactive, and the
/// caller tests the shapes themselves.
class BoundsTest
{
public:
    enum Result
    {
        Outside,
        Partial,
        Inside,
    };

    static constexpr uint32_t MaxPlanes = 12;

    BoundsTest() = default;

    /// Inside where normal . p + offset >= 0. Past MaxPlanes the test gives up (stays inactive).
    void addPlane(const Vector3& normal, float offset);
    /// The shape lies within [min, max]; boxes outside it are Outside.
    void setBox(const Vector3& min, const Vector3& max);
    void setSphere(const Vector3& centre, float radius);
    /// decidesAll: a Partial answer is the shape's own answer whatever the volume;
    /// decidesExact: it is for volumes whose bounds are exact.
    void setDecisive(bool decidesAll, bool decidesExact);
    /// The same test in a frame whose axes are x, y and z in this one (orthonormal): its planes
    /// and sphere turn; a box becomes six planes when there are no planes, which otherwise bound
    /// the shape already. Nothing is decisive there.
    BoundsTest turned(const Vector3& x, const Vector3& y, const Vector3& z) const;

    bool isActive() const { return active_ && !overflow_; }
    bool decidesAll() const { return decidesAll_; }
    bool decidesExact() const { return decidesExact_; }

    bool outside(const Vector3& min, const Vector3& max) const
    {
        if (hasBox_ && (min.x > boxMax_.x || min.y > boxMax_.y || min.z > boxMax_.z || boxMin_.x > max.x ||
                        boxMin_.y > max.y || boxMin_.z > max.z))
            return true;
        for (uint32_t i = 0; i < planeCount_; ++i) {
            // The corner farthest along the normal: behind the plane, the whole box is.
            if (atCorner(planes_[i], max, min) < 0.0f)
                return true;
        }
        if (hasSphere_)
            return sphereDistance2(min, max) > radius2_;
        return false;
    }

    /// Only meaningful for a box that is not outside.
    bool inside(const Vector3& min, const Vector3& max) const;

    Result classify(const Vector3& min, const Vector3& max) const
    {
        if (outside(min, max))
            return Outside;
        return inside(min, max) ? Inside : Partial;
    }

private:
    struct Plane
    {
        float nx, ny, nz, offset;
    };

    /// The plane's value at the corner that takes `along` where the normal is positive and
    /// `against` elsewhere.
    static float atCorner(const Plane& p, const Vector3& along, const Vector3& against)
    {
        const float x = p.nx > 0.0f ? along.x : against.x;
        const float y = p.ny > 0.0f ? along.y : against.y;
        const float z = p.nz > 0.0f ? along.z : against.z;
        return p.nx * x + p.ny * y + p.nz * z + p.offset;
    }
    float sphereDistance2(const Vector3& min, const Vector3& max) const;

    Plane planes_[MaxPlanes];
    uint32_t planeCount_ = 0;
    Vector3 boxMin_;
    Vector3 boxMax_;
    Vector3 centre_;
    float radius_ = 0.0f;
    float radius2_ = 0.0f;
    bool hasBox_ = false;
    bool hasSphere_ = false;
    bool active_ = false;
    bool overflow_ = false;
    bool decidesAll_ = false;
    bool decidesExact_ = false;
};

} // namespace qalder
