#pragma once

#include "core/SharedPtr.h"
#include "scene/Light.h"
#include "scene/ShadowMap.h"

namespace qalder {

/// A light along its viewing axis (get_direction) that reaches everywhere; its scene keeps it
/// in a list of its own instead of the partition.
class DirectionalLight : public Light
{
public:
    DirectionalLight();
    ~DirectionalLight() override;

    /// A new three-cascade shadow map replaces the old one; the light casts shadows from now on.
    void setShadowMap(qTextureRes width, qTextureRes height);
    CascadedShadowMap* getShadowMap() const { return shadowMap_.get(); }

private:
    SharedPtr<CascadedShadowMap> shadowMap_;
};

} // namespace qalder
