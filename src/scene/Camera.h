#pragma once

#include "core/SharedPtr.h"
#include "math/Projection.h"
#include "scene/Object.h"

namespace qalder {

/// A scene object (OT_CAMERA) with a Projection, a bounding volume shaped like its view volume
/// and an enabled flag. Looks along its local +Y axis with +Z up the screen. Game job only.
class Camera : public Object
{
public:
    /// fovy in degrees; see setPerspective.
    Camera(float fovy, float aspect, float nearDistance, float farDistance);
    /// Left, right, top, bottom, near, far; see setOrthogonal.
    Camera(float left, float right, float top, float bottom, float nearDistance, float farDistance);
    /// An Object copy (so OT_DEFAULT) sharing the debug info, with enabled and projection.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;
    ~Camera() override;

    Object* clone() const override;

    /// Replaces projection and volume (a Frustum). Fatal "Invalid fov specified" when the
    /// horizontal angle is above 179 or below 1 degree; projection and volume are then
    /// already replaced.
    void setPerspective(float fovy, float aspect, float nearDistance, float farDistance);
    /// Arguments in the order left, right, top, bottom, near, far; the volume is a Box.
    void setOrthogonal(float left, float right, float top, float bottom, float nearDistance, float farDistance);
    /// The matrix and parameters only: the volume keeps describing the previous set-up.
    void setProjection(const Projection& projection) { projection_ = projection; }
    const Projection& getProjection() const { return projection_; }

    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }
    bool isEnabled() const { return enabled_; }

    /// The renderer's DebugInfo, held here for it.
    const SharedPtr<qRefBase>& get_debugInfoRef() const { return debugInfo_; }
    void set_debugInfoRef(const SharedPtr<qRefBase>& debugInfo) { debugInfo_ = debugInfo; }

    /// The world ray through a normalised viewport point (see Projection::getRay).
    Ray getRay(float x, float y) const { return projection_.getRay(x, y, get_xForm()); }

private:
    SharedPtr<qRefBase> debugInfo_;
    bool enabled_ = true;
    Projection projection_;
};

} // namespace qalder
