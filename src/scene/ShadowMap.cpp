#include "scene/ShadowMap.h"

#include "scene/Camera.h"
#include "scene/Link.h"
#include "scene/SpotLight.h"

#include <atomic>

namespace qalder {

namespace {

std::atomic<int32_t> largestShadowMapSide{0};

} // namespace

bool isShadowMapSide(int32_t texels)
{
    // The qTextureRes sizes are the powers of two from TX_1 to TX_8192.
    if (texels < TX_1 || texels > TX_8192 || (texels & (texels - 1)) != 0)
        return false;
    int32_t largest = getLargestShadowMapSide();
    return largest == 0 || texels <= largest;
}

int32_t getLargestShadowMapSide()
{
    return largestShadowMapSide.load(std::memory_order_acquire);
}

void setLargestShadowMapSide(int32_t texels)
{
    largestShadowMapSide.store(texels, std::memory_order_release);
}

SpotShadowMap::SpotShadowMap(SpotLight* light, int32_t width_, int32_t height_) : ShadowMap(width_, height_)
{
    const float angle = light->get_angle();
    const float range = light->get_range();
    camera_ = SharedPtr<Camera>(new Camera(angle * 57.29578f, 1.0f, range * 0.01f, range));
    // Near and far exchanged: the shadow depth runs from +1 at the near distance to -1 at the
    // far one, as for the orthographic cascades. The volume keeps the values above.
    camera_->setProjection(Projection(angle * 57.29578f, 1.0f, range, range * 0.01f));
    light->get_link()->add(camera_.get(), LM_OVERRIDE, LT_ALL);
}

SpotShadowMap::~SpotShadowMap()
{
    gpuLink.release();
    camera_.reset();
}

Camera* SpotShadowMap::getCamera() const
{
    return camera_.get();
}

} // namespace qalder
