#pragma once

#include "core/SharedPtr.h"
#include "resources/GPUObject.h"

#include <cstdint>

namespace qalder {

class Camera;
class SpotLight;

/// Shadow-map sizes in texels.
enum qTextureRes : int32_t
{
    TX_1 = 1,
    TX_2 = 2,
    TX_4 = 4,
    TX_8 = 8,
    TX_16 = 16,
    TX_32 = 32,
    TX_64 = 64,
    TX_128 = 128,
    TX_256 = 256,
    TX_512 = 512,
    TX_1024 = 1024,
    TX_2048 = 2048,
    TX_4096 = 4096,
    TX_8192 = 8192,
};

/// Whether a shadow map may be this many texels on a side: one of the qTextureRes sizes, and no
/// more than the largest texture side the renderer reported, once it has.
bool isShadowMapSide(int32_t texels);
/// The largest texture side the GPU makes, set by the renderer when its context exists; 0 while
/// not known. Any thread.
int32_t getLargestShadowMapSide();
void setLargestShadowMapSide(int32_t texels);

/// Describes a light's shadow map; the renderer makes and keeps the depth target, linked weakly.
class ShadowMap : public qRefBase
{
public:
    ShadowMap(int32_t texelsWide, int32_t texelsHigh) : width(texelsWide), height(texelsHigh) {}
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;
    /// The GPU link releases the target's cache element while it lives.
    ~ShadowMap() override = default;

    GPULink gpuLink;
    int32_t width;
    int32_t height;
};

/// A directional light's cascades.
class CascadedShadowMap : public ShadowMap
{
public:
    CascadedShadowMap(int32_t texelsWide, int32_t texelsHigh, int32_t cascades)
        : ShadowMap(texelsWide, texelsHigh), cascadeCount(cascades)
    {
    }

    int32_t cascadeCount;
};

/// A spot light's shadow map with the perspective camera linked under the light.
class SpotShadowMap : public ShadowMap
{
public:
    /// The camera spans 1 % of the light's range to the range over its cone angle, and is
    /// linked to the light (LM_OVERRIDE, LT_ALL). Fatal "Invalid fov specified" for cones
    /// outside 1 to 179 degrees.
    SpotShadowMap(SpotLight* light, int32_t width, int32_t height);
    ~SpotShadowMap() override;

    Camera* getCamera() const;

private:
    SharedPtr<Camera> camera_;
};

} // namespace qalder
