/*
 * Registers the animation script API: the animator with its play controls and events, the entity
 * controller's PID gains, skeletons with bone lookup, and the template Interpolator<T>. The
 * declare functions only name types and enums. The register functions then bind behaviours,
 * properties and methods, so they need the declarations made first. An Interpolator instance is
 * accepted only for float, double, Vector3 or Quaternion, and its kind is fixed when it is made.
 * Each interpolate call either hands quaternions (and cubic Vector3) to a dedicated routine or
 * sums Bernstein-weighted values into a file-wide result slot, and returns that slot's address to
 * the script.
 */
#include "animation/Animator.h"
#include "animation/EntityController.h"
#include "animation/Interpolation.h"
#include "animation/Ragdoll.h"
#include "animation/Skeleton.h"
#include "core/RefBase.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "resources/Animation.h"
#include "scene/Entity.h"
#include "script/ASDelegate.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace qalder {

// The animator with its events and entity controller, skeletons and their bones, and the
// script interpolators over the curves that object animations use.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

namespace {

/// The value kinds an interpolator works on; None refuses the template instance.
enum InterpolatorKind
{
    None = 0,
    Float = 1,
    Double = 2,
    Vector = 3,
    Rotation = 4
};

// Quaternion and Vector3 are matched first because their ids come from the engine at run time, so
// they cannot be switch case labels; the primitive ids are constants.
int interpolatorKind(asITypeInfo* instance)
{
    // By type id, not by name: a script class named Quaternion or Vector3 in a namespace of
    // its own is another type, whose bytes the interpolator must never read as ours.
    const int subtype = instance->GetSubTypeId();
    // The ids are looked up in the engine the instance belongs to, so they agree with the subtype
    // id being compared.
    asIScriptEngine* engine = instance->GetEngine();
    if (subtype == engine->GetTypeIdByDecl("Quaternion"))
        return Rotation;
    if (subtype == engine->GetTypeIdByDecl("Vector3"))
        return Vector;
    switch (subtype) {
    case asTYPEID_FLOAT: return Float;
    case asTYPEID_DOUBLE: return Double;
    // Any other subtype, such as int, string or a script class, gives None, and the template
    // callback then refuses the instance.
    default: return None;
    }
}

} // namespace

/// The object behind "Interpolator<T>": the kind of its subtype, fixed when it is made.
class CScriptInterpolator : public qRefBase
{
public:
    // The factory computes the kind once, so every later call dispatches on this int instead of
    // asking the engine again.
    explicit CScriptInterpolator(int valueKind) : kind(valueKind) {}

    // Never None in practice: the template callback refuses that kind before any instance can be
    // made.
    const int kind;
};

namespace {

// One result slot per method and kind, shared by every interpolator: a script copies the
// result before the next call of the same method.
struct ResultSlots
{
    // Each field keeps the last result of its kind. A call writes only the field matching its
    // interpolator's kind and returns that field's address.
    float f;
    double d;
    Vector3 v;
    Quaternion q;
};
// Three separate sets, so a linear result survives a later quadratic or cubic call. A second
// linear call, from any interpolator, overwrites it.
ResultSlots linearSlots;
ResultSlots quadraticSlots;
ResultSlots cubicSlots;

/// Sums the weighted values of the kind into its slot. Double weights stay single precision.
template <size_t N>
const void* weighted(int kind, const float (&w)[N], const void* const (&values)[N], ResultSlots& slot)
{
    // Rotation never reaches here because every caller handles quaternions first. Cubic also
    // handles Vector before calling, so for cubic only Float and Double arrive.
    switch (kind) {
    case Float:
        // The sum restarts from zero because the slot still holds the previous call's result.
        slot.f = 0.0f;
        for (size_t i = 0; i < N; ++i)
            slot.f += w[i] * *static_cast<const float*>(values[i]);
        return &slot.f;
    case Double:
        slot.d = 0.0;
        for (size_t i = 0; i < N; ++i)
            slot.d += static_cast<double>(w[i]) * *static_cast<const double*>(values[i]);
        return &slot.d;
    // Only Vector reaches this branch, coming from the linear and quadratic calls. Example:
    // a=(0,0,0), b=(2,4,6), t=0.25 gives weights 0.75 and 0.25, so the result is (0.5,1,1.5).
    default:
        slot.v = Vector3();
        for (size_t i = 0; i < N; ++i)
            slot.v += *static_cast<const Vector3*>(values[i]) * w[i];
        return &slot.v;
    }
}

// This reads the script's argument bytes as a Quaternion, which is valid only because callers
// check that the kind is Rotation first.
const Quaternion& quaternion(const void* value)
{
    return *static_cast<const Quaternion*>(value);
}

} // namespace

// Runs when a script names an Interpolator<X> instance. Returning false rejects that instance at
// compile time, so the factory and methods only ever see the four kinds. The interpolator holds no
// handles, so the garbage collector need not track it.
static bool InterpolatorTemplateCallback(asITypeInfo* instance, bool& noGarbageCollection)
{
    noGarbageCollection = true;
    return interpolatorKind(instance) != None;
}

// The kind is recomputed from the instance's subtype, giving the same answer the template callback
// accepted.
static CScriptInterpolator* InterpolatorFactory(asITypeInfo* instance)
{
    return handOut(new CScriptInterpolator(interpolatorKind(instance)));
}

// Non-rotation kinds use weights (1-t, t), and t is not clamped. Example: floats a=1, b=3, t=2
// give s=-1, so the result is -1*1+2*3=5, an extrapolation past b.
static const void* InterpolatorLinear(float t, const void* a, const void* b, CScriptInterpolator* self)
{
    if (self->kind == Rotation) {
        linearSlots.q = interpolateQuaternionLinear(quaternion(a), quaternion(b), t);
        return &linearSlots.q;
    }
    const float s = 1.0f - t;
    return weighted(self->kind, {s, t}, {a, b}, linearSlots);
}

// The weights (1-t)^2, 2t(1-t) and t^2 always sum to 1. Example: t=0.5 gives 0.25, 0.5 and 0.25,
// so floats 0, 4, 0 produce 2.
static const void* InterpolatorQuadratic(float t, const void* a, const void* b, const void* c,
                                         CScriptInterpolator* self)
{
    if (self->kind == Rotation) {
        quadraticSlots.q = interpolateQuaternionQuadratic(quaternion(a), quaternion(b), quaternion(c), t);
        return &quadraticSlots.q;
    }
    const float s = 1.0f - t;
    return weighted(self->kind, {s * s, 2.0f * t * s, t * t}, {a, b, c}, quadraticSlots);
}

// Only Float and Double take the Bernstein weights here. Example: t=0.5 gives 1/8, 3/8, 3/8, 1/8,
// so floats 0, 8, 8, 0 produce 6.
static const void* InterpolatorCubic(float t, const void* a, const void* b, const void* c, const void* d,
                                     CScriptInterpolator* self)
{
    if (self->kind == Rotation) {
        cubicSlots.q = interpolateQuaternionCubic(quaternion(a), quaternion(b), quaternion(c), quaternion(d), t);
        return &cubicSlots.q;
    }
    // Vector3 goes to its own cubic routine rather than the weighted sum, which leaves only Float
    // and Double for the last line.
    if (self->kind == Vector) {
        cubicSlots.v = interpolateVector3Cubic(*static_cast<const Vector3*>(a), *static_cast<const Vector3*>(b),
                                               *static_cast<const Vector3*>(c), *static_cast<const Vector3*>(d), t);
        return &cubicSlots.v;
    }
    const float s = 1.0f - t;
    return weighted(self->kind, {s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t}, {a, b, c, d}, cubicSlots);
}

// Only names the type; its factory, methods and event properties are bound later by
// registerAnimator.
void declareAnimatorType(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Animator");
}

/// The enum type with its values, each registered as the engine's enum has it.
static void declareEnum(asIScriptEngine* engine, const char* type,
                        std::initializer_list<std::pair<const char*, int>> values)
{
    // The enum type must exist before its values can be attached to it.
    enumType(engine, type);
    for (const auto& [name, value] : values)
        enumValue(engine, type, name, value);
}

void declareAnimationTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Bone");
    ScriptApi::declareRefType(engine, "Skeleton");
    ScriptApi::declareNoHandleType(engine, "AnimationEndedEvent");
    ScriptApi::declareNoHandleType(engine, "FrameEndedEvent");
    // Values come from the C++ constants, so a value a script passes converts back to the same
    // enumerator.
    declareEnum(engine, "qControlMode",
                {{"CM_PHYSICSDRIVEN", CM_PHYSICSDRIVEN},
                 {"CM_ANIMATIONDRIVEN", CM_ANIMATIONDRIVEN},
                 {"CM_CHARACTERDRIVEN", CM_CHARACTERDRIVEN}});
    declareEnum(engine, "qRootMotionType",
                {{"RM_NONE", RM_NONE}, {"RM_DISABLED", RM_DISABLED}, {"RM_ANIMATIONDRIVEN", RM_ANIMATIONDRIVEN}});
}

void declareAnimationControlTypes(asIScriptEngine* engine)
{
    ScriptApi::declareNoHandleType(engine, "EntityController");
    // Only the template is named here; its factory and methods are bound in
    // registerAnimationMembers.
    ScriptApi::declareTemplateType(engine, "Interpolator<class T>");
    // The callback is attached at declaration time, so every instance a script names is checked
    // against interpolatorKind.
    ScriptApi::TypeBinder(engine, "Interpolator<T>")
        .behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", InterpolatorTemplateCallback);
}

static Animator* AnimatorFactory()
{
    return handOut(new Animator());
}

// The animator answers whether it played; scripts are not told.
static void AnimatorPlay(Animation* animation, bool loop, float speed, Animator* animator)
{
    animator->play(animation, loop, speed);
}

static void registerAnimator(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "Animator");
    r.behaviour(asBEHAVE_FACTORY, "Animator@ f()", AnimatorFactory);
    ScriptApi::registerRefCounting(engine, "Animator");
    // The script compiler fills in loop=true and speed=1.0 when they are omitted.
    r.method("void play(Animation@+ anim, bool loop = true, qFloat speed = 1.0)", AnimatorPlay);
    r.method("void pause(Animation@+ anim)", &Animator::pause);
    r.method("void resume(Animation@+ anim)", &Animator::resume);
    r.method("void stop(Animation@+ anim)", &Animator::stop);
    r.method("void stopAll()", &Animator::stopAll);
    r.method("void pauseAll()", &Animator::pauseAll);
    r.method("void resumeAll()", &Animator::resumeAll);
    r.method("void loop(Animation@+ anim, bool enable)", &Animator::loop);
    r.method("void speed(Animation@+ anim, qFloat speed)", &Animator::speed);
    r.method("void setRootMotionType(Animation@+ anim, qRootMotionType type)", &Animator::setRootMotionType);
    // Events are exposed as properties. registerEventOperators refers to the callback funcdefs,
    // which registerAnimationMembers declares before it calls this function.
    r.property<&Animator::animationEnded>("AnimationEndedEvent animationEnded");
    registerEventOperators(engine, "AnimationEndedEvent", "AnimEndedCallback");
    r.property<&Animator::frameEnded>("FrameEndedEvent frameEnded");
    registerEventOperators(engine, "FrameEndedEvent", "FrameEndedCallback");
    r.property<Animator::scriptController>("EntityController controller");
}

static void registerEntityController(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "EntityController");
    using C = EntityController;
    // Each get_/set_ pair appears to scripts as one property, for example c.maxforce = 10. The
    // unary + turns each captureless lambda into the plain function pointer the binder takes.
    r.method(
        "qFloat get_maxforce() const", +[](const C* c) { return c->maxforce; });
    r.method(
        "void set_maxforce(qFloat)", +[](float v, C* c) { c->maxforce = v; });
    r.method(
        "qFloat get_maxtorque() const", +[](const C* c) { return c->maxtorque; });
    r.method(
        "void set_maxtorque(qFloat)", +[](float v, C* c) { c->maxtorque = v; });
    // The position and orientation controllers each expose their own kp, ki and kd gains.
    r.method(
        "qFloat get_posProportionalGain() const", +[](const C* c) { return c->positionPid.kp; });
    r.method(
        "void set_posProportionalGain(qFloat)", +[](float v, C* c) { c->positionPid.kp = v; });
    r.method(
        "qFloat get_posIntegralGain() const", +[](const C* c) { return c->positionPid.ki; });
    r.method(
        "void set_posIntegralGain(qFloat)", +[](float v, C* c) { c->positionPid.ki = v; });
    r.method(
        "qFloat get_posDifferentialGain() const", +[](const C* c) { return c->positionPid.kd; });
    r.method(
        "void set_posDifferentialGain(qFloat)", +[](float v, C* c) { c->positionPid.kd = v; });
    r.method(
        "qFloat get_ornProportionalGain() const", +[](const C* c) { return c->orientationPid.kp; });
    r.method(
        "void set_ornProportionalGain(qFloat)", +[](float v, C* c) { c->orientationPid.kp = v; });
    r.method(
        "qFloat get_ornIntegralGain() const", +[](const C* c) { return c->orientationPid.ki; });
    r.method(
        "void set_ornIntegralGain(qFloat)", +[](float v, C* c) { c->orientationPid.ki = v; });
    r.method(
        "qFloat get_ornDifferentialGain() const", +[](const C* c) { return c->orientationPid.kd; });
    r.method(
        "void set_ornDifferentialGain(qFloat)", +[](float v, C* c) { c->orientationPid.kd = v; });
}

// The two wrappers give the name and index overloads distinct functions. With @+ on the return,
// the engine adds the reference the script's handle holds.
static Bone* SkeletonBoneByName(const String& name, const Skeleton* skeleton)
{
    return skeleton->getBone(name);
}

static Bone* SkeletonBoneByIndex(uint32_t index, const Skeleton* skeleton)
{
    return skeleton->getBone(index);
}

static void registerSkeleton(asIScriptEngine* engine)
{
    // Reference counting is bound before the methods that return Skeleton-related handles.
    ScriptApi::registerRefCounting(engine, "Skeleton");
    ScriptApi::TypeBinder r(engine, "Skeleton");
    r.method("void setRootBone(const String& in)", &Skeleton::setRootBone);
    r.method("void set_xForm(const Transform& in)", &Skeleton::set_xForm);
    r.method("const Transform& get_xForm() const", &Skeleton::get_xForm);
    r.method("Bone@+ getBone(const String& in) const", SkeletonBoneByName);
    r.method("Bone@+ getBone(qUInt i) const", SkeletonBoneByIndex);
    r.method("qUInt getBoneCount() const", &Skeleton::getBoneCount);
}

void registerAnimationMembers(asIScriptEngine* engine)
{
    // These funcdefs must exist before registerAnimator binds the event operators that name them.
    ScriptRegistrar::funcdef(engine, "void AnimEndedCallback(Entity@, Animation@+ anim)");
    ScriptRegistrar::funcdef(engine, "void FrameEndedCallback(Entity@, Animation@+ anim, qUInt)");

    ScriptApi::TypeBinder interpolator(engine, "Interpolator<T>");
    // The int&in parameter carries the instance's type info, which InterpolatorFactory receives as
    // asITypeInfo*.
    interpolator.behaviour(asBEHAVE_FACTORY, "Interpolator<T>@ f(int&in)", InterpolatorFactory);
    ScriptApi::registerRefCounting(engine, "Interpolator<T>");
    // Each T &in argument arrives as a pointer to the script value, which the interpolate
    // functions read according to the kind.
    interpolator.method("const T& interpolate(qFloat t, const T &in, const T &in)", InterpolatorLinear);
    interpolator.method("const T& interpolateQuadratic(qFloat t, const T &in, const T &in, const T &in)",
                        InterpolatorQuadratic);
    interpolator.method("const T& interpolateCubic(qFloat t, const T &in, const T &in, const T& in, const T& in)",
                        InterpolatorCubic);

    registerAnimator(engine);
    registerEntityController(engine);
}

void registerSkeletonMembers(asIScriptEngine* engine)
{
    registerSkeleton(engine);
    // Bone gets the shared entity member set plus casts in both directions with Entity.
    registerEntityMembers<Bone>(engine, "Bone");
    ScriptApi::registerCastPair<Bone, Entity>(engine, "Bone", "Entity");
}

} // namespace qalder
