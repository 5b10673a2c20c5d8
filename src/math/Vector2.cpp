/*
 * Component-wise arithmetic and the length, angle and normalising helpers of Vector2. The compound
 * operators change the vector in place and return it for chaining.
 */
#include "math/Vector2.h"

#include "core/Error.h"

#include <type_traits>

namespace qalder {

Vector2::Vector2(const double* values) : x(static_cast<float>(values[0])), y(static_cast<float>(values[1])) {}

Vector2& Vector2::operator+=(const Vector2& b)
{
    x += b.x;
    y += b.y;
    return *this;
}

Vector2& Vector2::operator-=(const Vector2& b)
{
    x -= b.x;
    y -= b.y;
    return *this;
}

Vector2& Vector2::operator*=(const Vector2& b)
{
    x *= b.x;
    y *= b.y;
    return *this;
}

Vector2& Vector2::operator/=(const Vector2& b)
{
    x /= b.x;
    y /= b.y;
    return *this;
}

Vector2& Vector2::operator+=(float s)
{
    x += s;
    y += s;
    return *this;
}

Vector2& Vector2::operator-=(float s)
{
    x -= s;
    y -= s;
    return *this;
}

Vector2& Vector2::operator*=(float s)
{
    x *= s;
    y *= s;
    return *this;
}

Vector2& Vector2::operator/=(float s)
{
    x /= s;
    y /= s;
    return *this;
}

float Vector2::length() const
{
    return std::sqrt(length2());
}

float Vector2::distance(const Vector2& b) const
{
    return std::sqrt(distance2(b));
}

float Vector2::angle(const Vector2& b) const
{
    // One square root of the product of both squared lengths stands for the product of the
    // lengths.
    float l = std::sqrt(length2() * b.length2());
    if (withinEpsilon(l, 0.0f))
        return 0.0f;
    float c = dot(b) / l;
    // Rounding can push the cosine just past plus or minus 1, where acos would return NaN.
    // Example: (1, 0) and (0, 2) give l = 2 and dot 0, so the angle is pi/2.
    if (c < -1.0f)
        c = -1.0f;
    else if (c > 1.0f)
        c = 1.0f;
    return std::acos(c);
}

void Vector2::min(const Vector2& b)
{
    if (b.x < x)
        x = b.x;
    if (b.y < y)
        y = b.y;
}

void Vector2::max(const Vector2& b)
{
    if (b.x > x)
        x = b.x;
    if (b.y > y)
        y = b.y;
}

void Vector2::normalize()
{
    // The length is checked against epsilon before dividing, so a near-zero vector is not blown up
    // to huge components.
    float l = std::sqrt(x * x + y * y);
    if (withinEpsilon(l, 0.0f))
        return;
    x /= l;
    y /= l;
}

Vector2 Vector2::normalized() const
{
    float l = std::sqrt(x * x + y * y);
    // Checked before the division, and reported with error code 1.
    if (withinEpsilon(l, 0.0f))
        reportError(1, "Vector2:normalized: Vector has length 0!");
    return {x / l, y / l};
}

// Handed to scripts as a value type copied bytewise.
static_assert(std::is_trivially_copyable_v<Vector2>);

} // namespace qalder
