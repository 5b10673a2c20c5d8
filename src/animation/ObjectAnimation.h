#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "core/Map.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "resources/Animation.h"
#include "scene/Entity.h"

#include <cstdint>

namespace qalder {

/// How ObjectAnimation::build joins the keys.
enum qInterpolationMethod : int32_t
{
    IM_LINEAR = 0,
    /// Bezier segments through every third key, the keys between serving as control points.
    IM_CURVED_CONTROL = 1,
    /// A smooth cubic spline through all keys.
    IM_CURVED = 2,
};

/// One key of an object animation. type names the parts it sets in the entity update mask's
/// bits (LT_ROTATION, LT_TRANSLATION, LT_ALL); the parts it does not set stay at the identity.
struct ObjectKeyFrame
{
    Transform transform;
    uint8_t type = LT_ALL;
};
Q_BITWISE_MOVABLE(ObjectKeyFrame);

/// The shape of a curve between two keys, by how many control points it has.
enum qCurveKind : int32_t
{
    CK_LINEAR = 0,
    /// A quadratic Bezier: one control.
    CK_QUADRATIC = 1,
    /// A cubic Bezier: two controls.
    CK_CUBIC = 2,
};

/// One segment between two keys. type is its start key's.
struct Curve
{
    /// The pose at x (0 to 1): the identity with only the parts that type names set.
    Transform evaluate(float x) const;

    qCurveKind kind = CK_LINEAR;
    uint8_t type = 0;
    Transform start;
    Array<Transform> controls;
    Transform end;
};
Q_BITWISE_MOVABLE(Curve);

/// Keyframes of one entity's transform that scripts build key by key, RK_OBJECT_ANIMATION. Keys
/// are one timestep apart; build turns them into curves, which the object keyframe controller
/// plays.
/// totaltime is the timestep for one key, (keys - 1) x timestep for more, 0 without keys.
class ObjectAnimation : public Animation
{
public:
    /// A frame rate of 0 or below leaves the timestep at 0: such an animation does not play.
    ObjectAnimation(const String& title, float frameRate);

    uint32_t get_totalframes() const override { return keys.count(); }
    /// The key Transform at that position in key order; fatal past the key count.
    const void* frame(uint32_t index) const override { return &keys.valueAt(index).transform; }

    /// The most keys an animation holds: each takes about 100 bytes, and its curve several
    /// hundred once built.
    static constexpr uint32_t maxKeys = 1u << 20;

    /// Inserts under the current key count, replacing a key of that number; returns it. Fatal
    /// when a new key would take the animation past maxKeys.
    uint32_t addFrame(const ObjectKeyFrame& key);
    /// A rotation key, stored as given.
    uint32_t addFrame(const Quaternion& rotation);
    uint32_t addFrame(const Vector3& position);
    /// A key of every part with identity scale; the rotation is stored as given.
    uint32_t addFrame(const Vector3& position, const Quaternion& rotation);
    /// Keys one timestep apart from from to to over time seconds, the last one at to: one key
    /// per frame the time spans, and the start key. A time of (near) 0 adds nothing; a negative
    /// one only the start key. Without a frame rate nothing is added and a warning is logged.
    /// Fatal, before any key is added, when the keys would take the animation past maxKeys.
    void addPath(const Vector3& from, const Vector3& to, float time);
    /// As above, turning at a constant rate the shorter way round.
    void addPath(const Quaternion& from, const Quaternion& to, float time);
    /// Removes the key at that position; the others keep their numbers. Neither totaltime nor
    /// the curves change until the next build.
    void removeFrame(uint32_t frameNr);
    void set_framerate(float frameRate);
    float get_framerate() const { return timestep > 0.0f ? 1.0f / timestep : 0.0f; }
    /// Rebuilds the curves; false without keys, which leaves everything as it was. Fatal
    /// "Unknown object animation interpolation method!" for another method with several keys.
    bool build(qInterpolationMethod method);

    Map<int, ObjectKeyFrame> keys;
    Array<Curve> curves;
    qInterpolationMethod interpolationMethod = IM_LINEAR;

private:
    void updateTotalTime();
    /// How many steps after its start key a path over time seconds takes; -1 when it adds
    /// nothing at all. Fatal when they do not fit.
    int64_t pathSteps(float time) const;
    /// Fatal when adding that many keys would take the animation past maxKeys.
    void checkRoomFor(double count) const;
    void buildLinear();
    void buildWithControls();
    void buildSpline();
    void addCurve(qCurveKind curveKind, uint32_t startKey, const uint32_t* controlKeys, uint32_t controlCount,
                  uint32_t endKey);
};

} // namespace qalder
