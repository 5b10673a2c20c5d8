#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "math/AABox.h"
#include "math/Transform.h"
#include "resources/Animation.h"

#include <cstdint>

namespace qalder {

/// One frame of a skeletal animation: joint j's pose in model space (the space of the bind
/// poses, before the owner's transform), in the order of the model's bind-pose records.
struct ModelKeyFrame
{
    Array<Transform> joints;
    AABox bounds;
};
Q_BITWISE_MOVABLE(ModelKeyFrame);

/// Skeletal animation of a model, RK_MODEL_ANIMATION. Loaders construct it with the frame
/// count, append one Transform per joint to every frame, then set timestep and totaltime.
class ModelAnimation : public Animation
{
public:
    /// frameCount frames, each with no joints and a default box.
    ModelAnimation(const String& title, const String& resourceName, uint32_t frameCount);

    uint32_t get_totalframes() const override { return frames.count(); }
    /// A ModelKeyFrame; fatal "Array index out of range!" past the count.
    const void* frame(uint32_t index) const override { return &frames[index]; }
    ModelKeyFrame& keyFrame(uint32_t index) { return frames[index]; }

    Array<ModelKeyFrame> frames;
};

} // namespace qalder
