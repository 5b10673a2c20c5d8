#pragma once

#include "animation/JointSamples.h"
#include "animation/PoseMath.h"
#include "math/MathDefs.h"
#include "math/Transform.h"
#include "scene/Entity.h"

#include <cmath>
#include <cstdint>

namespace qalder {

/// Exactly the same position, rotation and scale (Transform's == allows an epsilon).
inline bool samePose(const Transform& a, const Transform& b)
{
    const Quaternion& p = a.get_quaternion();
    const Quaternion& q = b.get_quaternion();
    const Vector3& u = a.get_position();
    const Vector3& v = b.get_position();
    const Vector3& s = a.get_scale();
    const Vector3& t = b.get_scale();
    return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w && u.x == v.x && u.y == v.y && u.z == v.z &&
           s.x == t.x && s.y == t.y && s.z == t.z;
}

/// Weighted poses added up: positions summed by weight, rotations by the slerp towards each
/// (the last one on the near side for a weight of 1), scales multiplied.
struct PoseSum
{
    /// addedParts: the LT_* bits the pose sets. The rotation need not be normalised.
    void add(const Vector3& addedPosition, const Quaternion& addedRotation, const Vector3& addedScale, float weight,
             uint8_t addedParts);
    /// The rotation the poses add up to, normalised.
    Quaternion normalizedRotation() const { return rotationPending ? rotation.normalized() : rotation; }

    Vector3 position;
    Quaternion rotation;
    Vector3 scale = Vector3(1.0f, 1.0f, 1.0f);
    float totalWeight = 0.0f;
    /// rotation awaits its normalisation.
    bool rotationPending = false;
};

/// Gathers the weighted poses that playing animations add to one entity during a physics step,
/// turns them into a target pose per step (finish) and eases the entity towards it once per
/// rendered frame (blendTo). The target is not counted: its owner detaches it.
class Blender
{
public:
    Blender() = default;
    Blender(Entity* target, const Transform& pose);

    /// A first target starts from its current transform, aiming at pose; null detaches.
    void attach(Entity* target, const Transform& pose);
    /// addedParts: the LT_* bits the pose sets. Positions average, the last rotation wins.
    void accumulate(const Transform& t, float weight, uint8_t addedParts)
    {
        accumulate(t.get_position(), t.get_quaternion(), t.get_scale(), weight, addedParts);
    }
    /// The same from the parts of a pose; the rotation need not be normalised.
    void accumulate(const Vector3& position, const Quaternion& rotation, const Vector3& scale, float weight,
                    uint8_t addedParts)
    {
        sum_.add(position, rotation, scale, weight, addedParts);
        hasData_ = true;
        parts |= addedParts;
    }
    /// Once per physics step: what was added becomes the target pose.
    void finish();
    /// finish, after adding the pose of the joint that each sampled animation holds (every
    /// part, by weight); an animation without the joint adds nothing.
    void finishJoint(const JointSamples& samples, uint32_t joint, float weight);
    void reset();
    /// Writes previous-to-target eased by alpha, composed as offset x reference x pose, and
    /// notifies the target with the parts written unless told not to; returns those parts.
    uint8_t blendTo(float alpha, const Transform& reference, bool notifyTarget = true);

    /// Until the next finish, every blendTo writes the target pose whole, whatever its alpha.
    void holdTarget() { previous_ = targetPose_; }

    Entity* getTarget() const { return target; }
    /// The pose the last finish aimed at, before the reference and the offset.
    const PoseParts& getTargetPose() const { return targetPose_; }
    /// The pose written by the last blendTo, before the offset.
    const PoseParts& getApplied() const { return applied_; }
    /// A pose change a script made on top of the animation (skeleton bones only).
    Transform getOffset() const { return offset_.toTransform(); }
    void setOffset(const Transform& pose);

    // The fields a skeleton's step and frame touch for every bone come first, in as few cache
    // lines as they fit; the offset, read only for bones a script moved, comes last.
    Entity* target = nullptr;
    uint8_t parts = 0;

private:
    bool hasData_ = false;
    // What the offset implies, found when it is set rather than per bone and frame: whether it
    // is exactly the identity, and the parts it changes even where the animation sets none.
    bool offsetIsIdentity_ = true;
    uint8_t offsetParts_ = 0;
    // What was added since the last finish: kept as plain parts, so a step of many bones
    // builds no matrices.
    PoseSum sum_;
    // blendTo eases from previous_ to targetPose_; finish moves the target to previous_.
    PoseParts previous_;
    PoseParts targetPose_;
    PoseParts applied_;

    /// finish with sum as what was added, when hasData.
    void finish(const PoseSum& sum, bool hasData);
    /// Writes the parts named by written of pose to the target.
    void writeParts(const PoseParts& pose, uint8_t written);

    PoseParts offset_;
};

[[gnu::always_inline]] inline void PoseSum::add(const Vector3& addedPosition, const Quaternion& addedRotation,
                                                const Vector3& addedScale, float weight, uint8_t addedParts)
{
    if (addedParts & LT_TRANSLATION)
        position = position + addedPosition * weight;
    if (addedParts & LT_ROTATION) {
        // A full weight blends all the way: the slerp's result is the pose on the near side,
        // without its trigonometry (every weight is 1 today). The side is the same before and
        // after normalising, so the rotation that wins is normalised once, by finish.
        if (weight == 1.0f) {
            // What normalises to the identity is the identity.
            const Quaternion q = withinEpsilon(addedRotation.length2(), 0.0f) ? Quaternion() : addedRotation;
            rotation = rotation.dot(q) < 0.0f ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q;
            rotationPending = true;
        } else {
            const Quaternion from = normalizedRotation();
            rotation = Quaternion::slerp(from, addedRotation.normalized(), weight).normalized();
            rotationPending = false;
        }
    }
    if (addedParts & LT_SCALE)
        scale = addedScale * weight * scale;
    totalWeight += weight;
}

// Inline: a skeleton finishes and eases every bone through these once per step and frame.
[[gnu::always_inline]] inline void Blender::finish(const PoseSum& sum, bool hasData)
{
    previous_ = targetPose_;
    if (!hasData)
        return;
    if (std::fabs(sum.totalWeight) >= mathEpsilon) {
        if (parts & LT_TRANSLATION)
            targetPose_.setPosition(sum.position / sum.totalWeight);
        if (parts & LT_ROTATION)
            targetPose_.set_quaternion(sum.normalizedRotation());
        if (parts & LT_SCALE)
            targetPose_.setScale(sum.scale);
    }
    reset();
}

[[gnu::always_inline]] inline void Blender::finishJoint(const JointSamples& samples, uint32_t joint, float weight)
{
    // The animations add in the order they sampled, after anything added to this blender
    // directly, as if each had accumulated the joint's pose itself; the sum is a local, which
    // the samples cannot alias.
    PoseSum sum = sum_;
    bool added = false;
    const uint32_t stride = samples.jointCount;
    const size_t animations = samples.sampled.size();
    size_t at = joint;
    for (size_t k = 0; k < animations; ++k, at += stride) {
        if (joint < samples.sampled[k]) {
            sum.add(samples.positions[at], samples.rotations[at], samples.scales[at], weight, LT_ALL);
            added = true;
        }
    }
    if (added)
        parts |= LT_ALL;
    finish(sum, hasData_ || added);
}

inline void Blender::reset()
{
    hasData_ = false;
    sum_ = PoseSum();
}

[[gnu::always_inline]] inline uint8_t Blender::blendTo(float alpha, const Transform& reference, bool notifyTarget)
{
    if (std::fabs(alpha) < mathEpsilon || target == nullptr)
        return 0;
    const PoseParts& from = previous_;
    const PoseParts& to = targetPose_;
    const Vector3 position = from.get_position() * (1.0f - alpha) + to.get_position() * alpha;
    const Quaternion rotation = blendRotations(from.get_quaternion(), to.get_quaternion(), alpha);
    const Vector3 scale = from.get_scale() * (1.0f - alpha) + to.get_scale() * alpha;
    composePose(reference, rotation, position, scale, applied_);
    // Parts the animation did not set this frame are still written when a script offset
    // changed them, so the offset is never lost.
    const uint8_t written = (parts | offsetParts_) & (LT_TRANSLATION | LT_ROTATION | LT_SCALE);
    // Only bones a script moved carry an offset: the others skip a transform product.
    if (offsetIsIdentity_)
        writeParts(applied_, written);
    else
        writeParts(PoseParts(offset_.toTransform() * applied_.toTransform()), written);
    if (written != 0 && notifyTarget)
        target->notify(written);
    parts = 0;
    return written;
}

inline void Blender::writeParts(const PoseParts& pose, uint8_t written)
{
    Transform& own = target->transform();
    if (written & LT_TRANSLATION)
        own.setPosition(pose.get_position());
    if (written & LT_ROTATION)
        own.set_quaternion(pose.get_quaternion());
    if (written & LT_SCALE)
        own.setScale(pose.get_scale());
}

} // namespace qalder
