#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace qalder {

/// The blends shared by object animation, the keyframe controllers and the script
/// interpolators. None of the quaternion results is normalised.
Quaternion interpolateQuaternionLinear(const Quaternion& a, const Quaternion& b, float t);
Quaternion interpolateQuaternionQuadratic(const Quaternion& a, const Quaternion& b, const Quaternion& c, float t);
Quaternion interpolateQuaternionCubic(const Quaternion& a, const Quaternion& b, const Quaternion& c,
                                      const Quaternion& d, float t);
Vector3 interpolateVector3Cubic(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float t);

/// The angular velocity (radians per second about each axis) that turns from into to within
/// time seconds, the shorter way round.
Vector3 angularVelocity(const Quaternion& from, const Quaternion& to, float time);

} // namespace qalder
