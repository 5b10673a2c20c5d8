#pragma once

#include "animation/ObjectAnimation.h"
#include "core/Array.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "resources/Animation.h"

#include <cstdint>

namespace qalder {

class Blender;
class Entity;
class ModelAnimation;
struct PackedKeyFrames;

/// How a model animation's root joint moves: RM_NONE plays it as it is, RM_DISABLED holds it
/// at its first-frame position, RM_ANIMATIONDRIVEN holds it and moves the owner instead.
enum qRootMotionType : int32_t
{
    RM_NONE = 0,
    RM_DISABLED = 1,
    RM_ANIMATIONDRIVEN = 2,
};

class ModelKeyframeController;

/// The playing state of one animation on one Animator, which owns it. Counted so that a walk
/// over the playing animations can hold each entry while script callbacks stop others.
class KeyframeController : public qRefBase
{
public:
    /// Advances by dt seconds scaled by speed.
    virtual void update(float dt) = 0;
    /// Adds this step's pose of the owner itself to its blender (object animations).
    virtual void poseOwner(Blender& /*ownerBlender*/) {}
    /// A controller that poses skeleton bones finds this step's frames and joins the posers.
    virtual void joinSkeletonPass(Array<ModelKeyframeController*>& /*posers*/) {}
    /// Sets how the root joint moves; false when this controller has no root joint or already
    /// moves it so.
    virtual bool changeRootMotion(qRootMotionType /*type*/) { return false; }
    /// Whether the pose of this step is final until the next step (a pass that ends forward).
    virtual bool holdsLastPose() const { return false; }
    /// Whether the current frame ends a pass: frame 0 backwards, the last frame forwards.
    bool atEnd() const;

    /// Refreshed by the Animator before every update; not counted.
    void setOwner(Entity* entity) { owner_ = entity; }
    Animation* getAnimation() const { return animation_.get(); }
    qRootMotionType getRootMotionType() const { return rootMotionType_; }
    bool drivesOwner() const { return rootMotionType_ == RM_ANIMATIONDRIVEN; }
    float getWeight() const { return weight_; }
    /// Position between the current frame and the next, 0 to 1.
    float getFraction() const { return fraction_; }
    /// Seconds, kept in [0, totaltime).
    float getTime() const { return time_; }
    uint32_t getFrame() const { return frame_; }
    bool getLoop() const { return loop_; }
    void setLoop(bool enable) { loop_ = enable; }
    /// Negative plays backwards.
    float getSpeed() const { return speed_; }
    void setSpeed(float value) { speed_ = value; }

protected:
    KeyframeController(qRootMotionType type, Animation* played, bool looping, float playSpeed);

    Entity* owner_ = nullptr;
    SharedPtr<Animation> animation_;
    qRootMotionType rootMotionType_;
    float weight_ = 1.0f;
    float fraction_ = 0.0f;
    float time_ = 0.0f;
    uint32_t frame_ = 0;
    bool loop_;
    float speed_;
};

/// Poses the owner's skeleton from a model animation (kind 10), or a window of one.
class ModelKeyframeController : public KeyframeController
{
public:
    ModelKeyframeController(Animation* played, bool looping, float playSpeed);

    void update(float dt) override;
    void joinSkeletonPass(Array<ModelKeyframeController*>& posers) override;
    bool changeRootMotion(qRootMotionType type) override;
    /// Writes this step's pose of each of the skeleton's jointCount joints that the animation
    /// has to positions, rotations and scales (indexed by joint) and returns how many it wrote.
    /// With root motion the root joint (rootJoint, -1 for none) goes first: it sets the offset
    /// every joint takes, and the owner's move goes to ownerBlender.
    uint32_t sampleJoints(Blender& ownerBlender, int rootJoint, uint32_t jointCount, Vector3* positions,
                          Quaternion* rotations, Vector3* scales);

private:
    /// The packed row of frame index of the animation played, through its window when it is
    /// one; fatal "Array index out of range!" past the frames there are.
    uint32_t packedFrame(const PackedKeyFrames& keys, uint32_t index) const;
    /// Holds the root joint j, sampled at position, where the first frame has it, and with
    /// RM_ANIMATIONDRIVEN adds the owner's move to ownerBlender.
    void holdRoot(Blender& ownerBlender, uint32_t j, const Vector3& position);

    /// The frames, and the first of them that frame 0 of the animation played shows.
    const ModelAnimation* frames_ = nullptr;
    uint32_t base_ = 0;
    /// This step's packed keys and the frames in them, found once per step by joinSkeletonPass.
    const PackedKeyFrames* keys_ = nullptr;
    uint32_t current_ = 0;
    uint32_t next_ = 0;
    /// The owner's pose when the current pass began.
    Transform rootReference_;
    /// First-frame root position minus the current one.
    Vector3 rootOffset_;
    uint32_t nextFrame_ = 0;
};

/// Moves the owner along the curves of an object animation (kind 11). Played forward without
/// looping, a pass ends on its last key, which it reports as its end frame.
class ObjectKeyframeController : public KeyframeController
{
public:
    ObjectKeyframeController(Animation* played, bool looping, float playSpeed);

    void update(float dt) override;
    void poseOwner(Blender& ownerBlender) override;
    bool holdsLastPose() const override;

private:
    /// The curves, null for a window of an object animation (which plays nothing).
    const ObjectAnimation* curves_ = nullptr;
    /// A copy of the curve being played.
    Curve curve_;
    /// -1 until the first update.
    int curveIndex_ = -1;
    /// Seconds spent in the current curve.
    float curveTime_ = 0.0f;
};

} // namespace qalder
