#pragma once

#include "animation/Blender.h"
#include "animation/EntityController.h"
#include "animation/JointSamples.h"
#include "animation/KeyframeController.h"
#include "core/Array.h"
#include "core/Event.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "scene/ObjectAttachments.h"

#include <cstdint>

namespace qalder {

class Animation;
class Object;

/// Fired with (owner Entity, Animation, frame number) after every step of a playing animation.
class FrameEndedEvent : public Event
{};

/// Fired with (owner Entity, Animation) when an animation is stopped or a pass of it ends.
class AnimationEndedEvent : public Event
{};

/// Plays any number of animations on one Object at once: model animations pose its skeleton's
/// bones, object animations and root motion move the object itself, each through blenders
/// that ease the poses in once per rendered frame; while the owner's ragdoll is physics-driven
/// the bones take the poses the ragdoll carries over instead. Stepped by the scene; game job
/// only. Owns its controllers; the owner is held weakly, since the owner holds the animator.
class Animator : public ObjectAnimator
{
public:
    Animator() = default;
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    /// Stops every animation, firing animationEnded for each while the owner lives.
    ~Animator() override;

    void setOwner(Object* owner) override;
    /// Per physics step: advances the controllers, poses bones and owner, pushes the owner,
    /// then reports the frames.
    void update(float dt) override;
    void interpolate(float alpha) override;

    /// Starts the animation; a paused one takes the new loop flag and speed and resumes, a
    /// playing one is left as it is. Always true. Fatal "Unknown animation resource!" for a
    /// kind other than 10 or 11, and for a speed that is not finite (nothing changes then).
    bool play(Animation* animation, bool loop = true, float speed = 1.0f);
    void pause(Animation* animation);
    void resume(Animation* animation);
    void pauseAll();
    void resumeAll();
    /// Fires animationEnded when the animation was playing or paused.
    void stop(Animation* animation);
    void stopAll();
    void loop(Animation* animation, bool enable);
    /// Fatal for a speed that is not finite.
    void speed(Animation* animation, float speed);
    void setRootMotionType(Animation* animation, qRootMotionType type);
    /// Fires frameEnded, then at the end of a pass stops a non-looping animation and fires
    /// animationEnded.
    void onFrame(Animation* animation, uint32_t frame, bool loop, bool ended);

    bool isPlaying(Animation* animation) const { return playing_.contains(animation); }
    bool isPaused(Animation* animation) const { return paused_.contains(animation); }
    uint32_t getPlayingCount() const { return playing_.count(); }
    uint32_t getPausedCount() const { return paused_.count(); }
    /// The controller of a playing or paused animation, or null. Not counted.
    KeyframeController* getController(Animation* animation) const;
    /// The owner while it lives, else null.
    SharedPtr<Object> getOwner() const { return owner_.lock(); }
    /// The entity controller: on while an animation drives the owner, aimed at the owner and
    /// this animator's blender while the owner lives. Only its gains and limits are the
    /// caller's to change; the animator alone aims and switches it.
    const EntityController& getEntityController() const { return controller_; }
    EntityController& getEntityController() { return controller_; }

    FrameEndedEvent frameEnded;
    AnimationEndedEvent animationEnded;

private:
    /// Removes the animation's controller from either map; true when it had one.
    bool remove(Animation* animation);
    void stopDriving();
    void startDriving();
    /// Aims the entity controller at the owner, or at nothing while there is none.
    void aimController(Object* owner);
    void poseSkeleton(Object& owner);
    void fireEnded(Animation* animation);

    EntityController controller_;
    WeakPtr<Object> owner_;
    Map<Animation*, SharedPtr<KeyframeController>> playing_;
    Map<Animation*, SharedPtr<KeyframeController>> paused_;
    /// The owner's blender: object animations and root motion.
    Blender blender_;
    /// Controllers that move the owner: object animations and RM_ANIMATIONDRIVEN ones. The
    /// entity controller is on while it is above 0.
    int drivingCount_ = 0;
    /// The model controllers of the current step, kept for their storage.
    Array<ModelKeyframeController*> posers_;
    /// Their poses of the skeleton's joints in the current step.
    JointSamples samples_;
    /// The playing controllers held across the frame reports, kept for their storage.
    Array<SharedPtr<KeyframeController>> reporting_;

public:
    /// The script's view of the entity controller, whose registered members are its gains and
    /// limits.
    static constexpr EntityController Animator::*scriptController = &Animator::controller_;
};

} // namespace qalder
