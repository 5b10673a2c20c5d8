/*
 * Ragdoll hangs physics bodies (RagBones) on an owner object's skeleton bones, each body at
 * skeleton-bone pose times its offset, and switches them between falling freely and following the
 * animation. While the bodies are physics-driven, update runs the auto-disable rest test and
 * updateOwnerPosition carries each body's pose back to the skeleton, down through children that
 * have no body of their own, and moves the owner's bounding sphere to the mass centre. In the
 * other modes RagdollController::update steers each body towards the animated pose by setting
 * velocities once per step. The owner is held only weakly, and onOwnerUpdate, registered in
 * setOwner, moves the skeleton roots and the bodies rigidly by the owner's change since
 * reference_. Bones are keyed by ragdoll name in bones, and by skeleton-bone name in skelBones_,
 * ragBones_ and the controller's map; addBone writes the skeleton-bone name into each bone's name.
 */
#include "animation/Ragdoll.h"

#include "animation/Animator.h"
#include "animation/Interpolation.h"
#include "core/Assert.h"
#include "math/Sphere.h"
#include "physics/Proxy.h"
#include "scene/BoundingVolume.h"
#include "scene/Object.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace qalder {

namespace {

// Equal to FLT_EPSILON. It is the near-zero cutoff for dt, squared lengths and limits in this
// file.
constexpr float kEpsilon = 1.1920929e-7f;

// Null when the entity has no proxy, or when its proxy is not a Proxy.
Proxy* liveProxy(const Entity& entity)
{
    return dynamic_cast<Proxy*>(entity.get_proxy());
}

// Zeroes both velocities on the physics proxy when there is one, otherwise on the entity itself.
void stopEntity(Entity& entity)
{
    if (Proxy* proxy = liveProxy(entity)) {
        proxy->setAngVel(Vector3());
        proxy->setLinVel(Vector3());
    } else {
        entity.set_angVel(Vector3());
        entity.set_linVel(Vector3());
    }
}

// Null when the owner has no volume or when the volume's shape is not a Sphere.
Sphere* boundingSphere(Object& owner)
{
    BoundingVolume* volume = owner.getVolume();
    return volume ? dynamic_cast<Sphere*>(volume->getShape()) : nullptr;
}

} // namespace

// pose is the starting world transform. The qualified Entity:: call skips any override of
// set_xForm. offset is kept so later poses can be rebuilt as skeleton pose times offset.
RagBone::RagBone(Ragdoll* owningRagdoll, const String& boneName, const Transform& pose, const Transform& boneOffset)
    : Bone(boneName), ragdoll(owningRagdoll), offset(boneOffset)
{
    Entity::set_xForm(pose);
}

Entity* RagBone::getPhysicsEntity()
{
    Object* owner = ragdoll ? ragdoll->getOwner() : nullptr;
    // A body with no ragdoll or no live owner reports itself.
    return owner ? static_cast<Entity*>(owner) : this;
}

void RagdollController::addBone(const String& skelBoneName, RagBone* bone)
{
    // The first bone registered under a skeleton-bone name wins, and later ones are ignored.
    if (!boneMap_.contains(skelBoneName))
        boneMap_.insert(skelBoneName, WeakPtr<RagBone>(bone));
}

void RagdollController::removeBone(const String& skelBoneName)
{
    boneMap_.remove(skelBoneName);
}

// Skips the work when there are no bones, when the mode is physics-driven, when there is no
// ragdoll, animator or skeleton, or when dt is near zero. The near-zero check keeps 1/dt below
// finite.
void RagdollController::update(float dt)
{
    if (boneMap_.count() == 0 || mode_ == CM_PHYSICSDRIVEN || ragdoll_ == nullptr)
        return;
    // Held: the owner may otherwise go while its bones are driven.
    SharedPtr<Object> owner = ragdoll_->lockOwner();
    if (!owner || owner->get_animator() == nullptr)
        return;
    auto* skeleton = dynamic_cast<Skeleton*>(owner->get_skeleton());
    if (skeleton == nullptr || std::fabs(dt) < kEpsilon)
        return;
    // Expired rag bones are skipped but stay in the map until removeBone.
    for (uint32_t i = 0; i < boneMap_.count(); ++i) {
        SharedPtr<RagBone> bone = boneMap_.valueAt(i).lock();
        if (!bone)
            continue;
        SkelBone* skelBone = skeleton->getBone(bone->name);
        if (skelBone == nullptr)
            continue;
        // The world target is built in this order: the owner's transform at the last update, then
        // the bone's animated model-space target, then the body offset.
        const Transform target = ragdoll_->getReference() * skelBone->getBlender().getTargetPose().toTransform() *
                                 bone->offset;
        Proxy* proxy = liveProxy(*bone);
        const Vector3 current = proxy ? proxy->getBodyPosition() - proxy->getPositionOffset()
                                      : bone->get_xForm().get_position();
        // This speed reaches the target in one step. For example, target x = 1, current x = 0.5
        // and dt = 0.02 give 25 units per second along x.
        const Vector3 velocity = (target.get_position() - current) * (1.0f / dt);
        const Quaternion rotation = proxy ? proxy->getWorldRotation() : bone->get_xForm().get_quaternion();
        const Vector3 spin = angularVelocity(rotation, target.get_quaternion(), dt);
        if (proxy) {
            proxy->setLinVel(velocity);
            proxy->setAngVel(spin);
        } else {
            bone->set_linVel(velocity);
            bone->set_angVel(spin);
        }
    }
}

// mode_ changes only when the owner is still alive, and it changes before ragdoll_->setMode runs.
// Going physics-driven, the owner's body keeps its old type and mask, is made kinematic with a
// zero collides-with mask, and its animations are stopped. Leaving physics-driven restores the
// saved type and mask, but only after a save has happened.
void RagdollController::set_mode(qControlMode m)
{
    if (m == mode_ || ragdoll_ == nullptr)
        return;
    SharedPtr<Object> owner = ragdoll_->lockOwner();
    if (!owner)
        return;
    mode_ = m;
    Proxy* proxy = liveProxy(*owner);
    if (m == CM_PHYSICSDRIVEN) {
        if (proxy) {
            savedType_ = proxy->get_type();
            savedMask_ = proxy->get_collidesWithBitmask();
            proxy->set_collidesWithBitmask(0);
            if (savedType_ != PT_KINEMATIC)
                proxy->set_type(PT_KINEMATIC);
        }
        if (auto* animator = dynamic_cast<Animator*>(owner->get_animator()))
            animator->stopAll();
        ragdoll_->setMode(CM_PHYSICSDRIVEN);
    } else {
        if (proxy && savedType_ != -1) {
            proxy->set_collidesWithBitmask(savedMask_);
            proxy->set_type(static_cast<qProxyType>(savedType_));
        }
        ragdoll_->setMode(m);
    }
    // Every switch ends with no force, torque or velocity left on the owner.
    if (proxy) {
        proxy->set_torque(Vector3());
        proxy->set_force(Vector3());
    }
    stopEntity(*owner);
}

Ragdoll::Ragdoll() : controller(this) {}

// Bones may outlive the ragdoll through shared pointers. Clearing their back pointer makes
// getPhysicsEntity fall back to the bone itself.
Ragdoll::~Ragdoll()
{
    setOwner(nullptr);
    for (uint32_t i = 0; i < bones.count(); ++i)
        bones.valueAt(i)->ragdoll = nullptr;
    controller.forgetRagdoll();
}

Object* Ragdoll::getOwner() const
{
    // The temporary lock ends here, so the returned pointer does not keep the owner alive. Callers
    // that need it alive across calls use lockOwner.
    return owner_.lock().get();
}

Skeleton* Ragdoll::ownerSkeleton() const
{
    Object* owner = getOwner();
    return owner ? dynamic_cast<Skeleton*>(owner->get_skeleton()) : nullptr;
}

void Ragdoll::setOwner(Object* owner)
{
    // The observer is removed from the old owner before switching, so only one owner calls
    // onOwnerUpdate.
    if (SharedPtr<Object> previous = owner_.lock())
        previous->removeObserver(this, NT_BOTH);
    owner_ = WeakPtr<Object>(owner);
    if (owner == nullptr)
        return;
    // Built now and taken from where the owner stands: a skeleton first built by a move, or
    // an identity reference, would carry the bones by the move twice.
    owner->get_skeleton();
    // The reference starts at the owner's pose, so the first onOwnerUpdate sees only real
    // movement.
    reference_ = owner->get_xForm();
    owner->addObserver(this, NT_UPDATE, &Ragdoll::onOwnerUpdate, nullptr);
}

// An owner is certain once a skeleton bone is found, because ownerSkeleton is null without one.
RagBone* Ragdoll::addBone(const String& name, const String& skelBoneName, const Transform& offset)
{
    const uint32_t existing = bones.find(name);
    if (existing != bones.count())
        return bones.valueAt(existing).get();
    Object* owner = getOwner();
    Skeleton* skeleton = ownerSkeleton();
    SkelBone* skelBone = skeleton ? skeleton->getBone(skelBoneName) : nullptr;
    if (skelBone == nullptr)
        return nullptr;
    // The body starts at the skeleton bone's world pose times offset, matching the rule in
    // carryToSkeleton.
    SharedPtr<RagBone> bone(new RagBone(this, name, skelBone->get_xForm() * offset, offset));
    bone->notify(LT_ALL);
    bones.insert(name, bone);
    skelBones_.insert(skelBoneName, skelBone);
    ragBones_.insert(skelBoneName, bone.get());
    // The map key stays the ragdoll name, while bone->name becomes the skeleton-bone name. The
    // controller, carryToSkeleton, removeBone and setMode all look the bone up by this name.
    bone->name = skelBoneName;
    reference_ = owner->get_xForm();
    controller.addBone(skelBoneName, bone.get());
    return bone.get();
}

RagBone* Ragdoll::getBone(const String& name) const
{
    const uint32_t index = bones.find(name);
    return index == bones.count() ? nullptr : bones.valueAt(index).get();
}

void Ragdoll::removeBone(const String& name)
{
    const uint32_t index = bones.find(name);
    if (index == bones.count())
        return;
    // The local shared pointer keeps the bone alive until the end of the function, even when the
    // map held its last reference.
    SharedPtr<RagBone> bone = bones.valueAt(index);
    controller.removeBone(bone->name);
    skelBones_.remove(bone->name);
    ragBones_.remove(bone->name);
    bones.remove(name);
    bone->ragdoll = nullptr;
    // A resting bone that leaves would still count towards the bones needed.
    if (bone->resting_) {
        bone->resting_ = false;
        --restingBones_;
    }
}

void Ragdoll::enable()
{
    setEnabled(true);
}

void Ragdoll::disable()
{
    setEnabled(false);
}

// Every enable or disable restarts the rest test from zero, with no bone flagged as resting.
void Ragdoll::setEnabled(bool on)
{
    enabled_ = on;
    restingBones_ = 0;
    restSteps_ = 0;
    restTime_ = 0.0f;
    for (uint32_t i = 0; i < bones.count(); ++i) {
        RagBone& bone = *bones.valueAt(i);
        bone.resting_ = false;
        if (Proxy* proxy = liveProxy(bone)) {
            if (on)
                proxy->enable();
            else
                proxy->disable();
        }
    }
}

void Ragdoll::set_gravity(const Vector3& g)
{
    for (uint32_t i = 0; i < bones.count(); ++i) {
        if (Proxy* proxy = liveProxy(*bones.valueAt(i)))
            proxy->set_gravity(g);
    }
    // The value is stored even when no bone has a proxy.
    gravity_ = g;
}

void Ragdoll::set_collidesWithBitmask(uint32_t mask)
{
    for (uint32_t i = 0; i < bones.count(); ++i) {
        if (Proxy* proxy = liveProxy(*bones.valueAt(i)))
            proxy->set_collidesWithBitmask(mask);
    }
    collidesWithBitmask_ = mask;
}

void Ragdoll::set_collisionGroupBitmask(uint32_t mask)
{
    for (uint32_t i = 0; i < bones.count(); ++i) {
        if (Proxy* proxy = liveProxy(*bones.valueAt(i)))
            proxy->set_collisionGroupBitmask(mask);
    }
    collisionGroupBitmask_ = mask;
}

void Ragdoll::getBones(Array<Entity*>& out) const
{
    for (uint32_t i = 0; i < bones.count(); ++i)
        out.add(bones.valueAt(i).get());
}

// The test covers only dynamic bodies with a proxy, and only while autoDisabling_ is set and at
// least one limit is non-zero. Steps and time are added once per resting bone per call once
// bonesNeeded are resting. With the default bonesNeeded of 0 and 10 bones resting, stepLimit 1000
// is reached after 100 calls. Any moving body resets the steps and the time.
void Ragdoll::update(float dt)
{
    if (std::fabs(dt) < kEpsilon || controller.get_mode() != CM_PHYSICSDRIVEN)
        return;
    Q_ASSERT(restingBones_ >= 0 && restingBones_ <= static_cast<int32_t>(bones.count()));
    const RagdollAutoDisable& a = autoDisable;
    for (uint32_t i = 0; i < bones.count(); ++i) {
        RagBone& bone = *bones.valueAt(i);
        Proxy* proxy = liveProxy(bone);
        if (!autoDisabling_ || (a.stepLimit == 0 && std::fabs(a.timeLimit) < kEpsilon) || proxy == nullptr ||
            proxy->get_type() != PT_DYNAMIC)
            continue;
        const Vector3 linear = proxy->getLinVel();
        const Vector3 angular = proxy->getAngVel();
        // The thresholds are squared speeds. A threshold of 0.01 allows a speed of up to 0.1.
        if (linear.dot(linear) <= a.linearThreshold && angular.dot(angular) <= a.angularThreshold) {
            if (!bone.resting_) {
                bone.resting_ = true;
                ++restingBones_;
            }
            if (restingBones_ < a.bonesNeeded)
                continue;
            ++restSteps_;
            restTime_ += dt;
            if (a.stepLimit != 0 && restSteps_ >= a.stepLimit)
                disable();
            else if (std::fabs(a.timeLimit) >= kEpsilon && restTime_ >= a.timeLimit)
                disable();
        } else {
            restSteps_ = 0;
            restTime_ = 0.0f;
            if (bone.resting_) {
                bone.resting_ = false;
                --restingBones_;
            }
        }
    }
}

// Only dynamic bodies with finite mass (inverse mass > 0) count towards the centre, but every body
// is carried to the skeleton. For example, mass 1 at x = 0 and mass 3 at x = 4 give a centre at x
// = 3.
void Ragdoll::updateOwnerPosition()
{
    if (controller.get_mode() != CM_PHYSICSDRIVEN)
        return;
    SharedPtr<Object> owner = owner_.lock();
    if (!owner)
        return;
    const bool animated = owner->get_animator() != nullptr;
    Vector3 sum;
    totalMass_ = 0.0f;
    for (uint32_t i = 0; i < bones.count(); ++i) {
        SharedPtr<RagBone> bone = bones.valueAt(i);
        Proxy* proxy = liveProxy(*bone);
        if (proxy && proxy->get_type() == PT_DYNAMIC && proxy->getBody() && proxy->getBody()->getInvMass() > 0.0f) {
            const float mass = proxy->get_mass();
            sum = sum + bone->get_xForm().get_position() * mass;
            totalMass_ += mass;
        }
        carryToSkeleton(*bone, animated);
    }
    // Without a body that has mass there is no centre: the sphere stays where it is.
    if (totalMass_ <= 0.0f)
        return;
    centre_ = sum * (1.0f / totalMass_);
    Sphere* sphere = boundingSphere(*owner);
    if (sphere == nullptr)
        return;
    // Only the first move saves the sphere's original centre, which setMode puts back when leaving
    // physics-driven.
    if (!centreMoved_) {
        savedCentre_ = sphere->localCentre;
        centreMoved_ = true;
    }
    sphere->centre = centre_;
    sphere->localCentre = centre_;
}

// With an animator, the pose goes into the bone's blender in model space (reference inverse times
// world) with the bone's weight. Without one, the world transform is written directly and
// announced.
void Ragdoll::placeBone(SkelBone& bone, const Transform& pose, bool animated)
{
    if (animated) {
        bone.getBlender().accumulate(reference_.inverse() * pose, bone.getWeight(), LT_ALL);
    } else {
        Transform& own = const_cast<Transform&>(bone.get_xForm());
        own = pose;
        bone.notify(LT_ALL);
    }
}

// Children that have their own body are skipped here, because their own body carries them. The
// others follow at parent pose times their local transform, all the way down.
void Ragdoll::carryChildren(SkelBone& bone, const Transform& pose, bool animated)
{
    for (SkelBone* child : bone.getChildren()) {
        if (skelBones_.contains(child->name))
            continue;
        const Transform childPose = pose * child->getLocal();
        placeBone(*child, childPose, animated);
        carryChildren(*child, childPose, animated);
    }
}

void Ragdoll::carryToSkeleton(RagBone& bone, bool animated)
{
    const uint32_t index = skelBones_.find(bone.name);
    if (index == skelBones_.count())
        return;
    SkelBone& skelBone = *skelBones_.valueAt(index);
    // Since body = skeleton pose × offset, the skeleton pose is body × offset⁻¹.
    const Transform pose = bone.get_xForm() * bone.offset.inverse();
    placeBone(skelBone, pose, animated);
    carryChildren(skelBone, pose, animated);
}

// Physics-driven turns kinematic bodies dynamic and starts the rest test. The other modes restore
// the bounding sphere, stop every body and reset its skeleton bone's blender. Only
// animation-driven makes dynamic bodies kinematic, so character-driven leaves them dynamic. Every
// path ends in enable().
void Ragdoll::setMode(qControlMode m)
{
    if (m == CM_PHYSICSDRIVEN) {
        autoDisabling_ = true;
        for (uint32_t i = 0; i < bones.count(); ++i) {
            Proxy* proxy = liveProxy(*bones.valueAt(i));
            if (proxy && proxy->get_type() == PT_KINEMATIC)
                proxy->set_type(PT_DYNAMIC);
        }
    } else {
        autoDisabling_ = false;
        SharedPtr<Object> owner = owner_.lock();
        if (centreMoved_ && owner) {
            centreMoved_ = false;
            if (Sphere* sphere = boundingSphere(*owner)) {
                sphere->centre = savedCentre_;
                sphere->localCentre = savedCentre_;
                owner->getVolume()->update();
            }
        }
        Skeleton* skeleton = ownerSkeleton();
        for (uint32_t i = 0; i < bones.count(); ++i) {
            RagBone& bone = *bones.valueAt(i);
            Proxy* proxy = liveProxy(bone);
            if (m == CM_ANIMATIONDRIVEN && proxy && proxy->get_type() == PT_DYNAMIC)
                proxy->set_type(PT_KINEMATIC);
            stopEntity(bone);
            if (SkelBone* skelBone = skeleton ? skeleton->getBone(bone.name) : nullptr)
                skelBone->getBlender().reset();
        }
    }
    enable();
}

// delta is the owner's change since the last call. For example, a move from x = 0 to x = 2 gives
// position (2,0,0), whose squared length of 4 counts as moved. An unscaled delta has s·s = 3. Only
// components named in type are tested.
void Ragdoll::onOwnerUpdate(const void* /*source*/, Observable::UpdateType type)
{
    SharedPtr<Object> owner = owner_.lock();
    if (!owner)
        return;
    const Transform delta = owner->get_xForm() * reference_.inverse();
    const Vector3& p = delta.get_position();
    const Quaternion& q = delta.get_quaternion();
    const Vector3& s = delta.get_scale();
    const bool moved = (type & LT_TRANSLATION) != 0 && p.dot(p) >= kEpsilon;
    // A unit quaternion's length is always 1: the turn shows in its vector part.
    const bool turned = (type & LT_ROTATION) != 0 && q.x * q.x + q.y * q.y + q.z * q.z >= kEpsilon;
    const bool scaled = (type & LT_SCALE) != 0 && std::fabs(s.dot(s) - 3.0f) >= kEpsilon;
    if (moved || turned || scaled) {
        if (Skeleton* skeleton = ownerSkeleton()) {
            for (uint32_t i = 0; i < skeleton->getBoneCount(); ++i) {
                SkelBone& skelBone = *skeleton->getBone(i);
                // A rigid carry, not a script's offset on top of the animation.
                if (skelBone.getParent() == nullptr)
                    skelBone.set_xForm(delta * skelBone.get_xForm(), false);
                const uint32_t index = ragBones_.find(skelBone.name);
                if (index == ragBones_.count())
                    continue;
                RagBone& bone = *ragBones_.valueAt(index);
                const Transform x = skelBone.get_xForm() * bone.offset;
                // When scale and move come together, the body takes the full transform if it also
                // turned, otherwise position and scale. In any other case each changed component
                // is set on its own.
                if (!scaled || !moved) {
                    if (turned) {
                        bone.set_quaternion(x.get_quaternion());
                        bone.setPosition(x.get_position());
                    }
                    if (moved)
                        bone.setPosition(x.get_position());
                    if (scaled)
                        bone.setScale(x.get_scale());
                } else if (turned) {
                    bone.set_xForm(x);
                } else {
                    bone.setPosition(x.get_position());
                    bone.setScale(x.get_scale());
                }
            }
        }
    }
    // The reference is refreshed even when nothing passed the thresholds, so a change below
    // kEpsilon is not carried later.
    reference_ = owner->get_xForm();
}

} // namespace qalder
