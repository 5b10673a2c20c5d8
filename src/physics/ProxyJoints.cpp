// The joints a proxy's body takes part in.
#include "physics/Proxy.h"

#include "physics/Joint.h"

#include <algorithm>

namespace qalder {

void Proxy::reanchorJoints()
{
    // A copy: re-anchoring rebuilds constraints, which may list or unlist joints.
    const std::vector<Joint*> joints = joints_;
    for (Joint* joint : joints) {
        if (std::find(joints_.begin(), joints_.end(), joint) != joints_.end())
            joint->reanchor();
    }
}

void Proxy::addJoint(Joint* joint)
{
    if (joint && std::find(joints_.begin(), joints_.end(), joint) == joints_.end())
        joints_.push_back(joint);
}

void Proxy::removeJoint(Joint* joint)
{
    auto found = std::find(joints_.begin(), joints_.end(), joint);
    if (found == joints_.end())
        return;
    *found = joints_.back();
    joints_.pop_back();
}

void Proxy::releaseJoints()
{
    // Each joint unlists itself as it lets go of the entity; one may even be destroyed.
    while (!joints_.empty()) {
        Joint* joint = joints_.back();
        joint->onEntityDestroyed(entity_);
        removeJoint(joint);
    }
}

} // namespace qalder
