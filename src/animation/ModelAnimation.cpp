#include "animation/ModelAnimation.h"

namespace qalder {

ModelAnimation::ModelAnimation(const String& title, const String& resourceName, uint32_t frameCount)
    : Animation(title, resourceName, 10)
{
    frames.setCapacity(frameCount);
    for (uint32_t i = 0; i < frameCount; ++i)
        frames.add(ModelKeyFrame());
}

} // namespace qalder
