#include "animation/ModelAnimation.h"

namespace qalder {

ModelAnimation::ModelAnimation(const String& title, const String& resourceName, uint32_t frameCount)
    : Animation(title, resourceName, RK_MODEL_ANIMATION)
{
    frames.setCapacity(frameCount);
    for (uint32_t i = 0; i < frameCount; ++i)
        frames.add(ModelKeyFrame());
}

} // namespace qalder
