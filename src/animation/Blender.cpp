#include "animation/Blender.h"

#include "math/MathDefs.h"
#include "scene/Entity.h"

#include <cmath>

namespace qalder {

Blender::Blender(Entity* entity, const Transform& pose)
{
    attach(entity, pose);
}

void Blender::attach(Entity* entity, const Transform& pose)
{
    if (target == nullptr && entity != nullptr) {
        applied = entity->get_xForm();
        targetPose = pose;
    }
    target = entity;
}

void Blender::accumulate(const Transform& t, float weight, uint8_t addedParts)
{
    if (addedParts & LT_TRANSLATION)
        accumulated.setPosition(accumulated.get_position() + t.get_position() * weight);
    if (addedParts & LT_ROTATION) {
        const Quaternion& from = accumulated.get_quaternion();
        const Quaternion& to = t.get_quaternion();
        // A full weight blends all the way: the slerp's result is the target on the near side,
        // without its trigonometry (every weight is 1 today).
        if (weight == 1.0f)
            accumulated.setRotation(from.dot(to) < 0.0f ? Quaternion(-to.x, -to.y, -to.z, -to.w) : to);
        else
            accumulated.setRotation(Quaternion::slerp(from, to, weight));
    }
    if (addedParts & LT_SCALE)
        accumulated.setScale(t.get_scale() * weight * accumulated.get_scale());
    totalWeight += weight;
    hasData = true;
    parts |= addedParts;
}

void Blender::finish()
{
    previous = targetPose;
    if (!hasData)
        return;
    if (std::fabs(totalWeight) >= mathEpsilon) {
        if (parts & LT_TRANSLATION)
            targetPose.setPosition(accumulated.get_position() / totalWeight);
        if (parts & LT_ROTATION)
            targetPose.setRotation(accumulated.get_quaternion());
        if (parts & LT_SCALE)
            targetPose.setScale(accumulated.get_scale());
    }
    reset();
}

void Blender::reset()
{
    hasData = false;
    accumulated = Transform();
    totalWeight = 0.0f;
}

void Blender::blendTo(float alpha, const Transform& reference)
{
    if (std::fabs(alpha) < mathEpsilon || target == nullptr)
        return;
    Transform eased;
    eased.setPosition(previous.get_position() * (1.0f - alpha) + targetPose.get_position() * alpha);
    eased.set_quaternion(previous.get_quaternion().nlerp(targetPose.get_quaternion(), alpha));
    eased.setScale(previous.get_scale() * (1.0f - alpha) + targetPose.get_scale() * alpha);
    applied = reference * eased;
    // Only bones a script moved carry an offset: the others skip a transform product.
    Transform final = samePose(offset, identityTransform) ? applied : offset * applied;

    // Parts the animation did not set this frame are still written when a script offset
    // changed them, so the offset is never lost.
    Transform& pose = target->transform();
    uint8_t written = 0;
    if ((parts & LT_TRANSLATION) || offset.get_position().length2() >= mathEpsilon) {
        pose.setPosition(final.get_position());
        written |= LT_TRANSLATION;
    }
    if ((parts & LT_ROTATION) || std::fabs(offset.get_quaternion().length2() - 1.0f) >= mathEpsilon) {
        pose.set_quaternion(final.get_quaternion());
        written |= LT_ROTATION;
    }
    if ((parts & LT_SCALE) || std::fabs(offset.get_scale().length2() - 3.0f) >= mathEpsilon) {
        pose.setScale(final.get_scale());
        written |= LT_SCALE;
    }
    if (written != 0)
        target->notify(written);
    parts = 0;
}

} // namespace qalder
