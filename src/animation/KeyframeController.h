#pragma once

#include "animation/ObjectAnimation.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "resources/Animation.h"

#include <cstdint>

namespace qalder {

class Blender;
class Entity;
class SkelBone;

/// How a model animation's root joint moves: RM_NONE plays it as it is, RM_DISABLED holds it
/// at its first-frame position, RM_ANIMATIONDRIVEN holds it and moves the owner instead.
enum qRootMotionType : int32_t
{
    RM_NONE = 0,
    RM_DISABLED = 1,
    RM_ANIMATIONDRIVEN = 2,
};

/// The playing state of one animation on one Animator, which owns it. Counted so that a walk
/// over the playing animations can hold each entry while script callbacks stop others.
class KeyframeController : public qRefBase
{
public:
    KeyframeController(int controllerKind, qRootMotionType type, Animation* played, bool looping, float playSpeed);

    /// Adds this step's pose to the owner's blender (object animations, root motion) or to
    /// the bone's (model animations).
    virtual void apply(Blender& ownerBlender, SkelBone* bone) = 0;
    /// Advances by dt seconds scaled by speed.
    virtual void update(float dt) = 0;
    /// Whether the current frame ends a pass: frame 0 backwards, the last frame forwards.
    bool atEnd() const;

    /// Refreshed by the Animator before every update; not counted.
    Entity* owner = nullptr;
    SharedPtr<Animation> animation;
    qRootMotionType rootMotionType;
    float weight = 1.0f;
    /// 1 model controller, 2 object controller.
    int kind;
    float fraction = 0.0f;
    /// Seconds, kept in [0, totaltime).
    float time = 0.0f;
    uint32_t frame = 0;
    bool loop;
    /// Negative plays backwards.
    float speed;
};

/// Poses the owner's skeleton from a model animation (kind 10).
class ModelKeyframeController : public KeyframeController
{
public:
    ModelKeyframeController(Animation* played, bool looping, float playSpeed);

    void apply(Blender& ownerBlender, SkelBone* bone) override;
    void update(float dt) override;

    /// The owner's pose when the current pass began.
    Transform rootReference;
    /// First-frame root position minus the current one.
    Vector3 rootOffset;
    uint32_t nextFrame = 0;
};

/// Moves the owner along the curves of an object animation (kind 11). Played forward without
/// looping, a pass ends on its last key, which it reports as its end frame.
class ObjectKeyframeController : public KeyframeController
{
public:
    ObjectKeyframeController(Animation* played, bool looping, float playSpeed);

    void apply(Blender& ownerBlender, SkelBone* bone) override;
    void update(float dt) override;

    /// A copy of the curve being played.
    Curve curve;
    /// -1 until the first update.
    int curveIndex = -1;
    /// Seconds spent in the current curve.
    float curveTime = 0.0f;
};

} // namespace qalder
