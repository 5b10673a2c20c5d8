#include "scene/DirectionalLight.h"

namespace qalder {

DirectionalLight::DirectionalLight() : Light(LT_DIRECTIONAL) {}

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
