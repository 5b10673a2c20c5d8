/*
 * Exposes the physics joints to AngelScript: nine joint kinds as reference types, their motors as
 * types without handles, and World methods that create each kind between two entities.
 * declareJointTypes runs first so that later declarations can name these types.
 * registerWorldJointFactories and registerJointMembers then bind the members. Each kind passes
 * through registerJointKind, which applies the shared Joint member set, reference counting
 * included, plus a cast pair with Joint before the kind's own methods. Motors are bound by
 * templates chosen by whether they take a degree-of-freedom index or a target speed, and each
 * joint exposes its motors as properties.
 */
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "physics/BallJoint.h"
#include "physics/ConeTwistJoint.h"
#include "physics/GearJoint.h"
#include "physics/GenericJoint.h"
#include "physics/HingeJoint.h"
#include "physics/Joint.h"
#include "physics/SliderJoint.h"
#include "physics/SpringHingeJoint.h"
#include "physics/SpringJoint.h"
#include "physics/UniversalJoint.h"
#include "physics/World.h"
#include "scene/Entity.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstdint>

namespace qalder {

// Joints between two entities' bodies, their kinds and the motors embedded in them.

void declareJointTypes(asIScriptEngine* engine)
{
    // Joint kinds are reference types; scripts hold them through handles, such as those the World
    // factories return.
    ScriptApi::declareRefType(engine, "SliderJoint");
    ScriptApi::declareRefType(engine, "BallJoint");
    ScriptApi::declareRefType(engine, "HingeJoint");
    ScriptApi::declareRefType(engine, "SpringHingeJoint");
    ScriptApi::declareRefType(engine, "UniversalJoint");
    ScriptApi::declareRefType(engine, "ConeTwistJoint");
    ScriptApi::declareRefType(engine, "GearJoint");
    ScriptApi::declareRefType(engine, "SpringJoint");
    ScriptApi::declareRefType(engine, "GenericJoint");
    // Motor types are declared without handle support. A script reaches a motor only through its
    // joint's property, as in hinge.angularmotor.enable().
    ScriptApi::declareNoHandleType(engine, "GenericAngularMotor");
    ScriptApi::declareNoHandleType(engine, "GenericLinearMotor");
    ScriptApi::declareNoHandleType(engine, "ConeTwistAngularMotor");
    ScriptApi::declareNoHandleType(engine, "HingeAngularMotor");
    ScriptApi::declareNoHandleType(engine, "SliderAngularMotor");
    ScriptApi::declareNoHandleType(engine, "SliderLinearMotor");
    ScriptApi::declareNoHandleType(engine, "SpringHingeAngularMotor");
    ScriptApi::declareNoHandleType(engine, "UniversalAngularMotor");
}

// The factories hand the joint out as an auto-handle: the joint already holds itself, and
// the script engine adds the script's reference.

static SpringHingeJoint* WorldCreateSpringHingeJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                                     const Vector3& axis2, bool connected, World* world)
{
    // Each factory wrapper takes the World last and forwards the script's arguments in declaration
    // order. Here the three Vector3 values reach createSpringHingeJoint as anchor, axis1 and
    // axis2.
    return world->createSpringHingeJoint(a, b, anchor, axis1, axis2, connected);
}

static HingeJoint* WorldCreateHingeJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                         bool connected, World* world)
{
    // This is the one-pivot, one-axis form of createHingeJoint; the wrapper below is the
    // four-vector form.
    return world->createHingeJoint(a, b, pivot, axis, connected);
}

static HingeJoint* WorldCreateHingeJointTwoPivots(Entity& a, Entity& b, const Vector3& pivot1, const Vector3& pivot2,
                                                  const Vector3& axis1, const Vector3& axis2, bool connected,
                                                  World* world)
{
    // Arguments map in order: createHingeJoint(e1, e2, p1, p2, x1, x2) passes p1 and p2 as the
    // pivots and x1 and x2 as the axes. They are not interleaved as pivot, axis, pivot, axis.
    return world->createHingeJoint(a, b, pivot1, pivot2, axis1, axis2, connected);
}

static BallJoint* WorldCreateBallJoint(Entity& a, Entity& b, const Vector3& pivot, bool connected, World* world)
{
    // A single pivot is passed for both entities.
    return world->createBallJoint(a, b, pivot, connected);
}

static BallJoint* WorldCreateBallJointTwoPivots(Entity& a, Entity& b, const Vector3& pivotA, const Vector3& pivotB,
                                                bool connected, World* world)
{
    // Two pivots are passed in script order, the first as pivotA and the second as pivotB.
    return world->createBallJoint(a, b, pivotA, pivotB, connected);
}

static SliderJoint* WorldCreateSliderJoint(Entity& a, Entity& b, const Vector3& axis, bool connected, World* world)
{
    // Only an axis is given; no pivot reaches createSliderJoint in this form.
    return world->createSliderJoint(a, b, axis, connected);
}

static SliderJoint* WorldCreateSliderJointAtPivot(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                                  bool connected, World* world)
{
    // The pivot comes before the axis, so createSliderJoint(e1, e2, p, x) passes p as the pivot.
    return world->createSliderJoint(a, b, pivot, axis, connected);
}

static UniversalJoint* WorldCreateUniversalJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                                 const Vector3& axis2, bool connected, World* world)
{
    return world->createUniversalJoint(a, b, anchor, axis1, axis2, connected);
}

static ConeTwistJoint* WorldCreateConeTwistJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axisA,
                                                 const Vector3& axisB, bool connected, World* world)
{
    // The pivot is followed by axisA and axisB, matching the three Vector3 parameters of the
    // script declaration.
    return world->createConeTwistJoint(a, b, pivot, axisA, axisB, connected);
}

static GearJoint* WorldCreateGearJoint(Entity& a, Entity& b, const Vector3& axisA, const Vector3& axisB, float ratio,
                                       bool connected, World* world)
{
    // ratio is a float between the axes and the collision flag, which is why the script
    // declaration gives both of them defaults.
    return world->createGearJoint(a, b, axisA, axisB, ratio, connected);
}

static SpringJoint* WorldCreateSpringJoint(Entity& a, Entity& b, bool connected, World* world)
{
    // Spring and generic joints can be made from the two entities and the flag alone.
    return world->createSpringJoint(a, b, connected);
}

static GenericJoint* WorldCreateGenericJoint(Entity& a, Entity& b, bool connected, World* world)
{
    return world->createGenericJoint(a, b, connected);
}

static GenericJoint* WorldCreateGenericJointWithAxes(Entity& a, Entity& b, const Vector3& axis1, const Vector3& axis2,
                                                     bool connected, World* world)
{
    // This form adds two axes to the generic joint, in script order.
    return world->createGenericJoint(a, b, axis1, axis2, connected);
}

void registerWorldJointFactories(asIScriptEngine* engine)
{
    const char* type = "World";
    // These methods are added to the World type, so scripts call them as
    // world.createHingeJoint(...).
    ScriptApi::TypeBinder r(engine, type);
    // Every declaration defaults the trailing collision flag to false, so a script may leave it
    // off; the wrapper still receives the flag as a plain bool.
    r.method("SpringHingeJoint@+ createSpringHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
             "const Vector3& in, const Vector3& in, bool connectedCollisions=false)",
             WorldCreateSpringHingeJoint);
    // The two createHingeJoint overloads differ only in their count of Vector3 arguments: (e1, e2,
    // p, x) resolves here and four vectors resolve to the next one.
    r.method("HingeJoint@+ createHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "bool connectedCollisions=false)",
             WorldCreateHingeJoint);
    r.method("HingeJoint @+ createHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "const Vector3& in, const Vector3& in, bool connectedCollisions=false)",
             WorldCreateHingeJointTwoPivots);
    // createBallJoint(e1, e2, p) picks this one-pivot form and createBallJoint(e1, e2, p, q) picks
    // the two-pivot form, since a Vector3 cannot fill the bool parameter.
    r.method("BallJoint@+ createBallJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
             "bool connectedCollisions=false)",
             WorldCreateBallJoint);
    r.method("BallJoint@+ createBallJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "bool connectedCollisions=false)",
             WorldCreateBallJointTwoPivots);
    // createSliderJoint(e1, e2, x) passes only an axis. With two vectors the next overload
    // applies, and the first vector becomes the pivot.
    r.method("SliderJoint@+ createSliderJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
             "bool connectedCollisions=false)",
             WorldCreateSliderJoint);
    r.method("SliderJoint@+ createSliderJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "bool connectedCollisions=false)",
             WorldCreateSliderJointAtPivot);
    r.method("UniversalJoint@+ createUniversalJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
             "const Vector3& in, const Vector3& in, bool connectedColisions=false)",
             WorldCreateUniversalJoint);
    r.method("ConeTwistJoint@+ createConeTwistJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
             "const Vector3& in, const Vector3& in, bool connectedColisions=false)",
             WorldCreateConeTwistJoint);
    // With both defaults, createGearJoint(e1, e2, x1, x2) passes a ratio of 1.0 and a collision
    // flag of false.
    r.method("GearJoint@+ createGearJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "qFloat ratio=1.0, bool connectedColisions=false)",
             WorldCreateGearJoint);
    r.method("SpringJoint@+ createSpringJoint(Entity& ent1, Entity& ent2, bool connectedColisions=false)",
             WorldCreateSpringJoint);
    r.method("GenericJoint@+ createGenericJoint(Entity& ent1, Entity& ent2, bool connectedColisions=false)",
             WorldCreateGenericJoint);
    r.method("GenericJoint@+ createGenericJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
             "bool connectedColisions=false)",
             WorldCreateGenericJointWithAxes);
}

/// The members every joint shares, on "Joint" and on each kind.
template <class T> static void registerJointMemberSet(asIScriptEngine* engine, const char* type)
{
    // When sharesMembersOf reports false, everything below is skipped for this type, including the
    // reference counting.
    if (!ScriptApi::sharesMembersOf<Joint, T>(engine, type))
        return;
    // Reference counting is registered here on every type passed through, Joint and each kind
    // alike. The motor types never pass through this function and get none.
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The breaking threshold and the enable switch are bound once per type as Joint members, so
    // every kind answers to them.
    r.method("void setBreakingThreshold(qFloat value)", &Joint::setBreakingThreshold);
    r.method("qFloat getBreakingThreshold() const", &Joint::getBreakingThreshold);
    r.method("void disable()", &Joint::disable);
    r.method("void enable()", &Joint::enable);
    r.method("bool enabled() const", &Joint::enabled);
}

/// The member set and the cast pair with Joint that open every kind's registration.
template <class Kind> static void registerJointKind(asIScriptEngine* engine, const char* type)
{
    // The shared set goes first, and each register*Joint function then opens its own binder for
    // the same type name.
    registerJointMemberSet<Kind>(engine, type);
    // The cast pair between Kind and Joint lets a handle of any kind be passed where a Joint is
    // expected.
    ScriptApi::registerCastPair<Kind, Joint>(engine, type, "Joint");
}

/// The motors of generic, universal and spring-hinge joints: one per degree of freedom.
template <class Motor> static void registerIndexedMotor(asIScriptEngine* engine, const char* type)
{
    // Binds the methods of the motors that take a degree-of-freedom index.
    ScriptApi::TypeBinder r(engine, type);
    // Every method here takes dofIndex with a default of 0, so motor.enable() acts on index 0 and
    // motor.enable(2) acts on index 2.
    r.method("void enable(qUInt dofIndex = 0)", &Motor::enable);
    r.method("void disable(qUInt dofIndex = 0)", &Motor::disable);
    r.method("bool enabled(qUInt dofIndex = 0) const", &Motor::enabled);
    // Target speed and maximum force are set per index, like the switch: setTargetSpeed(1.5, 1)
    // sets a speed of 1.5 on index 1 only.
    r.method("void setTargetSpeed(qFloat s, qUInt dofIndex = 0)", &Motor::setTargetSpeed);
    r.method("qFloat getTargetSpeed(qUInt dofIndex = 0) const", &Motor::getTargetSpeed);
    r.method("void setMaxForce(qFloat f, qUInt dofIndex = 0)", &Motor::setMaxForce);
    r.method("qFloat getMaxForce(qUInt dofIndex = 0) const", &Motor::getMaxForce);
}

/// The single motors of hinge, slider and cone-twist joints: a switch and a force cap around
/// what drives the motor, which `registerDrive` registers.
template <class Motor, class Drive>
static void registerSingleMotor(asIScriptEngine* engine, const char* type, Drive registerDrive)
{
    // Single motors take no index; they have one switch and one force cap.
    ScriptApi::TypeBinder r(engine, type);
    r.method("void enable()", &Motor::enable);
    r.method("void disable()", &Motor::disable);
    r.method("bool enabled() const", &Motor::enabled);
    // registerDrive receives this same binder, so the methods it adds land on the motor type
    // between enabled() and setMaxForce().
    registerDrive(r);
    r.method("void setMaxForce(qFloat f)", &Motor::setMaxForce);
    r.method("qFloat getMaxForce() const", &Motor::getMaxForce);
}

/// The single motors of hinge and slider joints, driven to a target speed.
template <class Motor> static void registerSpeedMotor(asIScriptEngine* engine, const char* type)
{
    // The drive is a lambda that captures nothing, because Motor comes from the template
    // parameter.
    registerSingleMotor<Motor>(engine, type, [](const ScriptApi::TypeBinder& r) {
        r.method("void setTargetSpeed(qFloat s)", &Motor::setTargetSpeed);
        r.method("qFloat getTargetSpeed() const", &Motor::getTargetSpeed);
    });
}

static void registerGenericJoint(asIScriptEngine* engine)
{
    const char* type = "GenericJoint";
    registerJointKind<GenericJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // Both readings take dofIndex with a default of 0.
    r.method("qFloat getAngle(qUInt dofIndex = 0) const", &GenericJoint::getAngle);
    r.method("qFloat getDistance(qUInt dofIndex = 0) const", &GenericJoint::getDistance);
    // Both motor types get their methods before the properties below name them.
    registerIndexedMotor<GenericAngularMotor>(engine, "GenericAngularMotor");
    registerIndexedMotor<GenericLinearMotor>(engine, "GenericLinearMotor");
    // The property exposes the joint's motor member in place: joint.angularmotor.setTargetSpeed(1,
    // 2) sets a speed of 1 on index 2 of this joint's own motor.
    r.property<&GenericJoint::angularMotor>("GenericAngularMotor angularmotor");
    r.property<&GenericJoint::linearMotor>("GenericLinearMotor linearmotor");
    // The angular and linear limits are set per index, with 0 as the default.
    r.method("void setLowerAngLimit(qFloat l, qUInt dofIndex = 0)", &GenericJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit(qUInt dofIndex = 0) const", &GenericJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l, qUInt dofIndex = 0)", &GenericJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit(qUInt dofIndex = 0) const", &GenericJoint::getUpperAngLimit);
    r.method("void setLowerLinLimit(qFloat l, qUInt dofIndex = 0)", &GenericJoint::setLowerLinLimit);
    r.method("qFloat getLowerLinLimit(qUInt dofIndex = 0) const", &GenericJoint::getLowerLinLimit);
    r.method("void setUpperLinLimit(qFloat l, qUInt dofIndex = 0)", &GenericJoint::setUpperLinLimit);
    r.method("qFloat getUpperLinLimit(qUInt dofIndex = 0) const", &GenericJoint::getUpperLinLimit);
    // Linear softness, damping and bounciness take no index and apply to the joint as a whole,
    // unlike the angular ones below.
    r.method("void setSoftnessLin(qFloat s)", &GenericJoint::setSoftnessLin);
    r.method("qFloat getSoftnessLin() const", &GenericJoint::getSoftnessLin);
    r.method("void setDampingLin(qFloat d)", &GenericJoint::setDampingLin);
    r.method("qFloat getDampingLin() const", &GenericJoint::getDampingLin);
    r.method("void setBouncinessLin(qFloat b)", &GenericJoint::setBouncinessLin);
    r.method("qFloat getBouncinessLin() const", &GenericJoint::getBouncinessLin);
    r.method("void setDampingAng(qFloat d, qUInt dofIndex = 0)", &GenericJoint::setDampingAng);
    r.method("qFloat getDampingAng(qUInt dofIndex = 0) const", &GenericJoint::getDampingAng);
    r.method("void setSoftnessAng(qFloat s, qUInt dofIndex = 0)", &GenericJoint::setSoftnessAng);
    r.method("qFloat getSoftnessAng(qUInt dofIndex = 0) const", &GenericJoint::getSoftnessAng);
    r.method("void setBouncinessAng(qFloat b, qUInt dofIndex = 0)", &GenericJoint::setBouncinessAng);
    r.method("qFloat getBouncinessAng(qUInt dofIndex = 0) const", &GenericJoint::getBouncinessAng);
    // getAxis reads one axis per index, with 0 as the default.
    r.method("Vector3 getAxis(qUInt dofIndex = 0) const", &GenericJoint::getAxis);
    // The explicit function type picks one of GenericJoint's overloaded setAxis members, which a
    // bare member pointer could not choose between. In a script, setAxis(v) sets index 0 and
    // setAxis(v, 1) sets index 1.
    r.method<void(const Vector3&, uint32_t)>("void setAxis(const Vector3 &in, qUInt dofIndex = 0)",
                                             &GenericJoint::setAxis);
    // This overload takes two vectors, so setAxis(v, w) resolves here while setAxis(v, 1) resolves
    // to the indexed form.
    r.method<void(const Vector3&, const Vector3&)>("void setAxis(const Vector3 &in, const Vector3 &in)",
                                                   &GenericJoint::setAxis);
}

static void registerSpringJoint(asIScriptEngine* engine)
{
    const char* type = "SpringJoint";
    registerJointKind<SpringJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // Unlike the generic joint, this joint's dofIndex has no default, so every call names it:
    // setLowerAngLimit(-1, 0) works and setLowerAngLimit(-1) does not compile in a script.
    r.method("void setLowerAngLimit(qFloat l, qUInt dofIndex)", &SpringJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit(qUInt dofIndex) const", &SpringJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l, qUInt dofIndex)", &SpringJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit(qUInt dofIndex) const", &SpringJoint::getUpperAngLimit);
    r.method("void setLowerLinLimit(qFloat l, qUInt dofIndex)", &SpringJoint::setLowerLinLimit);
    r.method("qFloat getLowerLinLimit(qUInt dofIndex) const", &SpringJoint::getLowerLinLimit);
    r.method("void setUpperLinLimit(qFloat l, qUInt dofIndex)", &SpringJoint::setUpperLinLimit);
    r.method("qFloat getUpperLinLimit(qUInt dofIndex) const", &SpringJoint::getUpperLinLimit);
    // The angular and linear springs are switched on and off per index, independently of each
    // other.
    r.method("void enableAng(qUInt dofIndex)", &SpringJoint::enableAng);
    r.method("void disableAng(qUInt dofIndex)", &SpringJoint::disableAng);
    r.method("bool enabledAng(qUInt dofIndex) const", &SpringJoint::enabledAng);
    r.method("void enableLin(qUInt dofIndex)", &SpringJoint::enableLin);
    r.method("void disableLin(qUInt dofIndex)", &SpringJoint::disableLin);
    r.method("bool enabledLin(qUInt dofIndex) const", &SpringJoint::enabledLin);
    // Stiffness and damping are set per index for each direction, angular first and linear below.
    r.method("void setStiffnessAng(qFloat s, qUInt dofIndex)", &SpringJoint::setStiffnessAng);
    r.method("qFloat getStiffnessAng(qUInt dofIndex) const", &SpringJoint::getStiffnessAng);
    r.method("void setDampingAng(qFloat d, qUInt dofIndex)", &SpringJoint::setDampingAng);
    r.method("qFloat getDampingAng(qUInt dofIndex) const", &SpringJoint::getDampingAng);
    // The equilibrium setters take only the index; the script passes no point.
    r.method("void setEquilibriumPointAng(qUInt dofIndex)", &SpringJoint::setEquilibriumPointAng);
    r.method("void setStiffnessLin(qFloat s, qUInt dofIndex)", &SpringJoint::setStiffnessLin);
    r.method("qFloat getStiffnessLin(qUInt dofIndex) const", &SpringJoint::getStiffnessLin);
    r.method("void setDampingLin(qFloat d, qUInt dofIndex)", &SpringJoint::setDampingLin);
    r.method("qFloat getDampingLin(qUInt dofIndex) const", &SpringJoint::getDampingLin);
    r.method("void setEquilibriumPointLin(qUInt dofIndex)", &SpringJoint::setEquilibriumPointLin);
}

static void registerConeTwistJoint(asIScriptEngine* engine)
{
    const char* type = "ConeTwistJoint";
    registerJointKind<ConeTwistJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The angular-only switch and the twist and swing readings need no index.
    r.method("void setAngularOnly(bool angularOnly)", &ConeTwistJoint::setAngularOnly);
    r.method("bool getAngularOnly() const", &ConeTwistJoint::getAngularOnly);
    r.method("qFloat getTwistAngle() const", &ConeTwistJoint::getTwistAngle);
    r.method("bool isPastSwingLimit() const", &ConeTwistJoint::isPastSwingLimit);
    // This motor is driven by a target rotation plus a time step instead of a target speed, so it
    // goes through registerSingleMotor with its own drive rather than through registerSpeedMotor.
    registerSingleMotor<ConeTwistAngularMotor>(engine, "ConeTwistAngularMotor", [](const ScriptApi::TypeBinder& motor) {
        motor.method("void setTargetRotation(const Quaternion &in, qFloat dt)",
                     &ConeTwistAngularMotor::setTargetRotation);
    });
    // The property is added after the motor type's methods, like the other motor properties.
    r.property<&ConeTwistJoint::angularMotor>("ConeTwistAngularMotor angularmotor");
    // Each span, and each tuning value below it, is a single float with a setter and getter and no
    // index.
    r.method("void setSwingSpan1(qFloat l)", &ConeTwistJoint::setSwingSpan1);
    r.method("qFloat getSwingSpan1() const", &ConeTwistJoint::getSwingSpan1);
    r.method("void setSwingSpan2(qFloat l)", &ConeTwistJoint::setSwingSpan2);
    r.method("qFloat getSwingSpan2() const", &ConeTwistJoint::getSwingSpan2);
    r.method("void setTwistSpan(qFloat l)", &ConeTwistJoint::setTwistSpan);
    r.method("qFloat getTwistSpan() const", &ConeTwistJoint::getTwistSpan);
    r.method("void setSoftness(qFloat s)", &ConeTwistJoint::setSoftness);
    r.method("qFloat getSoftness() const", &ConeTwistJoint::getSoftness);
    r.method("void setBiasFactor(qFloat f)", &ConeTwistJoint::setBiasFactor);
    r.method("qFloat getBiasFactor() const", &ConeTwistJoint::getBiasFactor);
    r.method("void setRelaxationFactor(qFloat f)", &ConeTwistJoint::setRelaxationFactor);
    r.method("qFloat getRelaxationFactor() const", &ConeTwistJoint::getRelaxationFactor);
    r.method("void setDamping(qFloat f)", &ConeTwistJoint::setDamping);
    r.method("qFloat getDamping() const", &ConeTwistJoint::getDamping);
}

static void registerUniversalJoint(asIScriptEngine* engine)
{
    const char* type = "UniversalJoint";
    registerJointKind<UniversalJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The two angle readings take no index.
    r.method("qFloat getAngle1() const", &UniversalJoint::getAngle1);
    r.method("qFloat getAngle2() const", &UniversalJoint::getAngle2);
    // This motor takes an index with a default of 0, even though the limits below demand an
    // explicit index.
    registerIndexedMotor<UniversalAngularMotor>(engine, "UniversalAngularMotor");
    r.property<&UniversalJoint::angularMotor>("UniversalAngularMotor angularmotor");
    // The angular limits require dofIndex: setLowerAngLimit(0.5, 1) sets the limit on index 1.
    r.method("void setLowerAngLimit(qFloat l, qUInt dofIndex)", &UniversalJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit(qUInt dofIndex) const", &UniversalJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l, qUInt dofIndex)", &UniversalJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit(qUInt dofIndex) const", &UniversalJoint::getUpperAngLimit);
    r.method("void setAxis1(const Vector3& in)", &UniversalJoint::setAxis1);
    // Vector3 getters are bound through ScriptApi::byValue rather than as a direct member pointer,
    // which matches the Vector3 returned by value in the declaration.
    r.method("Vector3 getAxis1() const", ScriptApi::byValue<&UniversalJoint::getAxis1>);
    r.method("void setAxis2(const Vector3& in)", &UniversalJoint::setAxis2);
    r.method("Vector3 getAxis2() const", ScriptApi::byValue<&UniversalJoint::getAxis2>);
    // Only a getter is bound for the pivot of this kind.
    r.method("Vector3 getPivot() const", ScriptApi::byValue<&UniversalJoint::getPivot>);
}

static void registerSpringHingeJoint(asIScriptEngine* engine)
{
    const char* type = "SpringHingeJoint";
    registerJointKind<SpringHingeJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The angle readings take no index, as on the universal joint.
    r.method("qFloat getAngle1() const", &SpringHingeJoint::getAngle1);
    r.method("qFloat getAngle2() const", &SpringHingeJoint::getAngle2);
    registerIndexedMotor<SpringHingeAngularMotor>(engine, "SpringHingeAngularMotor");
    r.property<&SpringHingeJoint::angularMotor>("SpringHingeAngularMotor angularmotor");
    // The angular limits default dofIndex to 0, while the linear limits below take no index at
    // all.
    r.method("void setLowerAngLimit(qFloat l, qUInt dofIndex = 0)", &SpringHingeJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit(qUInt dofIndex = 0) const", &SpringHingeJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l, qUInt dofIndex = 0)", &SpringHingeJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit(qUInt dofIndex = 0) const", &SpringHingeJoint::getUpperAngLimit);
    r.method("void setLowerLinLimit(qFloat l)", &SpringHingeJoint::setLowerLinLimit);
    r.method("qFloat getLowerLinLimit() const", &SpringHingeJoint::getLowerLinLimit);
    r.method("void setUpperLinLimit(qFloat l)", &SpringHingeJoint::setUpperLinLimit);
    r.method("qFloat getUpperLinLimit() const", &SpringHingeJoint::getUpperLinLimit);
    // The suspension has its own switch, separate from the motor's enable().
    r.method("void enableSuspension()", &SpringHingeJoint::enableSuspension);
    r.method("void disableSuspension()", &SpringHingeJoint::disableSuspension);
    r.method("bool suspensionEnabled() const", &SpringHingeJoint::suspensionEnabled);
    r.method("void setSuspensionStiffness(qFloat s)", &SpringHingeJoint::setSuspensionStiffness);
    r.method("qFloat getSuspensionStiffness() const", &SpringHingeJoint::getSuspensionStiffness);
    r.method("void setSuspensionDamping(qFloat d)", &SpringHingeJoint::setSuspensionDamping);
    r.method("qFloat getSuspensionDamping() const", &SpringHingeJoint::getSuspensionDamping);
    // Takes no argument; the script passes no point.
    r.method("void setSuspensionEquilibriumPoint()", &SpringHingeJoint::setSuspensionEquilibriumPoint);
    r.method("void setAxis1(const Vector3& in)", &SpringHingeJoint::setAxis1);
    r.method("Vector3 getAxis1() const", ScriptApi::byValue<&SpringHingeJoint::getAxis1>);
    r.method("void setAxis2(const Vector3& in)", &SpringHingeJoint::setAxis2);
    r.method("Vector3 getAxis2() const", ScriptApi::byValue<&SpringHingeJoint::getAxis2>);
    r.method("Vector3 getPivot() const", ScriptApi::byValue<&SpringHingeJoint::getPivot>);
}

static void registerHingeJoint(asIScriptEngine* engine)
{
    const char* type = "HingeJoint";
    registerJointKind<HingeJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // These hinge members take no index; the hinge has a single angle and a single motor.
    r.method("void setAngularOnly(bool angularOnly)", &HingeJoint::setAngularOnly);
    r.method("bool getAngularOnly() const", &HingeJoint::getAngularOnly);
    r.method("qFloat getAngle() const", &HingeJoint::getAngle);
    // The hinge motor uses the target-speed drive and is bound before the property that names it.
    registerSpeedMotor<HingeAngularMotor>(engine, "HingeAngularMotor");
    r.property<&HingeJoint::angularMotor>("HingeAngularMotor angularmotor");
    r.method("void setLowerAngLimit(qFloat l)", &HingeJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit() const", &HingeJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l)", &HingeJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit() const", &HingeJoint::getUpperAngLimit);
    r.method("void setSoftness(qFloat s)", &HingeJoint::setSoftness);
    r.method("qFloat getSoftness() const", &HingeJoint::getSoftness);
    r.method("void setBiasFactor(qFloat f)", &HingeJoint::setBiasFactor);
    r.method("qFloat getBiasFactor() const", &HingeJoint::getBiasFactor);
    r.method("void setRelaxationFactor(qFloat f)", &HingeJoint::setRelaxationFactor);
    r.method("qFloat getRelaxationFactor() const", &HingeJoint::getRelaxationFactor);
    // setAxis, setAxis1 and setAxis2 are distinct script names, so no overload has to be chosen.
    r.method("void setAxis(const Vector3& in)", &HingeJoint::setAxis);
    r.method("void setAxis1(const Vector3& in)", &HingeJoint::setAxis1);
    r.method("void setAxis2(const Vector3& in)", &HingeJoint::setAxis2);
    r.method("Vector3 getAxis() const", ScriptApi::byValue<&HingeJoint::getAxis>);
    r.method("Vector3 getAxis1() const", ScriptApi::byValue<&HingeJoint::getAxis1>);
    r.method("Vector3 getAxis2() const", ScriptApi::byValue<&HingeJoint::getAxis2>);
    // The pivots follow the same pattern of three names as the axes, with getters going through
    // byValue.
    r.method("void setPivot(const Vector3& in)", &HingeJoint::setPivot);
    r.method("void setPivot1(const Vector3& in)", &HingeJoint::setPivot1);
    r.method("void setPivot2(const Vector3& in)", &HingeJoint::setPivot2);
    r.method("Vector3 getPivot() const", ScriptApi::byValue<&HingeJoint::getPivot>);
    r.method("Vector3 getPivot1() const", ScriptApi::byValue<&HingeJoint::getPivot1>);
    r.method("Vector3 getPivot2() const", ScriptApi::byValue<&HingeJoint::getPivot2>);
}

// Ball joints add only pivot setters and getters to the shared Joint members.
static void registerBallJoint(asIScriptEngine* engine)
{
    const char* type = "BallJoint";
    registerJointKind<BallJoint>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("void setPivot(const Vector3& in)", &BallJoint::setPivot);
    r.method("void setPivot1(const Vector3& in)", &BallJoint::setPivot1);
    r.method("void setPivot2(const Vector3& in)", &BallJoint::setPivot2);
    r.method("Vector3 getPivot() const", ScriptApi::byValue<&BallJoint::getPivot>);
    r.method("Vector3 getPivot1() const", ScriptApi::byValue<&BallJoint::getPivot1>);
    r.method("Vector3 getPivot2() const", ScriptApi::byValue<&BallJoint::getPivot2>);
}

// Each slider tuning value is a setter and a getter pair of the same name.
#define QALDER_SLIDER_TUNING(Name)                                                                                     \
    r.method("void set" #Name "(qFloat v)", &SliderJoint::set##Name);                                                  \
    r.method("qFloat get" #Name "() const", &SliderJoint::get##Name);

static void registerSliderJoint(asIScriptEngine* engine)
{
    const char* type = "SliderJoint";
    registerJointKind<SliderJoint>(engine, type);
    // Both slider motors use the target-speed drive and are bound before the properties that
    // expose them.
    registerSpeedMotor<SliderAngularMotor>(engine, "SliderAngularMotor");
    registerSpeedMotor<SliderLinearMotor>(engine, "SliderLinearMotor");
    ScriptApi::TypeBinder r(engine, type);
    // The two properties let scripts reach each motor on the joint, as in
    // slider.linearmotor.setMaxForce(10).
    r.property<&SliderJoint::angularMotor>("SliderAngularMotor angularmotor");
    r.property<&SliderJoint::linearMotor>("SliderLinearMotor linearmotor");
    // The linear and angular limits are single floats without an index.
    r.method("void setLowerLinLimit(qFloat l)", &SliderJoint::setLowerLinLimit);
    r.method("qFloat getLowerLinLimit() const", &SliderJoint::getLowerLinLimit);
    r.method("void setUpperLinLimit(qFloat l)", &SliderJoint::setUpperLinLimit);
    r.method("qFloat getUpperLinLimit() const", &SliderJoint::getUpperLinLimit);
    r.method("void setLowerAngLimit(qFloat l)", &SliderJoint::setLowerAngLimit);
    r.method("qFloat getLowerAngLimit() const", &SliderJoint::getLowerAngLimit);
    r.method("void setUpperAngLimit(qFloat l)", &SliderJoint::setUpperAngLimit);
    r.method("qFloat getUpperAngLimit() const", &SliderJoint::getUpperAngLimit);
    r.method("qFloat getDistance() const", &SliderJoint::getDistance);
    r.method("qFloat getAngle() const", &SliderJoint::getAngle);
    // The macro relies on the binder named r in scope. Each line expands to a setter and a getter;
    // SoftnessDirLin gives "void setSoftnessDirLin(qFloat v)" bound to
    // SliderJoint::setSoftnessDirLin and "qFloat getSoftnessDirLin() const". The eighteen lines
    // add thirty-six methods.
    QALDER_SLIDER_TUNING(SoftnessDirLin)
    QALDER_SLIDER_TUNING(BouncinessDirLin)
    QALDER_SLIDER_TUNING(DampingDirLin)
    QALDER_SLIDER_TUNING(SoftnessDirAng)
    QALDER_SLIDER_TUNING(BouncinessDirAng)
    QALDER_SLIDER_TUNING(DampingDirAng)
    QALDER_SLIDER_TUNING(SoftnessLimLin)
    QALDER_SLIDER_TUNING(BouncinessLimLin)
    QALDER_SLIDER_TUNING(DampingLimLin)
    QALDER_SLIDER_TUNING(SoftnessLimAng)
    QALDER_SLIDER_TUNING(BouncinessLimAng)
    QALDER_SLIDER_TUNING(DampingLimAng)
    QALDER_SLIDER_TUNING(SoftnessOrthoLin)
    QALDER_SLIDER_TUNING(BouncinessOrthoLin)
    QALDER_SLIDER_TUNING(DampingOrthoLin)
    QALDER_SLIDER_TUNING(SoftnessOrthoAng)
    QALDER_SLIDER_TUNING(BouncinessOrthoAng)
    QALDER_SLIDER_TUNING(DampingOrthoAng)
    r.method("void setAxis(const Vector3& in)", &SliderJoint::setAxis);
    r.method("void setAxis1(const Vector3& in)", &SliderJoint::setAxis1);
    r.method("void setAxis2(const Vector3& in)", &SliderJoint::setAxis2);
    // The axis getters go through byValue, in the same way as on the hinge.
    r.method("Vector3 getAxis() const", ScriptApi::byValue<&SliderJoint::getAxis>);
    r.method("Vector3 getAxis1() const", ScriptApi::byValue<&SliderJoint::getAxis1>);
    r.method("Vector3 getAxis2() const", ScriptApi::byValue<&SliderJoint::getAxis2>);
    r.method("void setPivot(const Vector3& in)", &SliderJoint::setPivot);
    r.method("void setPivot1(const Vector3& in)", &SliderJoint::setPivot1);
    r.method("void setPivot2(const Vector3& in)", &SliderJoint::setPivot2);
    // The pivot getters are bound as direct member pointers, whereas the axis getters above go
    // through byValue.
    r.method("Vector3 getPivot() const", &SliderJoint::getPivot);
    r.method("Vector3 getPivot1() const", &SliderJoint::getPivot1);
    r.method("Vector3 getPivot2() const", &SliderJoint::getPivot2);
}

#undef QALDER_SLIDER_TUNING

void registerJointMembers(asIScriptEngine* engine)
{
    // Joint gets its shared set first; each kind below then receives the same set and a cast pair
    // to Joint.
    registerJointMemberSet<Joint>(engine, "Joint");
    registerGenericJoint(engine);
    registerSpringJoint(engine);
    // GearJoint receives only the shared members and its cast to Joint; no methods specific to
    // this kind are bound.
    registerJointKind<GearJoint>(engine, "GearJoint");
    registerConeTwistJoint(engine);
    registerUniversalJoint(engine);
    registerSpringHingeJoint(engine);
    registerHingeJoint(engine);
    registerBallJoint(engine);
    // The slider comes last; registration order only matters where one declaration names a type
    // that another makes usable, and every type here was declared earlier by declareJointTypes.
    registerSliderJoint(engine);
}

} // namespace qalder
