#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "math/Matrix4x4.h"

#include <cstdint>

namespace qalder {

class Entity;
class Object;
class Partition;
struct qBindPose;

/// What an Object and its Scene ask of the animator that drives the object. The animation
/// system's Animator derives from it; the scene sits below animation.
class ObjectAnimator : public qRefBase
{
public:
    ~ObjectAnimator() override = default;

    /// Set by Object::set_animator before the object holds the animator.
    virtual void setOwner(Object* owner) = 0;
    /// Advances the running animations by dt seconds and applies them to the owner.
    virtual void update(float dt) = 0;
    /// Moves the owner and its bones towards the blended pose by alpha (0..1).
    virtual void interpolate(float alpha) = 0;
};

/// An object's bones built from its model's bind poses, and the skinning palette the renderer
/// reads. The animation system's Skeleton derives from it.
class ObjectSkeleton : public qRefBase
{
public:
    ~ObjectSkeleton() override = default;

    /// A copy of this skeleton for another object; the caller takes the first reference.
    virtual ObjectSkeleton* copyFor(Object* owner) const = 0;
    /// One matrix per bone, already combined for drawing.
    virtual const Matrix4x4* getSkinMatrices() const = 0;
    virtual uint32_t getSkinMatrixCount() const = 0;
};

/// The ragdoll of an object as the scene sees it. The animation system's Ragdoll derives
/// from it.
class ObjectRagdoll : public qRefBase
{
public:
    ~ObjectRagdoll() override = default;

    /// Leaves the old owner's notifications and follows the new owner's.
    virtual void setOwner(Object* owner) = 0;
    /// The owner's partition changed.
    virtual void setPartition(Partition* partition) = 0;
    /// The per-step auto-disable check.
    virtual void update(float dt) = 0;
    /// The ragdoll's controller drives its named bones.
    virtual void updateController(float dt) = 0;
    /// Moves the owner to the mass-weighted centre of the dynamic bodies.
    virtual void updateOwnerPosition() = 0;
    /// The bone entities in name order; each may carry a proxy for the scene's world.
    virtual void getBones(Array<Entity*>& bones) const = 0;
};

/// Builds a skeleton for the owner from its model's bind poses. The animation system installs
/// it at start-up; without one, objects have no skeletons.
using SkeletonMaker = ObjectSkeleton* (*)(const Array<qBindPose>& bindPoses, Object* owner);
void setSkeletonMaker(SkeletonMaker maker);
SkeletonMaker getSkeletonMaker();

} // namespace qalder
