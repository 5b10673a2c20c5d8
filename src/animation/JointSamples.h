#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace qalder {

/// The poses that the model animations playing on one Animator sampled in a step, one row of
/// joints per animation in a plain array per part, so that a row is filled in one loop and a
/// bone's blend reads its joint's column. Owned by the Animator and kept between steps.
struct JointSamples
{
    /// Room for animations rows of joints; what the rows held is not kept.
    void prepare(uint32_t animations, uint32_t joints)
    {
        jointCount = joints;
        const size_t n = size_t(animations) * joints;
        // Grown for the largest step seen, then only reused.
        if (positions.size() < n) {
            positions.resize(n);
            rotations.resize(n);
            scales.resize(n);
        }
        sampled.assign(animations, 0);
    }

    /// Animation k's pose of joint j is entry k x jointCount + j.
    std::vector<Vector3> positions;
    std::vector<Quaternion> rotations;
    std::vector<Vector3> scales;
    /// Per animation, the joints it sampled: those at or past the count have no joint in it.
    std::vector<uint32_t> sampled;
    uint32_t jointCount = 0;
};

} // namespace qalder
