#pragma once

#include "math/MathDefs.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cmath>

namespace qalder {

/// The blends shared by object animation, the keyframe controllers and the script
/// interpolators. None of the quaternion results is normalised.
Quaternion interpolateQuaternionQuadratic(const Quaternion& a, const Quaternion& b, const Quaternion& c, float t);
Quaternion interpolateQuaternionCubic(const Quaternion& a, const Quaternion& b, const Quaternion& c,
                                      const Quaternion& d, float t);
Vector3 interpolateVector3Cubic(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float t);

/// Quaternion::slerp (a, b, t) exactly, without its arc cosine for the close pairs that it
/// blends linearly: every skinned joint samples its frames through this once per step.
[[gnu::always_inline]] inline Quaternion interpolateQuaternionLinear(const Quaternion& a, const Quaternion& b, float t)
{
    float d = a.dot(b);
    if (std::fabs(d) < 0.999f || std::isnan(d))
        return Quaternion::slerp(a, b, t);
    const Quaternion target = d < 0.0f ? Quaternion(-b.x, -b.y, -b.z, -b.w) : b;
    d = std::fabs(d);
    // The slerp's angle only decides whether it is 0 (the target is returned whole), which is
    // when the cosine reaches 1.
    float l = std::sqrt(a.length2() * target.length2());
    if (withinEpsilon(l, 0.0f) || d / l >= 1.0f)
        return target;
    float u = 1.0f - t;
    return {u * a.x + t * target.x, u * a.y + t * target.y, u * a.z + t * target.z, u * a.w + t * target.w};
}

/// The angular velocity (radians per second about each axis) that turns from into to within
/// time seconds, the shorter way round.
Vector3 angularVelocity(const Quaternion& from, const Quaternion& to, float time);

} // namespace qalder
