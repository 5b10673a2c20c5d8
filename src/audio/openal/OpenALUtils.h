#pragma once

// What the OpenAL classes share: the conversions to OpenAL's arrays and the velocity that an
// entity reports.

#include "math/Vector3.h"
#include "scene/Entity.h"
#include "scene/EntityProxy.h"

#include <array>

namespace qalder {

inline std::array<float, 3> toAL(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

/// The physics body's linear velocity while the entity has one, else the entity's own.
inline Vector3 entityVelocity(const Entity& entity)
{
    if (EntityProxy* proxy = entity.get_proxy())
        return proxy->getLinVel();
    return entity.get_linVel();
}

} // namespace qalder
