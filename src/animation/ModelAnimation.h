#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "math/AABox.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "resources/Animation.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qalder {

/// One frame of a skeletal animation: joint j's pose in model space (the space of the bind
/// poses, before the owner's transform), in the order of the model's bind-pose records.
struct ModelKeyFrame
{
    Array<Transform> joints;
    AABox bounds;
};
Q_BITWISE_MOVABLE(ModelKeyFrame);

/// The joint poses of every frame of a model animation as plain arrays per part, so that a
/// sampler reads 40 bytes per joint instead of a whole Transform with its matrix. Frame f's
/// joint j is entry f x stride + j; a frame with fewer joints than the stride leaves the rest
/// of its row unused.
struct PackedKeyFrames
{
    /// First entry of frame f's row.
    uint32_t row(uint32_t f) const { return f * stride; }

    std::vector<Vector3> positions;
    std::vector<Quaternion> rotations;
    std::vector<Vector3> scales;
    /// Per frame, how many joints it has.
    std::vector<uint32_t> jointCounts;
    /// The most joints a frame has.
    uint32_t stride = 0;
};

/// Skeletal animation of a model, RK_MODEL_ANIMATION. Loaders construct it with the frame
/// count, append one Transform per joint to every frame, then set timestep and totaltime.
class ModelAnimation : public Animation
{
public:
    /// frameCount frames, each with no joints and a default box.
    ModelAnimation(const String& title, const String& resourceName, uint32_t frameCount);

    uint32_t get_totalframes() const override { return frames_.count(); }
    /// A ModelKeyFrame; fatal "Array index out of range!" past the count.
    const void* frame(uint32_t index) const override { return &frames_[index]; }
    const ModelKeyFrame& keyFrame(uint32_t index) const { return frames_[index]; }
    /// The frame to fill or change: the packed keys are built again when next read, so every
    /// write through the reference must come before the animation is next sampled.
    ModelKeyFrame& keyFrame(uint32_t index);
    const Array<ModelKeyFrame>& getFrames() const { return frames_; }

    /// The frames' joints packed, built on the first read after a change; any thread may read
    /// them while no frame changes.
    const PackedKeyFrames& packedKeys() const
    {
        if (!packed_.load(std::memory_order_acquire))
            pack();
        return keys_;
    }

private:
    void pack() const;

    Array<ModelKeyFrame> frames_;
    // Built lazily: an animation is played by the animators of many figures, which may step
    // on different workers.
    mutable PackedKeyFrames keys_;
    mutable std::atomic<bool> packed_{false};
    mutable std::mutex packing_;
};

} // namespace qalder
