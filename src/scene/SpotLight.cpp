/*
 * Spot lights with a cone volume model scaled to their angle and range, rescaled by the setters,
 * with an optional perspective shadow map.
 */
#include "scene/SpotLight.h"
#include "scene/DefaultGeometry.h"

#include <cmath>

namespace qalder {

SpotLight::SpotLight(float angle) : angle_(angle)
{
    setLightType(LT_SPOT);
    set_model(spotLightVolumeModel.get());
    // range_ still holds its default of 1 here, so the cone's base lies at distance 1.
    scaleCone(angle_, range_);
}

SpotLight::SpotLight(float angle, float range, float innerAngle)
    : PointLight(range), angle_(angle), innerAngle_(innerAngle), range_(range)
{
    setLightType(LT_SPOT);
    set_model(spotLightVolumeModel.get());
    scaleCone(angle_, range_);
}

SpotLight::SpotLight(const SpotLight& other)
    : PointLight(other),
      shadowMap_(other.shadowMap_),
      angle_(other.angle_),
      innerAngle_(other.innerAngle_),
      range_(other.range_)
{
}

SpotLight::~SpotLight()
{
    shadowMap_.reset();
}

Object* SpotLight::clone() const
{
    return new SpotLight(*this);
}

void SpotLight::scaleCone(float angle, float range)
{
    // For example, an angle of pi/2 and a range of 10 give radius tan(pi/4) x 10 = 10, so the
    // scale is (10, 10, 10).
    const float radius = std::tan(angle * 0.5f) * range;
    setScale(radius, range, radius);
}

void SpotLight::set_range(float range)
{
    scaleCone(angle_, range);
    range_ = range;
}

void SpotLight::set_angle(float angle)
{
    scaleCone(angle, range_);
    angle_ = angle;
}

void SpotLight::setShadowMap(qTextureRes width, qTextureRes height)
{
    // The camera copies the angle and range now; later set_angle or set_range calls leave it as
    // built.
    shadowMap_ = SharedPtr<SpotShadowMap>(new SpotShadowMap(this, width, height));
    setCastsShadow();
}

} // namespace qalder
