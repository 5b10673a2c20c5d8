#include "animation/Animator.h"

#include "animation/Ragdoll.h"
#include "animation/Skeleton.h"
#include "core/Error.h"
#include "math/MathDefs.h"
#include "resources/Animation.h"
#include "scene/Object.h"

#include <cmath>

namespace qalder {

namespace {

using ControllerMap = Map<Animation*, SharedPtr<KeyframeController>>;

/// The controllers of the map in its order, each held, so that callbacks may change the map.
Array<SharedPtr<KeyframeController>> snapshot(const ControllerMap& map)
{
    Array<SharedPtr<KeyframeController>> held;
    held.setCapacity(map.count());
    for (uint32_t i = 0; i < map.count(); ++i)
        held.add(map.valueAt(i));
    return held;
}

/// Whether the controller still plays in the map (a callback may have stopped or replaced it).
bool stillIn(const ControllerMap& map, const KeyframeController* keyframes)
{
    uint32_t index = map.find(keyframes->animation.get());
    return index != map.count() && map.valueAt(index).get() == keyframes;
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
    uint32_t index = playing.find(animation);
    if (index != playing.count())
        return playing.valueAt(index).get();
    index = paused.find(animation);
    return index != paused.count() ? paused.valueAt(index).get() : nullptr;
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
    if (animation == nullptr || playing.contains(animation))
        return true;
    uint32_t index = paused.find(animation);
    if (index != paused.count()) {
        KeyframeController* keyframes = paused.valueAt(index).get();
        keyframes->loop = loop;
        keyframes->speed = speed;
        resume(animation);
        return true;
    }
    SharedPtr<KeyframeController> keyframes;
    if (animation->getKind() == RK_MODEL_ANIMATION) {
        keyframes = SharedPtr<KeyframeController>(new ModelKeyframeController(animation, loop, speed));
    } else if (animation->getKind() == RK_OBJECT_ANIMATION) {
        keyframes = SharedPtr<KeyframeController>(new ObjectKeyframeController(animation, loop, speed));
        controller.enabled = true;
        ++drivingCount;
    } else {
        reportError(1, "Unknown animation resource!");
        return true;
    }
    playing.insert(animation, keyframes);
    return true;
}

void Animator::pause(Animation* animation)
{
    uint32_t index = playing.find(animation);
    if (index == playing.count())
        return;
    SharedPtr<KeyframeController> keyframes = playing.valueAt(index);
    paused.insert(animation, keyframes);
    playing.remove(animation);
}

void Animator::resume(Animation* animation)
{
    uint32_t index = paused.find(animation);
    if (index == paused.count())
        return;
    SharedPtr<KeyframeController> keyframes = paused.valueAt(index);
    playing.insert(animation, keyframes);
    paused.remove(animation);
}

void Animator::pauseAll()
{
    for (uint32_t i = playing.count(); i-- > 0;)
        pause(playing.keyAt(i));
}

void Animator::resumeAll()
{
    for (uint32_t i = paused.count(); i-- > 0;)
        resume(paused.keyAt(i));
}

bool Animator::remove(Animation* animation)
{
    // Held until the entry is gone: the controller holds the animation alive.
    SharedPtr<KeyframeController> removed;
    for (ControllerMap* map : {&paused, &playing}) {
        uint32_t index = map->find(animation);
        if (index == map->count())
            continue;
        removed = map->valueAt(index);
        map->removeAt(index);
        break;
    }
    if (!removed)
        return false;
    if (removed->rootMotionType == RM_ANIMATIONDRIVEN)
        stopDriving();
    return true;
}

void Animator::stopDriving()
{
    // A script may hold the animator past its owner: the controller's entity is gone then.
    if (owner_.expired()) {
        controller.entity = nullptr;
        controller.blender = nullptr;
    }
    if (--drivingCount == 0) {
        controller.reset();
        controller.enabled = false;
    }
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
    Array<SharedPtr<KeyframeController>> held = snapshot(playing);
    for (uint32_t i = held.count(); i-- > 0;)
        stop(held[i]->animation.get());
    held = snapshot(paused);
    for (uint32_t i = held.count(); i-- > 0;)
        stop(held[i]->animation.get());
}

void Animator::loop(Animation* animation, bool enable)
{
    if (KeyframeController* keyframes = getController(animation))
        keyframes->loop = enable;
}

void Animator::speed(Animation* animation, float newSpeed)
{
    refuseSpeed(newSpeed);
    if (KeyframeController* keyframes = getController(animation))
        keyframes->speed = newSpeed;
}

void Animator::setRootMotionType(Animation* animation, qRootMotionType type)
{
    KeyframeController* found = getController(animation);
    if (found == nullptr || found->kind != 1 || found->rootMotionType == type)
        return;
    ModelKeyframeController* model = static_cast<ModelKeyframeController*>(found);
    model->rootOffset = Vector3();
    qRootMotionType old = model->rootMotionType;
    model->rootMotionType = type;
    if (type == RM_ANIMATIONDRIVEN) {
        ++drivingCount;
        controller.enabled = true;
    } else if (old == RM_ANIMATIONDRIVEN) {
        stopDriving();
    }
}

void Animator::update(float dt)
{
    if (std::fabs(dt) < mathEpsilon)
        return;
    SharedPtr<Object> owner = owner_.lock();
    if (!owner) {
        blender.attach(nullptr, Transform());
        controller.entity = nullptr;
        controller.blender = nullptr;
        return;
    }
    blender.attach(owner.get(), owner->get_xForm());
    controller.entity = owner.get();
    controller.blender = &blender;

    // No script runs until the frames are reported: the map stays as it is meanwhile.
    for (uint32_t i = 0; i < playing.count(); ++i) {
        KeyframeController* keyframes = playing.valueAt(i).get();
        keyframes->owner = owner.get();
        keyframes->update(dt);
    }
    poseSkeleton(*owner);
    for (uint32_t i = 0; i < playing.count(); ++i) {
        KeyframeController* keyframes = playing.valueAt(i).get();
        if (keyframes->kind == 2)
            keyframes->apply(blender, nullptr);
    }
    blender.finish();
    // A forward pass that ends in this step has no later step to ease from: until the next
    // step every frame shows its last key whole, whatever the interpolation factor.
    for (uint32_t i = 0; i < playing.count(); ++i) {
        const KeyframeController* keyframes = playing.valueAt(i).get();
        if (keyframes->kind == 2 && !keyframes->loop && keyframes->speed >= 0.0f && keyframes->atEnd())
            blender.previous = blender.targetPose;
    }
    controller.update(dt);

    // Script callbacks run from here on and may stop, pause or play animations, this one's
    // included: walk a snapshot and skip what left the playing map meanwhile.
    Array<SharedPtr<KeyframeController>> held = snapshot(playing);
    for (uint32_t i = held.count(); i-- > 0;) {
        KeyframeController* keyframes = held[i].get();
        if (stillIn(playing, keyframes))
            onFrame(keyframes->animation.get(), keyframes->frame, keyframes->loop, keyframes->atEnd());
    }
}

void Animator::poseSkeleton(Object& owner)
{
    Skeleton* skeleton = dynamic_cast<Skeleton*>(owner.get_skeleton());
    if (skeleton == nullptr)
        return;
    // A falling ragdoll owns the bones: only what it carried over becomes their target.
    Ragdoll* ragdoll = ragdollOf(owner);
    if (ragdoll != nullptr && ragdoll->controller.get_mode() == CM_PHYSICSDRIVEN) {
        for (uint32_t i = 0; i < skeleton->getBoneCount(); ++i)
            skeleton->getBone(i)->blender.finish();
        return;
    }
    // The root first: root motion sets the offset that the other bones take in this step.
    SkelBone* root = skeleton->getRoot();
    if (root != nullptr) {
        applyModels(root);
        root->blender.finish();
    }
    for (uint32_t i = 0; i < skeleton->getBoneCount(); ++i) {
        SkelBone* bone = skeleton->getBone(i);
        if (bone == root)
            continue;
        applyModels(bone);
        bone->blender.finish();
    }
}

void Animator::applyModels(SkelBone* bone)
{
    for (uint32_t i = 0; i < playing.count(); ++i) {
        KeyframeController* keyframes = playing.valueAt(i).get();
        if (keyframes->kind == 1)
            keyframes->apply(blender, bone);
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
        for (uint32_t i = 0; i < skeleton->getBoneCount(); ++i) {
            SkelBone* bone = skeleton->getBone(i);
            if (bone->get_proxy() == nullptr)
                bone->blender.blendTo(alpha, reference);
        }
    }
    // An owner with a body is moved by the entity controller instead.
    if (owner->get_proxy() == nullptr)
        blender.blendTo(alpha, Transform());
}

void Animator::onFrame(Animation* animation, uint32_t frame, bool looping, bool ended)
{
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
