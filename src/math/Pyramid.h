#pragma once

#include "math/Convex.h"

namespace qalder {

/// Four-sided pyramid with its apex at the origin, opening along +Y (the cameras' viewing
/// direction): a spot light's or shadow camera's volume, and the base of Frustum.
class Pyramid : public Convex
{
public:
    /// Height 1, both half-angles pi/4. The tag is ST_FRUSTUM only for a Frustum's base.
    explicit Pyramid(uint32_t type = ST_PYRAMID);
    Pyramid(const Pyramid& other) = default;

    Shape* clone() const override;

    /// Rebuilds the geometry: height along +Y, angle1 the half-angle towards +-X, angle2
    /// towards +-Z, in radians. An angle of 0 or of at least pi/2 is a fatal error.
    void build(float height, float angle1, float angle2);
};

} // namespace qalder
