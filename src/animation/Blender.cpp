/*
 * Records the target entity and the script offset of a Blender. When an offset is set, it works
 * out once whether the offset is exactly the identity and which parts it changes, so blendTo does
 * not redo this for every bone and frame.
 */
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
    // Only a first target seeds the poses from its current transform. Attaching again keeps both
    // poses, and null only detaches.
    if (target == nullptr && entity != nullptr) {
        applied_ = PoseParts(entity->get_xForm());
        targetPose_ = PoseParts(pose);
    }
    target = entity;
}

void Blender::setOffset(const Transform& pose)
{
    offset_ = PoseParts(pose);
    offsetIsIdentity_ = samePose(pose, identityTransform);
    offsetParts_ = 0;
    if (pose.get_position().length2() >= mathEpsilon)
        offsetParts_ |= LT_TRANSLATION;
    if (std::fabs(pose.get_quaternion().length2() - 1.0f) >= mathEpsilon)
        offsetParts_ |= LT_ROTATION;
    // A scale of (1,1,1) has squared length 3, so it flags nothing. A scale of (2,1,1) gives 6 and
    // flags LT_SCALE.
    if (std::fabs(pose.get_scale().length2() - 3.0f) >= mathEpsilon)
        offsetParts_ |= LT_SCALE;
}

void Blender::finish()
{
    finish(sum_, hasData_);
}

} // namespace qalder
