/*
 * Sets up a directional light on the shared directional volume model and gives it a three-cascade
 * shadow map, which also turns shadow casting on.
 */
#include "scene/DirectionalLight.h"
#include "scene/DefaultGeometry.h"

namespace qalder {

DirectionalLight::DirectionalLight() : Light(LT_DIRECTIONAL)
{
    set_model(directionalLightVolumeModel.get());
}

DirectionalLight::~DirectionalLight()
{
    shadowMap_.reset();
}

void DirectionalLight::setShadowMap(qTextureRes width, qTextureRes height)
{
    shadowMap_ = SharedPtr<CascadedShadowMap>(new CascadedShadowMap(width, height, 3));
    setCastsShadow();
}

} // namespace qalder
