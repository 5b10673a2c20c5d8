#include "scene/PointLight.h"
#include "scene/DefaultGeometry.h"

namespace qalder {

// Without the default geometry (before main builds it) a light has no model and no volume.
PointLight::PointLight() : Light(LT_POINT)
{
    set_model(pointLightVolumeModel.get());
}

PointLight::PointLight(float range) : PointLight()
{
    setScale(range);
}

Object* PointLight::clone() const
{
    return new PointLight(*this);
}

} // namespace qalder
