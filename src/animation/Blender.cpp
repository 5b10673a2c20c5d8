#include "animation/Blender.h"

#include "animation/PoseMath.h"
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

void Blender::setOffset(const Transform& pose)
{
    offset_ = pose;
    offsetIsIdentity_ = samePose(pose, identityTransform);
    offsetParts_ = 0;
    if (pose.get_position().length2() >= mathEpsilon)
        offsetParts_ |= LT_TRANSLATION;
    if (std::fabs(pose.get_quaternion().length2() - 1.0f) >= mathEpsilon)
        offsetParts_ |= LT_ROTATION;
    if (std::fabs(pose.get_scale().length2() - 3.0f) >= mathEpsilon)
        offsetParts_ |= LT_SCALE;
}

void Blender::finish()
{
    finish(sum_, hasData_);
}

uint8_t Blender::blendTo(float alpha, const Transform& reference, bool notifyTarget)
{
    if (std::fabs(alpha) < mathEpsilon || target == nullptr)
        return 0;
    const Vector3 position = previous.get_position() * (1.0f - alpha) + targetPose.get_position() * alpha;
    const Quaternion rotation = blendRotations(previous.get_quaternion(), targetPose.get_quaternion(), alpha);
    const Vector3 scale = previous.get_scale() * (1.0f - alpha) + targetPose.get_scale() * alpha;
    composePose(reference, rotation, position, scale, applied);
    // Only bones a script moved carry an offset: the others skip a transform product.
    Transform moved;
    const Transform& final = offsetIsIdentity_ ? applied : (moved = offset_ * applied);

    // Parts the animation did not set this frame are still written when a script offset
    // changed them, so the offset is never lost.
    Transform& pose = target->transform();
    const uint8_t written = (parts | offsetParts_) & (LT_TRANSLATION | LT_ROTATION | LT_SCALE);
    if (written & LT_TRANSLATION)
        pose.setPosition(final.get_position());
    if (written & LT_ROTATION)
        pose.set_quaternion(final.get_quaternion());
    if (written & LT_SCALE)
        pose.setScale(final.get_scale());
    if (written != 0 && notifyTarget)
        target->notify(written);
    parts = 0;
    return written;
}

} // namespace qalder
