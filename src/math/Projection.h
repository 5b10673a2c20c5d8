#pragma once

#include "math/Matrix4x4.h"
#include "math/Ray.h"
#include "math/Transform.h"

#include <cstdint>

namespace qalder {

/// What kind of projection a Projection holds.
enum qCamType : int32_t
{
    ORTHOGONAL = 0,
    PERSPECTIVE = 1,
};

/// A camera's projection for the engine's axes: +Y is the viewing axis, +Z up the screen, +X to
/// the right. A plain value (scripts hold it by value).
class Projection
{
public:
    /// Identity matrix, every parameter 0.
    Projection() = default;
    /// fovy in degrees; fatal "Invalid parameters to Set Perspective: fovy is 0 or zNear == zFar".
    Projection(float fovy, float aspect, float nearDistance, float farDistance);
    /// Fatal "Invalid paramters to Set Ortho: right == left or top == bottom or far == near".
    Projection(float left, float right, float bottom, float top, float nearDistance, float farDistance);

    /// Depth runs from -1 at near to +1 at far.
    void setPerspective(float fovy, float aspect, float nearDistance, float farDistance);
    /// Depth runs from +1 at near to -1 at far, opposite to the perspective one.
    void setOrtho(float left, float right, float bottom, float top, float nearDistance, float farDistance);
    /// This projection times the view's matrix, reading only the elements a projection of
    /// these axes fills. view: the inverse of a camera's Transform.
    Matrix4x4 viewProjection(const Transform& view) const;
    /// The world-space ray through the normalised viewport point (x, y in -1..1) of a camera
    /// placed by t, from the near plane, as long as the near-to-far distance. Fatal
    /// "Camera.getRay():  Couldn't construct ray" when a point cannot be unprojected.
    Ray getRay(float x, float y, const Transform& t) const;

    float get_FOV() const { return fovy; }
    /// A new vertical field of view in degrees for a perspective projection; an orthographic
    /// one (fovy 0) ignores it.
    void set_FOV(float newFovy);

    Matrix4x4 m;
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    float fovy = 0.0f;
    float aspect = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    int32_t perspective = ORTHOGONAL;
};

} // namespace qalder
