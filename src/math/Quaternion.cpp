/*
 * Implements the quaternion operations that are not inline. These build a rotation from an axis
 * and angle, from a look direction or from a 3x3 matrix. They turn vectors by conjugation, convert
 * back to matrices or to an axis and angle, and blend two rotations. Most results go through the
 * inline Hamilton product and normalized() in the header. inverse() normalises, so rotVector3 and
 * the blends work on quaternions that are not units without failing.
 */
#include "math/Quaternion.h"

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/NormalizeInPlace.h"

#include <type_traits>

namespace qalder {

Quaternion::Quaternion(const double* values)
    : Vector4(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
              static_cast<float>(values[3]))
{
}

Quaternion::Quaternion(const Vector3& axis, float angle)
{
    setOrientation(axis, angle);
}

Quaternion::Quaternion(const Vector3& direction, const Vector3& up)
{
    lookAt(direction, up);
}

Quaternion Quaternion::operator*(const Vector3& v) const
{
    // Treats v as the pure quaternion (v, 0), the first half of the q v q^-1 rotation.
    return *this * Quaternion(v.x, v.y, v.z, 0.0f);
}

Quaternion& Quaternion::operator*=(const Quaternion& r)
{
    *this = *this * r;
    return *this;
}

Quaternion& Quaternion::operator*=(const Vector3& v)
{
    *this = *this * v;
    return *this;
}

void Quaternion::normalize()
{
    normalizeInPlace(*this, "Quaternion:normalize: Quaternion has length 0!");
}

Quaternion Quaternion::inverse() const
{
    // The conjugate inverts only a unit quaternion. Normalising it makes the result a unit
    // whatever this one's length, so rotVector3 scales by |q| once rather than by |q| squared.
    Quaternion conjugate(-x, -y, -z, w);
    conjugate.normalize();
    return conjugate;
}

Quaternion& Quaternion::invert()
{
    *this = inverse();
    return *this;
}

Vector3 Quaternion::rotVector3(const Vector3& v) const
{
    // Skips both products for a zero vector and returns an exact zero.
    if (withinEpsilon(v.length2(), 0.0f))
        return Vector3();
    Quaternion rotated = (*this * v) * inverse();
    return {rotated.x, rotated.y, rotated.z};
}

void Quaternion::setOrientation(Vector3 axis, float angle)
{
    axis.normalize();
    // Uses half-angles. An angle of pi gives s = 1 and w = 0, so the quaternion is the axis
    // itself.
    float s = std::sin(angle / 2.0f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle / 2.0f);
}

void Quaternion::getOrientation(Vector3& axis, float& angle) const
{
    Quaternion q(*this);
    q.normalize();
    angle = 2.0f * std::acos(q.w);
    float s = std::sqrt(1.0f - q.w * q.w);
    // When s is near 0, w is near +-1 and the axis is undefined. Dividing by 1 instead returns the
    // tiny vector part, so the identity gives axis (0, 0, 0) and angle 0.
    if (std::fabs(static_cast<double>(s)) < 0.0005)
        s = 1.0f;
    axis = Vector3(q.x / s, q.y / s, q.z / s);
}

void Quaternion::lookAt(const Vector3& direction, const Vector3& up)
{
    float l = direction.length();
    if (withinEpsilon(l, 0.0f)) {
        *this = Quaternion();
        return;
    }
    Vector3 forward = direction / l;
    Vector3 right = up.cross(forward);
    // Up parallel to the direction leaves no side axis: fall back to +Y.
    if (right.length() == 0.0f)
        right = Vector3(0.0f, 1.0f, 0.0f);
    right = right.normalized();
    // The columns send local +X to -right, +Y to forward, and +Z to forward x right, which is up
    // with its part along forward removed. For example, direction (0, 1, 0) and up (0, 0, 1) give
    // right (-1, 0, 0) and the identity matrix, which yields the identity quaternion.
    fromMatrix3x3(Matrix3x3(-right, forward, forward.cross(right)));
}

Quaternion Quaternion::nlerp(const Quaternion& r, float t) const
{
    float u = 1.0f - t;
    // A negative dot means r lies more than 90 degrees away in 4D. This branch is the negation of
    // the blend towards -r, which is the same rotation, so the blend takes the shorter way round.
    if (dot(r) < 0.0f)
        return {t * r.x - u * x, t * r.y - u * y, t * r.z - u * z, t * r.w - u * w};
    return {u * x + t * r.x, u * y + t * r.y, u * z + t * r.z, u * w + t * r.w};
}

Quaternion Quaternion::slerp(const Quaternion& r, float t) const
{
    float d = dot(r);
    Quaternion target(r);
    if (d < 0.0f) {
        target = Quaternion(-r.x, -r.y, -r.z, -r.w);
        d = -d;
    }
    // After the flip d >= 0, so theta lies in [0, pi/2] and sigma is 0 only for equal quaternions
    // or a (near) zero one.
    float theta = angleTo(target);
    float sigma = std::sin(theta);
    if (sigma == 0.0f)
        return target;
    float w0 = 1.0f - t;
    float w1 = t;
    // For unit quaternions d is cos(theta). Above 0.999, sin(theta) is so small that dividing by
    // it loses precision, so the weights stay linear.
    if (d < 0.999f) {
        w0 = std::sin((1.0f - t) * theta) / sigma;
        w1 = std::sin(t * theta) / sigma;
    }
    return {w0 * x + w1 * target.x, w0 * y + w1 * target.y, w0 * z + w1 * target.z, w0 * w + w1 * target.w};
}

float Quaternion::angleTo(const Quaternion& r) const
{
    // l is |this| x |r|, so c is the cosine of the 4D angle.
    float l = std::sqrt(length2() * r.length2());
    if (withinEpsilon(l, 0.0f))
        return 0.0f;
    float c = dot(r) / l;
    // Rounding can push c slightly outside [-1, 1], where acos would give NaN.
    if (c < -1.0f)
        return 3.1415927f;
    if (c > 1.0f)
        return 0.0f;
    return std::acos(c);
}

Matrix3x3 Quaternion::toMatrix3x3() const
{
    return Matrix3x3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y),
                     2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x),
                     2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
}

void Quaternion::toRotationMatrix(Matrix4x4& target) const
{
    Matrix3x3 r = normalized().toMatrix3x3();
    // Copies the 3x3 into the upper-left of the 4x4. The column stride goes from 3 to 4, so r.m[5]
    // (column 1, row 2) lands in target.m[6].
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            target.m[4 * column + row] = r.m[3 * column + row];
    }
}

void Quaternion::fromMatrix3x3(const Matrix3x3& matrix)
{
    // mRC: row R, column C of the column-major matrix.
    const float* e = matrix.m;
    float m00 = e[0], m10 = e[1], m20 = e[2];
    float m01 = e[3], m11 = e[4], m21 = e[5];
    float m02 = e[6], m12 = e[7], m22 = e[8];

    // For a rotation matrix, t equals 4w^2. While t is clearly positive, w is large enough to
    // divide by; the identity gives s = 4 and w = 1. Otherwise the branch keyed to the largest
    // diagonal element keeps s away from zero.
    float t = m00 + 1.0f + m11 + m22;
    if (t > mathEpsilon) {
        float s = 2.0f * std::sqrt(t);
        x = (m21 - m12) / s;
        y = (m02 - m20) / s;
        z = (m10 - m01) / s;
        w = s / 4.0f;
    } else if (m00 > m11 && m00 > m22) {
        float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        x = s / 4.0f;
        y = (m01 + m10) / s;
        z = (m02 + m20) / s;
        w = (m21 - m12) / s;
    } else if (m11 > m22) {
        float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        x = (m01 + m10) / s;
        y = s / 4.0f;
        z = (m12 + m21) / s;
        w = (m02 - m20) / s;
    } else {
        float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        x = (m02 + m20) / s;
        y = (m12 + m21) / s;
        z = s / 4.0f;
        w = (m10 - m01) / s;
    }
}

void Quaternion::nlerp(const Quaternion& q0, Quaternion& result, const Quaternion& q1, float t)
{
    result = q0.nlerp(q1, t);
}

Quaternion Quaternion::slerp(const Quaternion& q0, const Quaternion& q1, float t)
{
    return q0.slerp(q1, t);
}

// Handed to scripts as value types copied bytewise.
static_assert(std::is_trivially_copyable_v<Vector4> && std::is_trivially_copyable_v<Quaternion>);
static_assert(sizeof(Quaternion) == 4 * sizeof(float));

} // namespace qalder
