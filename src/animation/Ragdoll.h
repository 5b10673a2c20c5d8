#pragma once

#include "animation/Skeleton.h"
#include "core/Map.h"
#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"

#include <cstdint>

namespace qalder {

class Object;
class Ragdoll;

enum qControlMode : int32_t
{
    CM_PHYSICSDRIVEN = 0,
    CM_ANIMATIONDRIVEN = 1,
    CM_CHARACTERDRIVEN = 2,
};

/// A body of a ragdoll placed on a skeleton bone: rag bone pose = skeleton bone pose x offset.
/// Named after its skeleton bone.
class RagBone : public Bone
{
public:
    RagBone(Ragdoll* owningRagdoll, const String& boneName, const Transform& pose, const Transform& boneOffset);
    /// The ragdoll's owner, so a pick on the body reports the object.
    Entity* getPhysicsEntity() override;

    Ragdoll* ragdoll;
    Transform offset;

private:
    friend class Ragdoll;

    /// Counted in its ragdoll's resting bones.
    bool resting_ = false;
};

/// When a physics-driven ragdoll counts as come to rest and disables its bodies: once
/// bonesNeeded of its bodies move no faster than the thresholds (squared speeds), for
/// stepLimit resting steps or timeLimit seconds, 0 turning a limit off.
struct RagdollAutoDisable
{
    int32_t bonesNeeded = 0;
    float linearThreshold = 0.01f;
    float angularThreshold = 0.01f;
    int32_t stepLimit = 1000;
    float timeLimit = 0.0f;
};

/// Switches a ragdoll between falling freely and following the animation.
class RagdollController
{
public:
    explicit RagdollController(Ragdoll* owningRagdoll) : ragdoll_(owningRagdoll) {}
    virtual ~RagdollController() = default;

    void set_mode(qControlMode m);
    qControlMode get_mode() const { return mode_; }
    /// Steers the rag bones towards the animated pose by velocities, once per physics step.
    void update(float dt);
    /// A name already present keeps its bone.
    void addBone(const String& skelBoneName, RagBone* bone);
    void removeBone(const String& skelBoneName);
    /// Cuts the link to a ragdoll that is going: the controller does nothing from then on.
    void forgetRagdoll() { ragdoll_ = nullptr; }

private:
    Map<String, WeakPtr<RagBone>> boneMap_;
    Ragdoll* ragdoll_;
    qControlMode mode_ = CM_PHYSICSDRIVEN;
    /// The owner body's mask and type from before it was made kinematic; -1 until then.
    uint32_t savedMask_ = 0;
    int32_t savedType_ = -1;
};

/// Physics bodies on the skeleton of an Object. The owner is watched, not held: a ragdoll a
/// script keeps after its object is gone does nothing.
class Ragdoll : public ObjectRagdoll, public qObserver
{
public:
    Ragdoll();
    ~Ragdoll() override;
    Ragdoll(const Ragdoll&) = delete;
    Ragdoll& operator=(const Ragdoll&) = delete;

    /// Null without an owner skeleton bone of that name; an existing name returns its bone.
    RagBone* addBone(const String& name, const String& skelBoneName, const Transform& offset = Transform());
    /// Null when no bone has the name. Not counted.
    RagBone* getBone(const String& name) const;
    /// Fatal "Map index out of range!" past the count. Not counted.
    RagBone* getBone(uint32_t index) const { return bones.valueAt(index).get(); }
    uint32_t getBoneCount() const { return bones.count(); }
    void removeBone(const String& name);

    void enable();
    void disable();
    bool enabled() const { return enabled_; }

    virtual void set_gravity(const Vector3& g);
    virtual Vector3 get_gravity() const { return gravity_; }
    void set_collidesWithBitmask(uint32_t mask);
    uint32_t get_collidesWithBitmask() const { return collidesWithBitmask_; }
    void set_collisionGroupBitmask(uint32_t mask);
    uint32_t get_collisionGroupBitmask() const { return collisionGroupBitmask_; }

    void setOwner(Object* owner) override;
    void setPartition(Partition* /*partition*/) override {}
    /// The auto-disable test, once per physics step while physics-driven.
    void update(float dt) override;
    void updateController(float dt) override { controller.update(dt); }
    /// Carries the bodies' poses to the skeleton and moves only the owner's bounding sphere to
    /// their mass centre; the owner's transform stays.
    void updateOwnerPosition() override;
    void getBones(Array<Entity*>& out) const override;

    /// The switch actions of a controller mode on the rag bones.
    void setMode(qControlMode m);
    /// The owner while it lives, else null.
    Object* getOwner() const;
    SharedPtr<Object> lockOwner() const { return owner_.lock(); }
    const Transform& getReference() const { return reference_; }
    const Vector3& getCentre() const { return centre_; }
    float getTotalMass() const { return totalMass_; }
    /// Whether the auto-disable test runs: while physics-driven.
    bool isAutoDisabling() const { return autoDisabling_; }
    /// The bones at rest, and the resting steps counted towards the step limit, since the
    /// last movement or switch of the bodies.
    int32_t getRestingBones() const { return restingBones_; }
    int32_t getRestSteps() const { return restSteps_; }

    /// The caller's settings of the auto-disable test.
    RagdollAutoDisable autoDisable;
    RagdollController controller;

private:
    /// Restarts the rest count and wakes or stops every body.
    void setEnabled(bool on);
    void onOwnerUpdate(const void* source, Observable::UpdateType type);
    void carryToSkeleton(RagBone& bone, bool animated);
    void carryChildren(SkelBone& bone, const Transform& pose, bool animated);
    void placeBone(SkelBone& bone, const Transform& pose, bool animated);
    Skeleton* ownerSkeleton() const;

    Map<String, SharedPtr<RagBone>> bones;
    Vector3 centre_;
    WeakPtr<Object> owner_;
    bool enabled_ = true;
    Vector3 gravity_;
    uint32_t collidesWithBitmask_ = 0xFFFFFFFFu;
    uint32_t collisionGroupBitmask_ = 0xFFFFFFFFu;
    float totalMass_ = 0.0f;
    Vector3 savedCentre_;
    bool centreMoved_ = false;
    Transform reference_;
    Map<String, SkelBone*> skelBones_;
    Map<String, RagBone*> ragBones_;
    // The rest count of the auto-disable test: the bones whose resting flag is set, and how
    // long they have rested.
    bool autoDisabling_ = true;
    int32_t restingBones_ = 0;
    int32_t restSteps_ = 0;
    float restTime_ = 0.0f;
};

} // namespace qalder
