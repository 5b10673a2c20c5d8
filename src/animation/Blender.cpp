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

void Blender::finish()
{
    previous = targetPose;
    if (!hasData_)
        return;
    if (std::fabs(totalWeight_) >= mathEpsilon) {
        if (parts & LT_TRANSLATION)
            targetPose.setPosition(sumPosition_ / totalWeight_);
        if (parts & LT_ROTATION)
            targetPose.set_quaternion(rotationPending_ ? sumRotation_.normalized() : sumRotation_);
        if (parts & LT_SCALE)
            targetPose.setScale(sumScale_);
    }
    reset();
}

void Blender::reset()
{
    hasData_ = false;
    sumPosition_ = Vector3();
    sumRotation_ = Quaternion();
    rotationPending_ = false;
    sumScale_ = Vector3(1.0f, 1.0f, 1.0f);
    totalWeight_ = 0.0f;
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
    const Transform& final = samePose(offset, identityTransform) ? applied : (moved = offset * applied);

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
    if (written != 0 && notifyTarget)
        target->notify(written);
    parts = 0;
    return written;
}

} // namespace qalder
