/*
 * Blends quaternions with nested slerps and vectors with cubic Bernstein weights, and finds the
 * angular velocity that turns one rotation into another.
 */
#include "animation/Interpolation.h"

namespace qalder {

Quaternion interpolateQuaternionQuadratic(const Quaternion& a, const Quaternion& b, const Quaternion& c, float t)
{
    return Quaternion::slerp(Quaternion::slerp(a, b, t), Quaternion::slerp(b, c, t), t);
}

Quaternion interpolateQuaternionCubic(const Quaternion& a, const Quaternion& b, const Quaternion& c,
                                      const Quaternion& d, float t)
{
    // The weight 2t(1−t) is 0 at both ends and 0.5 at t=0.5, so the result starts at a and ends at
    // d.
    return Quaternion::slerp(Quaternion::slerp(a, d, t), Quaternion::slerp(b, c, t), 2.0f * t * (1.0f - t));
}

Vector3 interpolateVector3Cubic(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float t)
{
    float u = 1.0f - t;
    return a * (u * u * u) + b * (3.0f * t * u * u) + c * (3.0f * t * t * u) + d * (t * t * t);
}

Vector3 angularVelocity(const Quaternion& from, const Quaternion& to, float time)
{
    // Twice the rate of change of the quaternion, times the conjugate of from; its vector part is
    // the angular velocity. The sign flip takes the shorter way round.
    Quaternion w = ((to - from) * (2.0f / time)) * Quaternion(-from.x, -from.y, -from.z, from.w);
    if (to.dot(from) < 0.0f)
        w = w * -1.0f;
    return Vector3(w.x, w.y, w.z);
}

} // namespace qalder
