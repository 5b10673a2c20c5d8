/*
 * Holds a model animation's frames and packs their joint poses into flat per-part arrays on
 * demand. The writable keyFrame clears the packed flag, so the next packedKeys call repacks. pack
 * runs under a mutex and ends with a release store that pairs with the acquire load in packedKeys,
 * so readers skip the lock once packed.
 */
#include "animation/ModelAnimation.h"

namespace qalder {

ModelAnimation::ModelAnimation(const String& title, const String& resourceName, uint32_t frameCount)
    : Animation(title, resourceName, RK_MODEL_ANIMATION)
{
    frames_.setCapacity(frameCount);
    for (uint32_t i = 0; i < frameCount; ++i)
        frames_.add(ModelKeyFrame());
}

ModelKeyFrame& ModelAnimation::keyFrame(uint32_t index)
{
    packed_.store(false, std::memory_order_relaxed);
    return frames_[index];
}

void ModelAnimation::pack() const
{
    std::lock_guard<std::mutex> lock(packing_);
    // Another sampler may have packed the frames while this one waited.
    if (packed_.load(std::memory_order_relaxed))
        return;
    const uint32_t n = frames_.count();
    uint32_t stride = 0;
    for (uint32_t f = 0; f < n; ++f)
        stride = frames_[f].joints.count() > stride ? frames_[f].joints.count() : stride;
    const size_t size = size_t(n) * stride;
    keys_.stride = stride;
    keys_.positions.assign(size, Vector3());
    keys_.rotations.assign(size, Quaternion());
    keys_.scales.assign(size, Vector3(1.0f, 1.0f, 1.0f));
    keys_.jointCounts.resize(n);
    for (uint32_t f = 0; f < n; ++f) {
        const Array<Transform>& joints = frames_[f].joints;
        keys_.jointCounts[f] = joints.count();
        const uint32_t row = keys_.row(f);
        for (uint32_t j = 0; j < joints.count(); ++j) {
            keys_.positions[row + j] = joints[j].get_position();
            keys_.rotations[row + j] = joints[j].get_quaternion();
            keys_.scales[row + j] = joints[j].get_scale();
        }
    }
    packed_.store(true, std::memory_order_release);
}

} // namespace qalder
