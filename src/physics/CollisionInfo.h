#pragma once

#include "core/RefBase.h"
#include "math/Vector3.h"

namespace qalder {

/// One side's view of a contact, averaged over the penetrating points: made fresh for every
/// event a proxy fires, so a script may keep it.
class CollisionInfo : public qRefBase
{
public:
    CollisionInfo() = default;
    CollisionInfo(const CollisionInfo& other)
        : qRefBase(), pos(other.pos), normal(other.normal), appliedImpulse(other.appliedImpulse)
    {
    }
    CollisionInfo& operator=(const CollisionInfo& other)
    {
        pos = other.pos;
        normal = other.normal;
        appliedImpulse = other.appliedImpulse;
        return *this;
    }

    /// Mean contact position on this proxy's body.
    Vector3 pos;
    /// Mean contact normal, pointing from this proxy's body towards the other one.
    Vector3 normal;
    /// Mean impulse the solver applied at the contact points.
    float appliedImpulse = 0.0f;
};

} // namespace qalder
