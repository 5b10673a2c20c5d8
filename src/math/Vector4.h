#pragma once

#include "math/MathDefs.h"

namespace qalder {

class String;

/// Four floats x, y, z, w; the base of Quaternion. A plain value type (trivially copyable,
/// handed to scripts by value).
class Vector4
{
public:
    constexpr Vector4() = default;
    constexpr Vector4(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue)
    {
    }

    /// Every component within epsilon.
    bool operator==(const Vector4& b) const
    {
        return withinEpsilon(x, b.x) && withinEpsilon(y, b.y) && withinEpsilon(z, b.z) && withinEpsilon(w, b.w);
    }
    Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Vector4& operator/=(float s);

    float dot(const Vector4& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    float length2() const { return x * x + y * y + z * z + w * w; }
    float length() const { return std::sqrt(length2()); }
    /// In place. Unit length (within epsilon) is kept as it is; a zero vector warns and gets
    /// x = 1, its other components untouched.
    void normalize();
    /// "{ X: 1 Y: 2 Z: 3 W: 4 }": with a blank before the brace.
    String toString() const;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

} // namespace qalder
