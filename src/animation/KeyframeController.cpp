#include "animation/KeyframeController.h"

#include "animation/Blender.h"
#include "animation/Interpolation.h"
#include "animation/ModelAnimation.h"
#include "animation/Skeleton.h"
#include "core/Log.h"
#include "scene/Entity.h"

#include <cmath>
#include <cstdint>

namespace qalder {

KeyframeController::KeyframeController(int controllerKind, qRootMotionType type, Animation* played, bool looping,
                                       float playSpeed)
    : animation(played), rootMotionType(type), kind(controllerKind), loop(looping), speed(playSpeed)
{
}

bool KeyframeController::atEnd() const
{
    if (speed < 0.0f)
        return frame == 0;
    return frame + 1 == animation->get_totalframes();
}

ModelKeyframeController::ModelKeyframeController(Animation* played, bool looping, float playSpeed)
    : KeyframeController(1, RM_NONE, played, looping, playSpeed)
{
}

void ModelKeyframeController::update(float dt)
{
    float tt = animation->totaltime;
    uint32_t n = animation->get_totalframes();
    // Without frames there is nothing to select, and the frame arithmetic would divide by 0.
    if (tt <= 0.0f || n == 0)
        return;
    time = std::fmod(dt * speed + time, tt);
    // A step past the float range has no place in the pass, and NaN has no frame number.
    if (!std::isfinite(time))
        time = 0.0f;
    if (time < 0.0f)
        time += tt;
    float ts = animation->timestep;
    if (ts <= 0.0f) {
        fraction = 0.0f;
        return;
    }

    double whole = std::floor(time / ts);
    // A timestep far below the total time gives a frame number past 32 bits: wrap it first.
    if (whole > 4294967295.0)
        whole = std::fmod(whole, static_cast<double>(n));
    uint32_t newFrame = static_cast<uint32_t>(whole);
    fraction = (time - static_cast<float>(newFrame) * ts) / ts;
    newFrame %= n;
    if (speed >= 0.0f)
        nextFrame = (newFrame + 1) % n;
    else
        nextFrame = newFrame == 0 ? n - 1 : newFrame - 1;
    // The time wrapped on an animation that does not loop: hold its last frame.
    if (!loop && newFrame < frame)
        newFrame = nextFrame = n - 1;
    frame = newFrame;

    // At the seam between the last frame and the first the pose is the first frame's, and
    // the time skips the rest of the last frame.
    if (speed < 0.0f) {
        if (frame < nextFrame) {
            fraction = 0.0f;
            time -= ts;
            if (time < 0.0f)
                time += tt;
        }
    } else if (frame > nextFrame) {
        fraction = 1.0f;
        time = std::fmod(static_cast<float>(n - frame) * ts + time, tt);
    }
}

void ModelKeyframeController::apply(Blender& ownerBlender, SkelBone* bone)
{
    uint32_t n = animation->get_totalframes();
    if (bone == nullptr || n == 0)
        return;
    const Array<Transform>& current = static_cast<const ModelKeyFrame*>(animation->frame(frame))->joints;
    const Array<Transform>& next = static_cast<const ModelKeyFrame*>(animation->frame(nextFrame))->joints;
    // A bone without a joint in the animation, or frames without joints, stays as it is.
    uint32_t j = static_cast<uint32_t>(bone->jointIndex);
    if (bone->jointIndex < 0 || j >= current.count() || j >= next.count())
        return;

    Transform pose = next[j];
    pose.setPosition(current[j].get_position() * (1.0f - fraction) + next[j].get_position() * fraction);
    pose.setRotation(interpolateQuaternionLinear(current[j].get_quaternion(), next[j].get_quaternion(), fraction));

    // The root is applied first in a step, so the other bones take the offset of this step.
    bool isRoot = bone->skeleton != nullptr && bone->skeleton->getRoot() == bone;
    if (isRoot && (rootMotionType == RM_DISABLED || rootMotionType == RM_ANIMATIONDRIVEN)) {
        const Array<Transform>& first = static_cast<const ModelKeyFrame*>(animation->frame(0))->joints;
        if (j < first.count())
            rootOffset = first[j].get_position() - pose.get_position();
        if (rootMotionType == RM_ANIMATIONDRIVEN) {
            if (owner != nullptr && ((speed > 0.0f && frame == 0) || (speed <= 0.0f && frame + 1 == n)))
                rootReference = owner->get_xForm();
            Transform moved;
            moved.setPosition(-rootOffset);
            ownerBlender.accumulate(rootReference * moved, weight, LT_TRANSLATION);
        }
    }
    pose.setPosition(pose.get_position() + rootOffset);
    bone->blender.accumulate(pose, bone->weight, LT_ALL);
}

ObjectKeyframeController::ObjectKeyframeController(Animation* played, bool looping, float playSpeed)
    : KeyframeController(2, RM_ANIMATIONDRIVEN, played, looping, playSpeed)
{
}

void ObjectKeyframeController::update(float dt)
{
    float tt = animation->totaltime;
    if (tt <= 0.0f)
        return;
    // A window of an object animation has no curves of its own: it plays nothing.
    const ObjectAnimation* object = dynamic_cast<const ObjectAnimation*>(animation.get());
    if (object == nullptr)
        return;
    if (object->curves.isEmpty())
        Logger::warning(String("Unbuild ObjectAnimation with name: \"", object->animationName,
                               "\" call build() on the animation."));
    // Keys span (count - 1) timesteps, so the time never reaches the last key's frame: a pass
    // that does not loop ends when its time does instead of wrapping to the first key.
    float advanced = speed * dt + time;
    bool passEnds = !loop && speed >= 0.0f && advanced >= tt;
    time = std::fmod(advanced, tt);
    if (!std::isfinite(time))
        time = 0.0f;
    if (time < 0.0f)
        time += tt;

    float ts = animation->timestep;
    int c = static_cast<int>(object->curves.count());
    if (c == 0) {
        fraction = 0.0f;
        curveIndex = -1;
        return;
    }
    if (passEnds) {
        frame = animation->get_totalframes() - 1;
        curveIndex = c - 1;
        curveTime = ts;
        curve = object->curves[static_cast<uint32_t>(curveIndex)];
        fraction = 1.0f;
        return;
    }
    if (curveIndex == -1) {
        curveIndex = speed < 0.0f ? c - 1 : 0;
        curveTime = speed < 0.0f ? ts : 0.0f;
    }
    // The curve advances by the step itself: the speed's sign picks the direction, its size
    // only scales the time that gives the reported frame.
    float t;
    // Without looping the curves stop at the end they run towards, holding its key.
    if (speed < 0.0f) {
        t = curveTime - dt;
        if (t <= 0.0f && !loop && curveIndex == 0) {
            t = 0.0f;
        } else if (t <= 0.0f) {
            curveIndex = curveIndex == 0 ? c - 1 : curveIndex - 1;
            t += ts;
        }
    } else {
        t = curveTime + dt;
        if (t >= ts && !loop && curveIndex == c - 1) {
            t = ts;
        } else if (t >= ts) {
            curveIndex = (curveIndex + 1) % c;
            t -= ts;
            if (t <= 0.0f)
                t = 0.0f;
        }
    }
    curveTime = t;
    curve = object->curves[static_cast<uint32_t>(curveIndex)];
    if (ts <= 0.0f) {
        fraction = 0.0f;
        return;
    }
    frame = static_cast<uint32_t>(std::floor(time / ts));
    fraction = curveTime / ts;
}

void ObjectKeyframeController::apply(Blender& ownerBlender, SkelBone* /*bone*/)
{
    // Without curves (not built, or nothing to build) there is no pose to add, and an empty
    // weight would dilute the other animations' positions.
    if (animation->get_totalframes() == 0 || curveIndex < 0)
        return;
    ownerBlender.accumulate(curve.evaluate(fraction), weight, curve.type);
}

} // namespace qalder
