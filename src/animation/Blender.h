#pragma once

#include "math/MathDefs.h"
#include "math/Transform.h"
#include "scene/Entity.h"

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

/// Gathers the weighted poses that playing animations add to one entity during a physics step,
/// turns them into a target pose per step (finish) and eases the entity towards it once per
/// rendered frame (blendTo). The target is not counted: its owner detaches it.
class Blender
{
public:
    Blender() = default;
    Blender(Entity* target, const Transform& pose);
    virtual ~Blender() = default;

    /// A first target starts from its current transform, aiming at pose; null detaches.
    void attach(Entity* target, const Transform& pose);
    /// addedParts: the LT_* bits the pose sets. Positions average, the last rotation wins.
    void accumulate(const Transform& t, float weight, uint8_t addedParts)
    {
        accumulate(t.get_position(), t.get_quaternion(), t.get_scale(), weight, addedParts);
    }
    /// The same from the parts of a pose; the rotation need not be normalised.
    void accumulate(const Vector3& position, const Quaternion& rotation, const Vector3& scale, float weight,
                    uint8_t addedParts);
    /// Once per physics step: what was added becomes the target pose.
    void finish();
    void reset();
    /// Writes previous-to-target eased by alpha, composed as offset x reference x pose, and
    /// notifies the target with the parts written unless told not to; returns those parts.
    uint8_t blendTo(float alpha, const Transform& reference, bool notifyTarget = true);

    Entity* getTarget() const { return target; }
    /// A pose change a script made on top of the animation (skeleton bones only).
    const Transform& getOffset() const { return offset_; }
    void setOffset(const Transform& pose);

    Entity* target = nullptr;
    uint8_t parts = 0;
    Transform previous;
    Transform targetPose;
    /// The pose written by the last blendTo, before the offset.
    Transform applied;

private:
    Transform offset_;
    // What the offset implies, found when it is set rather than per bone and frame: whether it
    // is exactly the identity, and the parts it changes even where the animation sets none.
    bool offsetIsIdentity_ = true;
    uint8_t offsetParts_ = 0;
    // What was added since the last finish: kept as plain parts, so a step of many bones
    // builds no matrices.
    Vector3 sumPosition_;
    Quaternion sumRotation_;
    Vector3 sumScale_ = Vector3(1.0f, 1.0f, 1.0f);
    float totalWeight_ = 0.0f;
    bool hasData_ = false;
    /// sumRotation_ awaits its normalisation.
    bool rotationPending_ = false;
};

inline void Blender::accumulate(const Vector3& position, const Quaternion& rotation, const Vector3& scale, float weight,
                                uint8_t addedParts)
{
    if (addedParts & LT_TRANSLATION)
        sumPosition_ = sumPosition_ + position * weight;
    if (addedParts & LT_ROTATION) {
        // A full weight blends all the way: the slerp's result is the pose on the near side,
        // without its trigonometry (every weight is 1 today). The side is the same before and
        // after normalising, so the rotation that wins is normalised once, by finish.
        if (weight == 1.0f) {
            // What normalises to the identity is the identity.
            const Quaternion q = withinEpsilon(rotation.length2(), 0.0f) ? Quaternion() : rotation;
            sumRotation_ = sumRotation_.dot(q) < 0.0f ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q;
            rotationPending_ = true;
        } else {
            const Quaternion from = rotationPending_ ? sumRotation_.normalized() : sumRotation_;
            sumRotation_ = Quaternion::slerp(from, rotation.normalized(), weight).normalized();
            rotationPending_ = false;
        }
    }
    if (addedParts & LT_SCALE)
        sumScale_ = scale * weight * sumScale_;
    totalWeight_ += weight;
    hasData_ = true;
    parts |= addedParts;
}

} // namespace qalder
