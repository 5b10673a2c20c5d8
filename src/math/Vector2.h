#pragma once

#include "math/MathDefs.h"

namespace qalder {

/// Two floats x, y: a plain value type (trivially copyable, handed to scripts by value).
class Vector2
{
public:
    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}
    /// Two doubles in component order, narrowed to float.
    explicit Vector2(const double* values);
    /// Not from a literal 0, which would read as a null array.
    explicit Vector2(int) = delete;

    Vector2 operator+(const Vector2& b) const { return {x + b.x, y + b.y}; }
    Vector2 operator-(const Vector2& b) const { return {x - b.x, y - b.y}; }
    Vector2 operator*(const Vector2& b) const { return {x * b.x, y * b.y}; }
    Vector2 operator/(const Vector2& b) const { return {x / b.x, y / b.y}; }
    Vector2 operator+(float s) const { return {x + s, y + s}; }
    Vector2 operator-(float s) const { return {x - s, y - s}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2& operator+=(const Vector2& b);
    Vector2& operator-=(const Vector2& b);
    Vector2& operator*=(const Vector2& b);
    Vector2& operator/=(const Vector2& b);
    Vector2& operator+=(float s);
    Vector2& operator-=(float s);
    Vector2& operator*=(float s);
    Vector2& operator/=(float s);
    /// Every component within epsilon.
    bool operator==(const Vector2& b) const { return withinEpsilon(x, b.x) && withinEpsilon(y, b.y); }

    float dot(const Vector2& b) const { return x * b.x + y * b.y; }
    float length2() const { return x * x + y * y; }
    float length() const;
    float distance2(const Vector2& b) const { return (b - *this).length2(); }
    float distance(const Vector2& b) const;
    /// Radians; 0 when either vector has (near) zero length.
    float angle(const Vector2& b) const;
    /// In place: each component becomes the smaller of the two.
    void min(const Vector2& b);
    /// In place: each component becomes the larger of the two.
    void max(const Vector2& b);
    /// The largest component.
    float max() const { return x > y ? x : y; }
    float avg() const { return (x + y) * 0.5f; }
    /// In place; a (near) zero vector stays as it is, silently.
    void normalize();
    /// Normalised copy; a (near) zero vector is a fatal error.
    Vector2 normalized() const;

    float x = 0.0f;
    float y = 0.0f;
};

} // namespace qalder
