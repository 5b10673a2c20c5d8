#pragma once

#include "math/Pyramid.h"

namespace qalder {

/// A perspective camera's view volume: a pyramid whose height is the far distance. It follows
/// its transform's position and rotation only, never its scale.
class Frustum : public Pyramid
{
public:
    /// Height 0.5, both half-angles pi/4, near distance 0.5.
    Frustum();
    Frustum(const Frustum& other) = default;

    /// As a Pyramid with t's scale replaced by (1, 1, 1).
    void update(const Transform& t) override;
    Shape* clone() const override;

    /// Rebuilds the pyramid with height (the far distance) and the half-angles in radians,
    /// and keeps the near distance; the new vertices stand until the next update.
    void setup(float nearDistance, float height, float angle1, float angle2);
    /// Kept for the camera; no shape test reads it.
    float getNearDistance() const { return nearDistance_; }

private:
    float nearDistance_ = 0.5f;
};

} // namespace qalder
