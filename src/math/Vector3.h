#pragma once

#include "math/MathDefs.h"

namespace qalder {

class Quaternion;
class String;

/// Three floats x, y, z: positions, directions and scales. A plain value type (trivially
/// copyable, handed to scripts by value).
class Vector3
{
public:
    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}
    /// Three doubles in component order, narrowed to float.
    explicit Vector3(const double* values);
    /// Not from a literal 0, which would read as a null array.
    explicit Vector3(int) = delete;

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator*(const Vector3& b) const { return {x * b.x, y * b.y, z * b.z}; }
    Vector3 operator/(const Vector3& b) const { return {x / b.x, y / b.y, z / b.z}; }
    Vector3 operator+(float s) const { return {x + s, y + s, z + s}; }
    Vector3 operator-(float s) const { return {x - s, y - s, z - s}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3& operator+=(const Vector3& b);
    Vector3& operator-=(const Vector3& b);
    Vector3& operator*=(const Vector3& b);
    Vector3& operator/=(const Vector3& b);
    Vector3& operator+=(float s);
    Vector3& operator-=(float s);
    Vector3& operator*=(float s);
    Vector3& operator/=(float s);
    /// Every component within epsilon.
    bool operator==(const Vector3& b) const
    {
        return withinEpsilon(x, b.x) && withinEpsilon(y, b.y) && withinEpsilon(z, b.z);
    }

    float dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }
    /// Right-handed a x b.
    Vector3 cross(const Vector3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    float length2() const { return x * x + y * y + z * z; }
    float length() const;
    float distance2(const Vector3& b) const { return (b - *this).length2(); }
    float distance(const Vector3& b) const;
    /// Radians; 0 when either vector has (near) zero length.
    float angle(const Vector3& b) const;
    /// In place: each component becomes the smaller of the two.
    void min(const Vector3& b);
    /// In place: each component becomes the larger of the two.
    void max(const Vector3& b);
    /// The largest component.
    float max() const;
    /// A multiplication by 0.33333334, not a division by 3.
    float avg() const { return (x + y + z) * 0.33333334f; }
    /// In place. Unit length (within epsilon) is kept as it is; a zero vector warns and gets
    /// x = 1, its other components untouched.
    void normalize();
    /// Normalised copy. A zero vector warns and gives (0, 1, 0); a tiny non-zero one is divided.
    Vector3 normalized() const;
    /// Shortest-arc rotation from this unit vector onto b; opposite vectors give (1, 0, 0, 0)
    /// with the Quaternion warning.
    Quaternion rotationTo(const Vector3& b) const;
    /// Unit normal of the triangle (this, b, c); false for a degenerate triangle, which leaves
    /// normal untouched.
    bool triangleNormal(const Vector3& b, const Vector3& c, Vector3& normal) const;
    /// "{ X: 1 Y: 2 Z: 3}": no blank before the brace.
    String toString() const;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

} // namespace qalder
