#include "animation/KeyframeController.h"

#include "animation/Blender.h"
#include "animation/Interpolation.h"
#include "animation/ModelAnimation.h"
#include "animation/SubAnimation.h"
#include "core/Error.h"
#include "core/Log.h"
#include "scene/Entity.h"

#include <cmath>
#include <cstdint>

namespace qalder {

KeyframeController::KeyframeController(qRootMotionType type, Animation* played, bool looping, float playSpeed)
    : animation_(played), rootMotionType_(type), loop_(looping), speed_(playSpeed)
{
}

bool KeyframeController::atEnd() const
{
    if (speed_ < 0.0f)
        return frame_ == 0;
    return frame_ + 1 == animation_->get_totalframes();
}

ModelKeyframeController::ModelKeyframeController(Animation* played, bool looping, float playSpeed)
    : KeyframeController(RM_NONE, played, looping, playSpeed)
{
    // A window shows the frames of the model animation underneath it.
    if (const SubAnimation* window = dynamic_cast<const SubAnimation*>(played)) {
        frames_ = dynamic_cast<const ModelAnimation*>(window->getSource());
        base_ = window->getBase();
    } else {
        frames_ = dynamic_cast<const ModelAnimation*>(played);
    }
}

uint32_t ModelKeyframeController::packedFrame(const PackedKeyFrames& keys, uint32_t index) const
{
    // Past the frames there are (a window on a source with fewer frames than it asks for).
    const uint32_t f = base_ + index;
    if (f >= keys.jointCounts.size())
        reportError(1, "Array index out of range!");
    return f;
}

void ModelKeyframeController::update(float dt)
{
    float tt = animation_->totaltime;
    uint32_t n = animation_->get_totalframes();
    // Without frames there is nothing to select, and the frame arithmetic would divide by 0.
    if (tt <= 0.0f || n == 0)
        return;
    time_ = std::fmod(dt * speed_ + time_, tt);
    // A step past the float range has no place in the pass, and NaN has no frame number.
    if (!std::isfinite(time_))
        time_ = 0.0f;
    if (time_ < 0.0f)
        time_ += tt;
    float ts = animation_->timestep;
    if (ts <= 0.0f) {
        fraction_ = 0.0f;
        return;
    }

    double whole = std::floor(time_ / ts);
    // A timestep far below the total time gives a frame number past 32 bits: wrap it first.
    if (whole > 4294967295.0)
        whole = std::fmod(whole, static_cast<double>(n));
    uint32_t newFrame = static_cast<uint32_t>(whole);
    fraction_ = (time_ - static_cast<float>(newFrame) * ts) / ts;
    newFrame %= n;
    if (speed_ >= 0.0f)
        nextFrame_ = (newFrame + 1) % n;
    else
        nextFrame_ = newFrame == 0 ? n - 1 : newFrame - 1;
    // The time wrapped on an animation that does not loop: hold its last frame.
    if (!loop_ && newFrame < frame_)
        newFrame = nextFrame_ = n - 1;
    frame_ = newFrame;

    // At the seam between the last frame and the first the pose is the first frame's, and
    // the time skips the rest of the last frame.
    if (speed_ < 0.0f) {
        if (frame_ < nextFrame_) {
            fraction_ = 0.0f;
            time_ -= ts;
            if (time_ < 0.0f)
                time_ += tt;
        }
    } else if (frame_ > nextFrame_) {
        fraction_ = 1.0f;
        time_ = std::fmod(static_cast<float>(n - frame_) * ts + time_, tt);
    }
}

void ModelKeyframeController::joinSkeletonPass(Array<ModelKeyframeController*>& posers)
{
    // Without frames (or without model frames underneath) there is nothing to pose.
    if (frames_ == nullptr || animation_->get_totalframes() == 0)
        return;
    keys_ = &frames_->packedKeys();
    current_ = packedFrame(*keys_, frame_);
    next_ = packedFrame(*keys_, nextFrame_);
    posers.add(this);
}

bool ModelKeyframeController::changeRootMotion(qRootMotionType type)
{
    if (rootMotionType_ == type)
        return false;
    rootOffset_ = Vector3();
    rootMotionType_ = type;
    return true;
}

uint32_t ModelKeyframeController::sampleJoints(Blender& ownerBlender, int rootJoint, uint32_t jointCount,
                                               Vector3* positions, Quaternion* rotations, Vector3* scales)
{
    // Joints past those of either frame, or past the skeleton's, stay as they are.
    const PackedKeyFrames& keys = *keys_;
    uint32_t count = keys.jointCounts[current_] < keys.jointCounts[next_] ? keys.jointCounts[current_]
                                                                          : keys.jointCounts[next_];
    if (jointCount < count)
        count = jointCount;
    const uint32_t from = keys.row(current_);
    const uint32_t to = keys.row(next_);
    const Vector3* fromPositions = keys.positions.data() + from;
    const Vector3* toPositions = keys.positions.data() + to;
    const Quaternion* fromRotations = keys.rotations.data() + from;
    const Quaternion* toRotations = keys.rotations.data() + to;
    const Vector3* toScales = keys.scales.data() + to;
    const float u = 1.0f - fraction_;
    const float t = fraction_;

    // The root first: the other joints take the offset of this step.
    const uint32_t root = static_cast<uint32_t>(rootJoint);
    if (rootJoint >= 0 && root < count && (rootMotionType_ == RM_DISABLED || rootMotionType_ == RM_ANIMATIONDRIVEN))
        holdRoot(ownerBlender, root, fromPositions[root] * u + toPositions[root] * t);

    const Vector3 offset = rootOffset_;
    for (uint32_t j = 0; j < count; ++j) {
        const Vector3 position = fromPositions[j] * u + toPositions[j] * t;
        positions[j] = position + offset;
        // Normalised once, as the blender takes it.
        rotations[j] = interpolateQuaternionLinear(fromRotations[j], toRotations[j], t);
        scales[j] = toScales[j];
    }
    return count;
}

void ModelKeyframeController::holdRoot(Blender& ownerBlender, uint32_t j, const Vector3& position)
{
    const PackedKeyFrames& keys = *keys_;
    const uint32_t first = packedFrame(keys, 0);
    if (j < keys.jointCounts[first])
        rootOffset_ = keys.positions[keys.row(first) + j] - position;
    if (rootMotionType_ != RM_ANIMATIONDRIVEN)
        return;
    uint32_t n = animation_->get_totalframes();
    if (owner_ != nullptr && ((speed_ > 0.0f && frame_ == 0) || (speed_ <= 0.0f && frame_ + 1 == n)))
        rootReference_ = owner_->get_xForm();
    Transform moved;
    moved.setPosition(-rootOffset_);
    ownerBlender.accumulate(rootReference_ * moved, weight_, LT_TRANSLATION);
}

ObjectKeyframeController::ObjectKeyframeController(Animation* played, bool looping, float playSpeed)
    : KeyframeController(RM_ANIMATIONDRIVEN, played, looping, playSpeed),
      curves_(dynamic_cast<const ObjectAnimation*>(played))
{
}

bool ObjectKeyframeController::holdsLastPose() const
{
    return !loop_ && speed_ >= 0.0f && atEnd();
}

void ObjectKeyframeController::update(float dt)
{
    float tt = animation_->totaltime;
    // A window of an object animation has no curves of its own: it plays nothing.
    if (tt <= 0.0f || curves_ == nullptr)
        return;
    if (curves_->curves.isEmpty())
        Logger::warning(String("Unbuild ObjectAnimation with name: \"", curves_->animationName,
                               "\" call build() on the animation."));
    // Keys span (count - 1) timesteps, so the time never reaches the last key's frame: a pass
    // that does not loop ends when its time does instead of wrapping to the first key.
    float advanced = speed_ * dt + time_;
    bool passEnds = !loop_ && speed_ >= 0.0f && advanced >= tt;
    time_ = std::fmod(advanced, tt);
    if (!std::isfinite(time_))
        time_ = 0.0f;
    if (time_ < 0.0f)
        time_ += tt;

    float ts = animation_->timestep;
    int c = static_cast<int>(curves_->curves.count());
    if (c == 0) {
        fraction_ = 0.0f;
        curveIndex_ = -1;
        return;
    }
    if (passEnds) {
        frame_ = animation_->get_totalframes() - 1;
        curveIndex_ = c - 1;
        curveTime_ = ts;
        curve_ = curves_->curves[static_cast<uint32_t>(curveIndex_)];
        fraction_ = 1.0f;
        return;
    }
    if (curveIndex_ == -1) {
        curveIndex_ = speed_ < 0.0f ? c - 1 : 0;
        curveTime_ = speed_ < 0.0f ? ts : 0.0f;
    }
    // The curve advances by the step itself: the speed's sign picks the direction, its size
    // only scales the time that gives the reported frame.
    float t;
    // Without looping the curves stop at the end they run towards, holding its key.
    if (speed_ < 0.0f) {
        t = curveTime_ - dt;
        if (t <= 0.0f && !loop_ && curveIndex_ == 0) {
            t = 0.0f;
        } else if (t <= 0.0f) {
            curveIndex_ = curveIndex_ == 0 ? c - 1 : curveIndex_ - 1;
            t += ts;
        }
    } else {
        t = curveTime_ + dt;
        if (t >= ts && !loop_ && curveIndex_ == c - 1) {
            t = ts;
        } else if (t >= ts) {
            curveIndex_ = (curveIndex_ + 1) % c;
            t -= ts;
            if (t <= 0.0f)
                t = 0.0f;
        }
    }
    curveTime_ = t;
    curve_ = curves_->curves[static_cast<uint32_t>(curveIndex_)];
    if (ts <= 0.0f) {
        fraction_ = 0.0f;
        return;
    }
    frame_ = static_cast<uint32_t>(std::floor(time_ / ts));
    fraction_ = curveTime_ / ts;
}

void ObjectKeyframeController::poseOwner(Blender& ownerBlender)
{
    // Without curves (not built, or nothing to build) there is no pose to add, and an empty
    // weight would dilute the other animations' positions.
    if (animation_->get_totalframes() == 0 || curveIndex_ < 0)
        return;
    ownerBlender.accumulate(curve_.evaluate(fraction_), weight_, curve_.type);
}

} // namespace qalder
