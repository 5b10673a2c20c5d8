#pragma once

#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cmath>

namespace qalder {

/// Within this of zero counts as zero for the physics code's length and matrix tests.
constexpr float physicsEpsilon = 1.1920929e-7f;

inline btVector3 toBt(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline Vector3 fromBt(const btVector3& v)
{
    return Vector3(v.x(), v.y(), v.z());
}

inline btQuaternion toBt(const Quaternion& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

inline Quaternion fromBt(const btQuaternion& q)
{
    return Quaternion(q.x(), q.y(), q.z(), q.w());
}

/// Rotation and position only: Bullet transforms carry no scale.
inline btTransform toBt(const Transform& t)
{
    return btTransform(toBt(t.get_quaternion()), toBt(t.get_position()));
}

inline bool isNearZero(const Vector3& v)
{
    return v.length2() <= physicsEpsilon;
}

/// Every entry of the matrix within physicsEpsilon of the identity's.
inline bool isNearIdentity(const Transform& t)
{
    const Matrix4x4& m = t.getMatrix();
    const Matrix4x4 identity;
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(m.m[i] - identity.m[i]) > physicsEpsilon)
            return false;
    }
    return true;
}

} // namespace qalder
