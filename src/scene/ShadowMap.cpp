#include "scene/ShadowMap.h"

#include "scene/Camera.h"
#include "scene/Link.h"
#include "scene/SpotLight.h"

namespace qalder {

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
