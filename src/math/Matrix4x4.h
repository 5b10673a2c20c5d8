#pragma once

#include "math/Vector4.h"

namespace qalder {

/// Sixteen floats, column-major (element 4 x column + row); elements 12-14 are the
/// translation. Plain value type.
class Matrix4x4
{
public:
    /// Identity.
    constexpr Matrix4x4()
        : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
    {
    }
    /// Sixteen floats in element order.
    constexpr Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                        float m9, float m10, float m11, float m12, float m13, float m14, float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
    {
    }

    float& operator[](int index) { return m[index]; }
    float operator[](int index) const { return m[index]; }
    const float* data() const { return m; }

    /// Ordinary product: b applied first, then this.
    Matrix4x4 operator*(const Matrix4x4& b) const;
    Vector4 operator*(const Vector4& v) const;

    /// Adjugate over the determinant; an exactly zero determinant is a fatal error (nothing
    /// is changed then).
    Matrix4x4 inverse() const;
    /// inverse() in place.
    void invert();
    /// Every element within epsilon of the identity's.
    bool isIdentity() const;

    float m[16];
};

} // namespace qalder
