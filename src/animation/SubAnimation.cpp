#include "animation/SubAnimation.h"

#include <utility>

namespace qalder {

SubAnimation::SubAnimation(Animation* animationSource, uint32_t firstFrame, uint32_t lastFrame)
    : Animation(String(), String(), animationSource->getKind()), source(animationSource)
{
    // For a source without frames the limit wraps to the largest value and the window stands;
    // asking such a window for a frame meets the source's own range check.
    uint32_t limit = animationSource->get_totalframes() - 1;
    first = firstFrame < limit ? firstFrame : limit;
    last = lastFrame < limit ? lastFrame : limit;
    if (first > last)
        std::swap(first, last);
    animationName = String(animationSource->animationName, ":", String(first), "-", String(last));
    name = animationName;
    timestep = animationSource->timestep;
    totaltime = static_cast<float>(last - first + 1) * timestep;
}

} // namespace qalder
