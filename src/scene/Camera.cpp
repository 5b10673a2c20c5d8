/*
 * Sets up a camera's projection and a bounding volume that matches what it sees. A perspective
 * camera gets a frustum, and an orthographic camera gets a box sized and centred on its view
 * rectangle. Both set-ups replace the volume through setVolume and then call volumeChanged.
 */
#include "scene/Camera.h"

#include "core/Error.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "scene/BoundingVolume.h"

#include <cmath>

namespace qalder {

Camera::Camera(float fovy, float aspect, float nearDistance, float farDistance) : Object(OT_CAMERA)
{
    setPerspective(fovy, aspect, nearDistance, farDistance);
}

Camera::Camera(float left, float right, float top, float bottom, float nearDistance, float farDistance)
    : Object(OT_CAMERA)
{
    setOrthogonal(left, right, top, bottom, nearDistance, farDistance);
}

Camera::Camera(const Camera& other)
    : Object(other, true), debugInfo_(other.debugInfo_), enabled_(other.enabled_), projection_(other.projection_)
{
}

Camera::~Camera()
{
    debugInfo_.reset();
}

Object* Camera::clone() const
{
    return new Camera(*this);
}

void Camera::setPerspective(float fovy, float aspect, float nearDistance, float farDistance)
{
    projection_ = Projection(fovy, aspect, nearDistance, farDistance);
    auto* volume = new BoundingVolume(this, Transform(), ST_FRUSTUM);
    setVolume(volume);
    // Degrees to radians, halved. With fovy 60 and aspect 16/9, vertical is 0.5236 and horizontal
    // is 2·atan(0.57735·1.7778), about 1.597 radians (91.5 degrees).
    const float vertical = fovy * 0.017453292f * 0.5f;
    const float horizontal = std::atan(std::tan(vertical) * aspect) * 2.0f;
    // The limits are 179 and 1 degrees in radians.
    if (horizontal > 3.1241393f || horizontal < 0.017453292f)
        reportError(1, "Invalid fov specified");
    // The frustum takes half-angles: half the horizontal angle and the vertical half-angle already
    // computed.
    static_cast<Frustum*>(volume->getShape())->setup(nearDistance, farDistance, horizontal * 0.5f, vertical);
    // setup leaves the vertices unplaced: put them where the camera is.
    volume->update();
    volumeChanged();
}

void Camera::setOrthogonal(float left, float right, float top, float bottom, float nearDistance, float farDistance)
{
    // Projection takes bottom before top, the reverse of this method's order.
    projection_ = Projection(left, right, bottom, top, nearDistance, farDistance);
    // Centred on the view's rectangle, which need not be centred on the axis: a screen-space
    // camera (0 to width, 0 to -height) would otherwise cull three quarters of its view.
    Transform local;
    // The camera looks along +Y and +Z is up. For left 0, right 800, top 0, bottom -600, near 0,
    // far 10, the centre is (400, 5, -300).
    local.translate((left + right) * 0.5f, (farDistance - nearDistance) * 0.5f + nearDistance, (top + bottom) * 0.5f);
    auto* volume = new BoundingVolume(this, local, ST_BOX);
    setVolume(volume);
    static_cast<Box*>(volume->getShape())
        ->setLocalTransform(
            Transform(Quaternion(), Vector3(), Vector3(right - left, farDistance - nearDistance, top - bottom)));
    volumeChanged();
}

} // namespace qalder
