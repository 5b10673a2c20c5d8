#include "animation/Animator.h"

#include "animation/Ragdoll.h"
#include "animation/Skeleton.h"
#include "core/Assert.h"
#include "core/Error.h"
#include "math/MathDefs.h"
#include "resources/Animation.h"
#include "scene/Object.h"

#include <cmath>

namespace qalder {

namespace {

using ControllerMap = Map<Animation*, SharedPtr<KeyframeController>>;

/// Adds the controllers of the map in its order to held, each held, so that callbacks may
/// change the map.
void snapshot(const ControllerMap& map, Array<SharedPtr<KeyframeController>>& held)
{
    held.setCapacity(map.count());
    for (uint32_t i = 0; i < map.count(); ++i)
        held.add(map.valueAt(i));
}

Array<SharedPtr<KeyframeController>> snapshot(const ControllerMap& map)
{
    Array<SharedPtr<KeyframeController>> held;
    snapshot(map, held);
    return held;
}

/// Whether the controller still plays in the map (a callback may have stopped or replaced it).
bool stillIn(const ControllerMap& map, const KeyframeController* keyframes)
{
    uint32_t index = map.find(keyframes->getAnimation());
    return index != map.count() && map.valueAt(index).get() == keyframes;
}

/// Moves the animation's controller from one map to the other, when the first holds it.
void moveController(ControllerMap& from, ControllerMap& to, Animation* animation)
{
    uint32_t index = from.find(animation);
    if (index == from.count())
        return;
    SharedPtr<KeyframeController> keyframes = from.valueAt(index);
    to.insert(animation, keyframes);
    from.remove(animation);
}

/// The owner's ragdoll, when it is the animation system's.
Ragdoll* ragdollOf(const Object& owner)
{
    return dynamic_cast<Ragdoll*>(owner.get_ragdoll());
}

} // namespace

Animator::~Animator()
{
    stopAll();
}

void Animator::setOwner(Object* owner)
{
    owner_ = WeakPtr<Object>(owner);
}

KeyframeController* Animator::getController(Animation* animation) const
{
    uint32_t index = playing_.find(animation);
    if (index != playing_.count())
        return playing_.valueAt(index).get();
    index = paused_.find(animation);
    return index != paused_.count() ? paused_.valueAt(index).get() : nullptr;
}

namespace {

// A speed that is not finite makes every pose NaN and the frame number undefined.
void refuseSpeed(float speed)
{
    if (!std::isfinite(speed))
        reportError(1, "Cannot play an animation at a speed that is not finite");
}

} // namespace

bool Animator::play(Animation* animation, bool loop, float speed)
{
    refuseSpeed(speed);
    if (animation == nullptr || playing_.contains(animation))
        return true;
    uint32_t index = paused_.find(animation);
    if (index != paused_.count()) {
        KeyframeController* keyframes = paused_.valueAt(index).get();
        keyframes->setLoop(loop);
        keyframes->setSpeed(speed);
        resume(animation);
        return true;
    }
    SharedPtr<KeyframeController> keyframes;
    if (animation->getKind() == RK_MODEL_ANIMATION) {
        keyframes = SharedPtr<KeyframeController>(new ModelKeyframeController(animation, loop, speed));
    } else if (animation->getKind() == RK_OBJECT_ANIMATION) {
        keyframes = SharedPtr<KeyframeController>(new ObjectKeyframeController(animation, loop, speed));
        startDriving();
    } else {
        reportError(1, "Unknown animation resource!");
        return true;
    }
    playing_.insert(animation, keyframes);
    return true;
}

void Animator::pause(Animation* animation)
{
    moveController(playing_, paused_, animation);
}

void Animator::resume(Animation* animation)
{
    moveController(paused_, playing_, animation);
}

void Animator::pauseAll()
{
    for (uint32_t i = playing_.count(); i-- > 0;)
        pause(playing_.keyAt(i));
}

void Animator::resumeAll()
{
    for (uint32_t i = paused_.count(); i-- > 0;)
        resume(paused_.keyAt(i));
}

bool Animator::remove(Animation* animation)
{
    // Held until the entry is gone: the controller holds the animation alive.
    SharedPtr<KeyframeController> removed;
    for (ControllerMap* map : {&paused_, &playing_}) {
        uint32_t index = map->find(animation);
        if (index == map->count())
            continue;
        removed = map->valueAt(index);
        map->removeAt(index);
        break;
    }
    if (!removed)
        return false;
    if (removed->drivesOwner())
        stopDriving();
    return true;
}

void Animator::startDriving()
{
    Q_ASSERT(controller_.isEnabled() == (drivingCount_ > 0));
    ++drivingCount_;
    controller_.enable();
}

void Animator::stopDriving()
{
    // A script may hold the animator past its owner: the controller's entity is gone then.
    if (owner_.expired())
        aimController(nullptr);
    Q_ASSERT(drivingCount_ > 0 && controller_.isEnabled());
    if (--drivingCount_ == 0)
        controller_.reset();
}

void Animator::aimController(Object* owner)
{
    controller_.attach(owner, owner != nullptr ? &blender_ : nullptr);
}

void Animator::fireEnded(Animation* animation)
{
    // A handler may drop the last handles of the owner and of this animator, whose event is
    // still walking its delegates: hold both (a dying animator is not revived).
    SharedPtr<Animator> self = SharedPtr<Animator>::fromBlock(ReferenceBlock::of(this));
    if (SharedPtr<Object> owner = owner_.lock())
        animationEnded.fire(Argument(static_cast<qRefBase*>(owner.get())), Argument(static_cast<qRefBase*>(animation)));
}

void Animator::stop(Animation* animation)
{
    // The animation may be kept alive only by its controller: hold it for the event.
    SharedPtr<Animation> held(animation);
    if (remove(animation))
        fireEnded(animation);
}

void Animator::stopAll()
{
    // An end handler may drop the last handles of the owner and of this animator while
    // animations are left to stop (a script's call does not hold the animator).
    SharedPtr<Animator> self = SharedPtr<Animator>::fromBlock(ReferenceBlock::of(this));
    Array<SharedPtr<KeyframeController>> held = snapshot(playing_);
    for (uint32_t i = held.count(); i-- > 0;)
        stop(held[i]->getAnimation());
    held = snapshot(paused_);
    for (uint32_t i = held.count(); i-- > 0;)
        stop(held[i]->getAnimation());
}

void Animator::loop(Animation* animation, bool enable)
{
    if (KeyframeController* keyframes = getController(animation))
        keyframes->setLoop(enable);
}

void Animator::speed(Animation* animation, float newSpeed)
{
    refuseSpeed(newSpeed);
    if (KeyframeController* keyframes = getController(animation))
        keyframes->setSpeed(newSpeed);
}

void Animator::setRootMotionType(Animation* animation, qRootMotionType type)
{
    KeyframeController* found = getController(animation);
    if (found == nullptr)
        return;
    bool wasDriving = found->drivesOwner();
    if (!found->changeRootMotion(type))
        return;
    if (type == RM_ANIMATIONDRIVEN)
        startDriving();
    else if (wasDriving)
        stopDriving();
}

void Animator::update(float dt)
{
    if (std::fabs(dt) < mathEpsilon)
        return;
    SharedPtr<Object> owner = owner_.lock();
    if (!owner) {
        blender_.attach(nullptr, Transform());
        aimController(nullptr);
        return;
    }
    blender_.attach(owner.get(), owner->get_xForm());
    aimController(owner.get());
    Q_ASSERT(controller_.isEnabled() == (drivingCount_ > 0));

    // No script runs until the frames are reported: the map stays as it is meanwhile.
    for (uint32_t i = 0; i < playing_.count(); ++i) {
        KeyframeController* keyframes = playing_.valueAt(i).get();
        keyframes->setOwner(owner.get());
        keyframes->update(dt);
    }
    poseSkeleton(*owner);
    for (uint32_t i = 0; i < playing_.count(); ++i)
        playing_.valueAt(i)->poseOwner(blender_);
    blender_.finish();
    // A forward pass that ends in this step has no later step to ease from: until the next
    // step every frame shows its last key whole, whatever the interpolation factor.
    for (uint32_t i = 0; i < playing_.count(); ++i) {
        if (playing_.valueAt(i)->holdsLastPose())
            blender_.holdTarget();
    }
    controller_.update(dt);

    // Script callbacks run from here on and may stop, pause or play animations, this one's
    // included: walk a snapshot and skip what left the playing map meanwhile. The snapshot's
    // storage is kept between steps; a callback that steps this animator again gets its own.
    Array<SharedPtr<KeyframeController>> held(std::move(reporting_));
    snapshot(playing_, held);
    for (uint32_t i = held.count(); i-- > 0;) {
        KeyframeController* keyframes = held[i].get();
        if (stillIn(playing_, keyframes))
            onFrame(keyframes->getAnimation(), keyframes->getFrame(), keyframes->getLoop(), keyframes->atEnd());
    }
    held.truncate(0);
    reporting_ = std::move(held);
}

void Animator::poseSkeleton(Object& owner)
{
    Skeleton* skeleton = dynamic_cast<Skeleton*>(owner.get_skeleton());
    if (skeleton == nullptr)
        return;
    const Array<SkelBone*>& bones = skeleton->getBones();
    // A falling ragdoll owns the bones: only what it carried over becomes their target.
    Ragdoll* ragdoll = ragdollOf(owner);
    if (ragdoll != nullptr && ragdoll->controller.get_mode() == CM_PHYSICSDRIVEN) {
        for (SkelBone* bone : bones)
            bone->getBlender().finish();
        return;
    }
    // Each model controller finds its frames once for all the bones.
    posers_.truncate(0);
    SkelBone* root = skeleton->getRoot();
    if (root != nullptr || !bones.isEmpty()) {
        for (uint32_t i = 0; i < playing_.count(); ++i)
            playing_.valueAt(i)->joinSkeletonPass(posers_);
    }
    // Then samples all the joints in one loop, root motion first.
    const uint32_t joints = skeleton->getSkinMatrixCount();
    samples_.prepare(posers_.count(), joints);
    const int rootJoint = root != nullptr ? root->getJointIndex() : -1;
    for (uint32_t k = 0; k < posers_.count(); ++k) {
        const uint32_t row = k * joints;
        samples_.sampled[k] = posers_[k]->sampleJoints(blender_, rootJoint, joints, samples_.positions.data() + row,
                                                       samples_.rotations.data() + row, samples_.scales.data() + row);
    }
    // The root first, then the others in the order their blenders lie in, without visiting
    // the bones.
    Blender* blenders = skeleton->getBlenders();
    const auto finishJoint = [&](uint32_t joint, float weight) {
        if (joint < samples_.jointCount)
            blenders[joint].finishJoint(samples_, joint, weight);
        else
            blenders[joint].finish();
    };
    const uint32_t rootIndex = static_cast<uint32_t>(rootJoint);
    if (root != nullptr)
        finishJoint(rootIndex, root->getWeight());
    const Array<uint32_t>& boneJoints = skeleton->getBoneJoints();
    const Array<float>& boneWeights = skeleton->getBoneWeights();
    for (uint32_t k = 0; k < boneJoints.count(); ++k) {
        if (root == nullptr || boneJoints[k] != rootIndex)
            finishJoint(boneJoints[k], boneWeights[k]);
    }
}

void Animator::interpolate(float alpha)
{
    SharedPtr<Object> owner = owner_.lock();
    if (!owner)
        return;
    if (Skeleton* skeleton = dynamic_cast<Skeleton*>(owner->get_skeleton())) {
        // A ragdoll hands its poses over in the frame it last saw the owner in.
        const Ragdoll* ragdoll = ragdollOf(*owner);
        const Transform reference = ragdoll != nullptr ? ragdoll->getReference() : owner->get_xForm();
        // A bone that only the skeleton hears has its palette entry refreshed here, against
        // the owner pose taken once; one with other observers is told as usual, and since they
        // may move the owner, the bones after it take the owner pose again.
        skeleton->refreshOwnerInverse();
        bool ownerMayHaveMoved = false;
        const Array<SkelBone*>& bones = skeleton->getBones();
        Blender* blenders = skeleton->getBlenders();
        const Array<uint32_t>& boneJoints = skeleton->getBoneJoints();
        for (uint32_t k = 0; k < bones.count(); ++k) {
            SkelBone* bone = bones[k];
            if (bone->get_proxy() != nullptr)
                continue;
            const bool alone = bone->updatedOnlyFor(skeleton);
            const uint8_t written = blenders[boneJoints[k]].blendTo(alpha, reference, !alone);
            if (!alone) {
                ownerMayHaveMoved = true;
            } else if (written != 0) {
                if (ownerMayHaveMoved)
                    skeleton->refreshOwnerInverse();
                skeleton->refreshPalette(*bone);
            }
        }
    }
    // An owner with a body is moved by the entity controller instead.
    if (owner->get_proxy() == nullptr)
        blender_.blendTo(alpha, Transform());
}

void Animator::onFrame(Animation* animation, uint32_t frame, bool looping, bool ended)
{
    // Without a handler and an end no script runs and nothing needs holding: a crowd that
    // plays one animation on many workers then does not contend for the animation's count.
    if (!ended && !frameEnded.hasDelegates())
        return;
    SharedPtr<Animation> held(animation);
    SharedPtr<Animator> self = SharedPtr<Animator>::fromBlock(ReferenceBlock::of(this));
    if (SharedPtr<Object> owner = owner_.lock())
        frameEnded.fire(Argument(static_cast<qRefBase*>(owner.get())), Argument(static_cast<qRefBase*>(animation)),
                        Argument(frame));
    if (!ended)
        return;
    if (!looping)
        remove(animation);
    fireEnded(animation);
}

} // namespace qalder
