#pragma once

#include "math/Vector3.h"
#include "math/Vector4.h"

namespace qalder {

class Matrix3x3;
class Matrix4x4;

/// A rotation as (x, y, z) vector part and w scalar part, w last; the identity is (0, 0, 0, 1).
/// Angles are radians. Products and blends are not normalised; inverse() is. Shares the
/// Vector4 dot product, length and text form. Trivially copyable.
class Quaternion : public Vector4
{
public:
    constexpr Quaternion() : Vector4(0.0f, 0.0f, 0.0f, 1.0f) {}
    constexpr Quaternion(float xValue, float yValue, float zValue, float wValue)
        : Vector4(xValue, yValue, zValue, wValue)
    {
    }
    /// Four doubles, x, y, z, w, narrowed to float.
    explicit Quaternion(const double* values);
    /// Not from a literal 0, which would read as a null array.
    explicit Quaternion(int) = delete;
    /// The rotation of angle about axis (see setOrientation).
    Quaternion(const Vector3& axis, float angle);
    /// The rotation that points local +Y along direction (see lookAt).
    Quaternion(const Vector3& direction, const Vector3& up);

    /// Hamilton product this x r.
    Quaternion operator*(const Quaternion& r) const;
    /// Product with the pure quaternion (v, 0).
    Quaternion operator*(const Vector3& v) const;
    Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    Quaternion operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Quaternion operator-(const Quaternion& r) const { return {x - r.x, y - r.y, z - r.z, w - r.w}; }
    Quaternion& operator*=(const Quaternion& r);
    Quaternion& operator*=(const Vector3& v);

    /// The Vector4 rule in place, with a warning that names the quaternion.
    void normalize();
    /// Conjugate, normalised by normalize() (scripts' unary minus).
    Quaternion inverse() const;
    /// inverse() in place.
    Quaternion& invert();
    /// Copy divided by its length; a (near) zero quaternion gives the identity, silently.
    Quaternion normalized() const;
    /// v rotated by this; scaled by |q| when q is not a unit. A (near) zero v gives (0, 0, 0).
    Vector3 rotVector3(const Vector3& v) const;
    /// Becomes the rotation of angle about axis; the axis is normalised first (Vector3 rules).
    void setOrientation(Vector3 axis, float angle);
    /// Axis and angle of the normalised quaternion; the identity gives axis (0, 0, 0), angle 0.
    void getOrientation(Vector3& axis, float& angle) const;
    /// Becomes the rotation that points local +Y along direction, local +Z towards up; a
    /// (near) zero direction gives the identity.
    void lookAt(const Vector3& direction, const Vector3& up = Vector3(0.0f, 0.0f, 1.0f));
    /// Linear blend towards r, taking the shorter way round; not normalised.
    Quaternion nlerp(const Quaternion& r, float t) const;
    /// Spherical blend towards r, taking the shorter way round; pairs closer than the 0.999
    /// dot product blend linearly. Not normalised.
    Quaternion slerp(const Quaternion& r, float t) const;
    /// Angle between the two as 4D vectors; 0 when either is (near) zero.
    float angleTo(const Quaternion& r) const;
    /// Column-major rotation matrix of this quaternion as it stands (not normalised first).
    Matrix3x3 toMatrix3x3() const;
    /// The same nine values from normalized(), written into elements 0-2, 4-6 and 8-10;
    /// the other elements are left as they are.
    void toRotationMatrix(Matrix4x4& target) const;
    /// Becomes the rotation of a 3x3 rotation matrix; not normalised again.
    void fromMatrix3x3(const Matrix3x3& m);

    /// result = q0.nlerp(q1, t).
    static void nlerp(const Quaternion& q0, Quaternion& result, const Quaternion& q1, float t);
    /// q0.slerp(q1, t).
    static Quaternion slerp(const Quaternion& q0, const Quaternion& q1, float t);
};

// Inline: every transform product and blend goes through these.
inline Quaternion Quaternion::operator*(const Quaternion& r) const
{
    return {w * r.x + x * r.w + y * r.z - z * r.y, w * r.y - x * r.z + y * r.w + z * r.x,
            w * r.z + x * r.y - y * r.x + z * r.w, w * r.w - x * r.x - y * r.y - z * r.z};
}

inline Quaternion Quaternion::normalized() const
{
    if (withinEpsilon(length2(), 0.0f))
        return Quaternion();
    float l = length();
    return {x / l, y / l, z / l, w / l};
}

/// Free forms of the blends, for callers that interpolate curves and poses.
inline void nlerp(const Quaternion& q0, Quaternion& result, const Quaternion& q1, float t)
{
    result = q0.nlerp(q1, t);
}

inline Quaternion slerp(const Quaternion& q0, const Quaternion& q1, float t)
{
    return q0.slerp(q1, t);
}

} // namespace qalder
