// The joints a proxy's body takes part in.
#include "physics/Proxy.h"

#include "physics/Joint.h"

namespace qalder {

void Proxy::reanchorJoints()
{
    // A copy: re-anchoring rebuilds constraints, which may list or unlist joints.
    const Array<Joint*> joints = joints_;
    for (Joint* joint : joints) {
        if (joints_.find(joint) != joints_.count())
            joint->reanchor();
    }
}

void Proxy::addJoint(Joint* joint)
{
    if (joint && joints_.find(joint) == joints_.count())
        joints_.add(joint);
}

void Proxy::removeJoint(Joint* joint)
{
    // Unsorted, the last joint takes the removed one's place.
    joints_.removeAt(joints_.find(joint));
}

void Proxy::releaseJoints()
{
    // Each joint unlists itself as it lets go of the entity; one may even be destroyed.
    while (!joints_.isEmpty()) {
        Joint* joint = joints_[joints_.count() - 1];
        joint->onEntityDestroyed(entity_);
        removeJoint(joint);
    }
}

} // namespace qalder
