#include "scene/PointLight.h"

namespace qalder {

PointLight::PointLight() : Light(LT_POINT) {}

PointLight::PointLight(float range) : Light(LT_POINT)
{
    setScale(range);
}

Object* PointLight::clone() const
{
    return new PointLight(*this);
}

} // namespace qalder
