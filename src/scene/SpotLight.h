#pragma once

#include "core/SharedPtr.h"
#include "scene/PointLight.h"
#include "scene/ShadowMap.h"

namespace qalder {

/// A light whose volume is a cone along +Y, scaled to a base radius of tan(angle / 2) x range
/// at distance range. Angles in radians.
class SpotLight : public PointLight
{
public:
    /// Range 1, inner angle 0.
    explicit SpotLight(float angle);
    SpotLight(float angle, float range, float innerAngle = 0.0f);
    /// Shares the shadow map.
    SpotLight(const SpotLight& other);
    ~SpotLight() override;

    Object* clone() const override;

    void set_range(float range) override;
    float get_range() const override { return range_; }
    /// Rescales the cone; the shadow camera keeps its set-up.
    void set_angle(float angle);
    float get_angle() const { return angle_; }
    void set_innerAngle(float innerAngle) { innerAngle_ = innerAngle; }
    float get_innerAngle() const { return innerAngle_; }

    /// A new shadow map replaces the old one; the light casts shadows from now on.
    void setShadowMap(qTextureRes width, qTextureRes height);
    SpotShadowMap* getShadowMap() const { return shadowMap_.get(); }

private:
    void scaleCone(float angle, float range);

    SharedPtr<SpotShadowMap> shadowMap_;
    float angle_;
    float innerAngle_ = 0.0f;
    float range_ = 1.0f;
};

} // namespace qalder
