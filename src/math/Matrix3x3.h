#pragma once

#include "math/Vector3.h"

namespace qalder {

/// Nine floats, column-major (element 3 x column + row): rotation matrices. Plain value type.
class Matrix3x3
{
public:
    /// Identity.
    constexpr Matrix3x3() : m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    /// Nine floats in element order.
    constexpr Matrix3x3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8}
    {
    }
    /// Three columns.
    constexpr Matrix3x3(const Vector3& c0, const Vector3& c1, const Vector3& c2)
        : m{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z}
    {
    }

    float& operator[](int index) { return m[index]; }
    float operator[](int index) const { return m[index]; }
    /// Column 0, 1 or 2.
    Vector3 getColumn(int column) const { return {m[3 * column], m[3 * column + 1], m[3 * column + 2]}; }

    float m[9];
};

} // namespace qalder
