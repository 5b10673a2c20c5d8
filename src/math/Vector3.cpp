/*
 * Component-wise arithmetic of Vector3 plus its geometry helpers: angles, normalising, the
 * shortest-arc rotation between two directions and triangle normals. In-place normalising goes
 * through the shared normalizeInPlace, with a message of its own.
 */
#include "math/Vector3.h"

#include "core/Log.h"
#include "core/String.h"
#include "math/NormalizeInPlace.h"
#include "math/Quaternion.h"

#include <type_traits>

namespace qalder {

Vector3::Vector3(const double* values)
    : x(static_cast<float>(values[0])), y(static_cast<float>(values[1])), z(static_cast<float>(values[2]))
{
}

Vector3& Vector3::operator+=(const Vector3& b)
{
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
}

Vector3& Vector3::operator-=(const Vector3& b)
{
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
}

Vector3& Vector3::operator*=(const Vector3& b)
{
    x *= b.x;
    y *= b.y;
    z *= b.z;
    return *this;
}

Vector3& Vector3::operator/=(const Vector3& b)
{
    x /= b.x;
    y /= b.y;
    z /= b.z;
    return *this;
}

Vector3& Vector3::operator+=(float s)
{
    x += s;
    y += s;
    z += s;
    return *this;
}

Vector3& Vector3::operator-=(float s)
{
    x -= s;
    y -= s;
    z -= s;
    return *this;
}

Vector3& Vector3::operator*=(float s)
{
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

Vector3& Vector3::operator/=(float s)
{
    x /= s;
    y /= s;
    z /= s;
    return *this;
}

float Vector3::length() const
{
    return std::sqrt(length2());
}

float Vector3::distance(const Vector3& b) const
{
    return std::sqrt(distance2(b));
}

float Vector3::angle(const Vector3& b) const
{
    float l = std::sqrt(length2() * b.length2());
    if (withinEpsilon(l, 0.0f))
        return 0.0f;
    // Clamped to [-1, 1] for the same reason as in Vector2::angle: acos of a cosine rounded past 1
    // is NaN.
    float c = dot(b) / l;
    if (c < -1.0f)
        c = -1.0f;
    else if (c > 1.0f)
        c = 1.0f;
    return std::acos(c);
}

void Vector3::min(const Vector3& b)
{
    if (b.x < x)
        x = b.x;
    if (b.y < y)
        y = b.y;
    if (b.z < z)
        z = b.z;
}

void Vector3::max(const Vector3& b)
{
    if (b.x > x)
        x = b.x;
    if (b.y > y)
        y = b.y;
    if (b.z > z)
        z = b.z;
}

float Vector3::max() const
{
    float m = x > y ? x : y;
    return m > z ? m : z;
}

void Vector3::normalize()
{
    normalizeInPlace(*this, "Vector3:normalize: Vector has length 0!");
}

Vector3 Vector3::normalized() const
{
    // A squared length near 1 skips the square root. Only an exact zero warns, so (1e-10, 0, 0) is
    // still divided.
    float s = length2();
    if (withinEpsilon(s, 1.0f))
        return *this;
    if (s != 0.0f) {
        float l = std::sqrt(s);
        return {x / l, y / l, z / l};
    }
    Logger::warning("Vector3:normalized: Vector has length 0!");
    return {0.0f, 1.0f, 0.0f};
}

Quaternion Vector3::rotationTo(const Vector3& b) const
{
    Vector3 axis = cross(b);
    // For unit vectors at angle t, (a x b, a.b + 1) points the same way as (sin(t/2) axis,
    // cos(t/2)), so normalising it gives the rotation. Example: (1, 0, 0) to (0, 1, 0) gives (0,
    // 0, 1, 1), normalised (0, 0, 0.707, 0.707), 90 degrees about z.
    Quaternion q(axis.x, axis.y, axis.z, dot(b) + 1.0f);
    q.normalize();
    return q;
}

bool Vector3::triangleNormal(const Vector3& b, const Vector3& c, Vector3& normal) const
{
    Vector3 e1 = b - *this;
    Vector3 e2 = c - *this;
    // Degenerate means an edge from this point of (near) zero length, or two edges on one line
    // after normalising, equal or opposite within epsilon.
    if (withinEpsilon(e1.length2(), 0.0f) || withinEpsilon(e2.length2(), 0.0f))
        return false;
    e1.normalize();
    e2.normalize();
    if (e1 == e2 || e1 == -e2)
        return false;
    // Right-handed: (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1), so the points run
    // counter-clockwise seen from the normal's side.
    normal = e1.cross(e2).normalized();
    return true;
}

String Vector3::toString() const
{
    return String(String("{ X: ", String(x), " Y: ", String(y)), " Z: ", String(z), "}");
}

// Handed to scripts as a value type copied bytewise.
static_assert(std::is_trivially_copyable_v<Vector3>);

} // namespace qalder
