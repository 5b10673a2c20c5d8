/*
 * Fills and evaluates a query's conservative box test. A shape adds planes, a bounding box or a
 * sphere, then marks how decisive its answers are. Partitions call classify() for each node or
 * object box. turned() rebuilds the same test in a rotated frame by feeding the turned parts back
 * through the same setters.
 */
#include "math/BoundsTest.h"

namespace qalder {

// The test is marked active even on overflow, so isActive() reads false from then on and the
// caller falls back to exact shape tests.
void BoundsTest::addPlane(const Vector3& normal, float offset)
{
    active_ = true;
    if (planeCount_ == MaxPlanes) {
        overflow_ = true;
        return;
    }
    planes_[planeCount_++] = {normal.x, normal.y, normal.z, offset};
}

void BoundsTest::setBox(const Vector3& min, const Vector3& max)
{
    active_ = true;
    hasBox_ = true;
    boxMin_ = min;
    boxMax_ = max;
}

void BoundsTest::setSphere(const Vector3& centre, float radius)
{
    active_ = true;
    hasSphere_ = true;
    centre_ = centre;
    radius_ = radius;
    // The squared radius is kept so that outside() and inside() compare squared distances and
    // never take a square root.
    radius2_ = radius * radius;
}

void BoundsTest::setDecisive(bool decidesAll, bool decidesExact)
{
    decidesAll_ = decidesAll;
    // Deciding for every volume includes deciding for exact ones.
    decidesExact_ = decidesAll || decidesExact;
}

// The result starts inactive and not decisive, and only the setters below switch it on. Plane
// offsets stay the same, because rotating both the normal and the point about the origin keeps
// their dot product.
BoundsTest BoundsTest::turned(const Vector3& x, const Vector3& y, const Vector3& z) const
{
    BoundsTest result;
    if (!active_)
        return result;
    // Gives v's components along x, y and z, which are its coordinates in the new frame.
    const auto turn = [&](float a, float b, float c) {
        const Vector3 v(a, b, c);
        return Vector3(x.dot(v), y.dot(v), z.dot(v));
    };
    for (uint32_t i = 0; i < planeCount_; ++i)
        result.addPlane(turn(planes_[i].nx, planes_[i].ny, planes_[i].nz), planes_[i].offset);
    // Each box face becomes a half-space. For example, boxMin.x = 2 gives the normal (1,0,0) with
    // offset -2, which is inside where x >= 2, and boxMax.x gives x <= max through the reversed
    // normal.
    if (hasBox_ && planeCount_ == 0) {
        result.addPlane(turn(1.0f, 0.0f, 0.0f), -boxMin_.x);
        result.addPlane(turn(-1.0f, 0.0f, 0.0f), boxMax_.x);
        result.addPlane(turn(0.0f, 1.0f, 0.0f), -boxMin_.y);
        result.addPlane(turn(0.0f, -1.0f, 0.0f), boxMax_.y);
        result.addPlane(turn(0.0f, 0.0f, 1.0f), -boxMin_.z);
        result.addPlane(turn(0.0f, 0.0f, -1.0f), boxMax_.z);
    }
    if (hasSphere_)
        result.setSphere(turn(centre_.x, centre_.y, centre_.z), radius_);
    // A source that already dropped planes must stay inactive after turning.
    result.overflow_ = result.overflow_ || overflow_;
    return result;
}

bool BoundsTest::inside(const Vector3& min, const Vector3& max) const
{
    if (hasBox_ && !(min.x >= boxMin_.x && min.y >= boxMin_.y && min.z >= boxMin_.z && max.x <= boxMax_.x &&
                     max.y <= boxMax_.y && max.z <= boxMax_.z))
        return false;
    for (uint32_t i = 0; i < planeCount_; ++i) {
        // The corner nearest along the normal: in front of the plane, the whole box is.
        if (atCorner(planes_[i], min, max) < 0.0f)
            return false;
    }
    // Along each axis the farther face decides. For example, centre 0 and box [-1,2] give a = 1
    // and b = 2, so 2 is squared into d.
    if (hasSphere_) {
        // The farthest corner within the radius.
        float d = 0.0f;
        const float low[3] = {min.x, min.y, min.z};
        const float high[3] = {max.x, max.y, max.z};
        const float c[3] = {centre_.x, centre_.y, centre_.z};
        for (int i = 0; i < 3; ++i) {
            const float a = c[i] - low[i];
            const float b = high[i] - c[i];
            const float e = a > b ? a : b;
            d += e * e;
        }
        if (d > radius2_)
            return false;
    }
    return true;
}

// Each axis adds the gap to the nearer face, or nothing when the centre lies within that face's
// span. For example, centre x = 5 and box [0,3] add 4.
float BoundsTest::sphereDistance2(const Vector3& min, const Vector3& max) const
{
    // The nearest point of the box to the centre.
    float d = 0.0f;
    const float low[3] = {min.x, min.y, min.z};
    const float high[3] = {max.x, max.y, max.z};
    const float c[3] = {centre_.x, centre_.y, centre_.z};
    for (int i = 0; i < 3; ++i) {
        float e = 0.0f;
        if (c[i] < low[i])
            e = c[i] - low[i];
        else if (c[i] > high[i])
            e = c[i] - high[i];
        d += e * e;
    }
    return d;
}

} // namespace qalder
