#pragma once

#include "math/Transform.h"

#include <cstdint>

namespace qalder {

class Entity;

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
    /// parts: the LT_* bits the pose sets. Positions average, the last rotation wins.
    void accumulate(const Transform& t, float weight, uint8_t parts);
    /// Once per physics step: what was added becomes the target pose.
    void finish();
    void reset();
    /// Writes previous-to-target eased by alpha, composed as offset x reference x pose, and
    /// notifies the target with the parts written.
    void blendTo(float alpha, const Transform& reference);

    Entity* getTarget() const { return target; }

    Transform accumulated;
    float totalWeight = 0.0f;
    bool hasData = false;
    Entity* target = nullptr;
    /// A pose change a script made on top of the animation (skeleton bones only).
    Transform offset;
    uint8_t parts = 0;
    Transform previous;
    Transform targetPose;
    /// The pose written by the last blendTo, before the offset.
    Transform applied;
};

} // namespace qalder
