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

using ScriptRegistrar::objectMethod;
using ScriptRegistrar::objectProperty;

void declareJointTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "SliderJoint");
    ScriptApi::declareRefType(engine, "BallJoint");
    ScriptApi::declareRefType(engine, "HingeJoint");
    ScriptApi::declareRefType(engine, "SpringHingeJoint");
    ScriptApi::declareRefType(engine, "UniversalJoint");
    ScriptApi::declareRefType(engine, "ConeTwistJoint");
    ScriptApi::declareRefType(engine, "GearJoint");
    ScriptApi::declareRefType(engine, "SpringJoint");
    ScriptApi::declareRefType(engine, "GenericJoint");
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
    return world->createSpringHingeJoint(a, b, anchor, axis1, axis2, connected);
}

static HingeJoint* WorldCreateHingeJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                         bool connected, World* world)
{
    return world->createHingeJoint(a, b, pivot, axis, connected);
}

static HingeJoint* WorldCreateHingeJointTwoPivots(Entity& a, Entity& b, const Vector3& pivot1, const Vector3& pivot2,
                                                  const Vector3& axis1, const Vector3& axis2, bool connected,
                                                  World* world)
{
    return world->createHingeJoint(a, b, pivot1, pivot2, axis1, axis2, connected);
}

static BallJoint* WorldCreateBallJoint(Entity& a, Entity& b, const Vector3& pivot, bool connected, World* world)
{
    return world->createBallJoint(a, b, pivot, connected);
}

static BallJoint* WorldCreateBallJointTwoPivots(Entity& a, Entity& b, const Vector3& pivotA, const Vector3& pivotB,
                                                bool connected, World* world)
{
    return world->createBallJoint(a, b, pivotA, pivotB, connected);
}

static SliderJoint* WorldCreateSliderJoint(Entity& a, Entity& b, const Vector3& axis, bool connected, World* world)
{
    return world->createSliderJoint(a, b, axis, connected);
}

static SliderJoint* WorldCreateSliderJointAtPivot(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                                  bool connected, World* world)
{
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
    return world->createConeTwistJoint(a, b, pivot, axisA, axisB, connected);
}

static GearJoint* WorldCreateGearJoint(Entity& a, Entity& b, const Vector3& axisA, const Vector3& axisB, float ratio,
                                       bool connected, World* world)
{
    return world->createGearJoint(a, b, axisA, axisB, ratio, connected);
}

static SpringJoint* WorldCreateSpringJoint(Entity& a, Entity& b, bool connected, World* world)
{
    return world->createSpringJoint(a, b, connected);
}

static GenericJoint* WorldCreateGenericJoint(Entity& a, Entity& b, bool connected, World* world)
{
    return world->createGenericJoint(a, b, connected);
}

static GenericJoint* WorldCreateGenericJointWithAxes(Entity& a, Entity& b, const Vector3& axis1, const Vector3& axis2,
                                                     bool connected, World* world)
{
    return world->createGenericJoint(a, b, axis1, axis2, connected);
}

void registerWorldJointFactories(asIScriptEngine* engine)
{
    const char* type = "World";
    objectMethod(engine, type,
                 "SpringHingeJoint@+ createSpringHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
                 "const Vector3& in, const Vector3& in, bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateSpringHingeJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "HingeJoint@+ createHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateHingeJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "HingeJoint @+ createHingeJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "const Vector3& in, const Vector3& in, bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateHingeJointTwoPivots), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "BallJoint@+ createBallJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
                 "bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateBallJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "BallJoint@+ createBallJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateBallJointTwoPivots), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "SliderJoint@+ createSliderJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
                 "bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateSliderJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "SliderJoint@+ createSliderJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "bool connectedCollisions=false)",
                 asFUNCTION(WorldCreateSliderJointAtPivot), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "UniversalJoint@+ createUniversalJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
                 "const Vector3& in, const Vector3& in, bool connectedColisions=false)",
                 asFUNCTION(WorldCreateUniversalJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "ConeTwistJoint@+ createConeTwistJoint(Entity& ent1, Entity& ent2, const Vector3& in, "
                 "const Vector3& in, const Vector3& in, bool connectedColisions=false)",
                 asFUNCTION(WorldCreateConeTwistJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "GearJoint@+ createGearJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "qFloat ratio=1.0, bool connectedColisions=false)",
                 asFUNCTION(WorldCreateGearJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "SpringJoint@+ createSpringJoint(Entity& ent1, Entity& ent2, bool connectedColisions=false)",
                 asFUNCTION(WorldCreateSpringJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "GenericJoint@+ createGenericJoint(Entity& ent1, Entity& ent2, bool connectedColisions=false)",
                 asFUNCTION(WorldCreateGenericJoint), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "GenericJoint@+ createGenericJoint(Entity& ent1, Entity& ent2, const Vector3& in, const Vector3& in, "
                 "bool connectedColisions=false)",
                 asFUNCTION(WorldCreateGenericJointWithAxes), asCALL_CDECL_OBJLAST);
}

/// The members every joint shares, on "Joint" and on each kind.
static void registerJointMemberSet(asIScriptEngine* engine, const char* type)
{
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "void setBreakingThreshold(qFloat value)", asMETHOD(Joint, setBreakingThreshold),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getBreakingThreshold() const", asMETHOD(Joint, getBreakingThreshold),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void disable()", asMETHOD(Joint, disable), asCALL_THISCALL);
    objectMethod(engine, type, "void enable()", asMETHOD(Joint, enable), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabled() const", asMETHOD(Joint, enabled), asCALL_THISCALL);
}

/// The member set and the cast pair with Joint that open every kind's registration.
template <class Kind> static void registerJointKind(asIScriptEngine* engine, const char* type)
{
    registerJointMemberSet(engine, type);
    ScriptApi::registerCastPair<Kind, Joint>(engine, type, "Joint");
}

/// The motors of generic, universal and spring-hinge joints: one per degree of freedom.
template <class Motor> static void registerIndexedMotor(asIScriptEngine* engine, const char* type)
{
    objectMethod(engine, type, "void enable(qUInt dofIndex = 0)", asMETHOD(Motor, enable), asCALL_THISCALL);
    objectMethod(engine, type, "void disable(qUInt dofIndex = 0)", asMETHOD(Motor, disable), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabled(qUInt dofIndex = 0) const", asMETHOD(Motor, enabled), asCALL_THISCALL);
    objectMethod(engine, type, "void setTargetSpeed(qFloat s, qUInt dofIndex = 0)", asMETHOD(Motor, setTargetSpeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getTargetSpeed(qUInt dofIndex = 0) const", asMETHOD(Motor, getTargetSpeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setMaxForce(qFloat f, qUInt dofIndex = 0)", asMETHOD(Motor, setMaxForce),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getMaxForce(qUInt dofIndex = 0) const", asMETHOD(Motor, getMaxForce),
                 asCALL_THISCALL);
}

// Declared without a result, these can only stand as statements: the flag is read and dropped.
template <class Motor> static void MotorEnabled(Motor* motor)
{
    static_cast<void>(motor->enabled());
}

/// The single motors of hinge and slider joints.
template <class Motor> static void registerSingleMotor(asIScriptEngine* engine, const char* type)
{
    objectMethod(engine, type, "void enable()", asMETHOD(Motor, enable), asCALL_THISCALL);
    objectMethod(engine, type, "void disable()", asMETHOD(Motor, disable), asCALL_THISCALL);
    objectMethod(engine, type, "void enabled()", asFUNCTION(MotorEnabled<Motor>), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setTargetSpeed(qFloat s)", asMETHOD(Motor, setTargetSpeed), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getTargetSpeed() const", asMETHOD(Motor, getTargetSpeed), asCALL_THISCALL);
    objectMethod(engine, type, "void setMaxForce(qFloat f)", asMETHOD(Motor, setMaxForce), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getMaxForce() const", asMETHOD(Motor, getMaxForce), asCALL_THISCALL);
}

static void registerGenericJoint(asIScriptEngine* engine)
{
    const char* type = "GenericJoint";
    registerJointKind<GenericJoint>(engine, type);
    objectMethod(engine, type, "qFloat getAngle(qUInt dofIndex = 0) const", asMETHOD(GenericJoint, getAngle),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDistance(qUInt dofIndex = 0) const", asMETHOD(GenericJoint, getDistance),
                 asCALL_THISCALL);
    registerIndexedMotor<GenericAngularMotor>(engine, "GenericAngularMotor");
    registerIndexedMotor<GenericLinearMotor>(engine, "GenericLinearMotor");
    objectProperty(engine, type, "GenericAngularMotor angularmotor", GenericJoint::angularMotorOffset());
    objectProperty(engine, type, "GenericLinearMotor linearmotor", GenericJoint::linearMotorOffset());
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setLowerLinLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setLowerLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerLinLimit(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getLowerLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperLinLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setUpperLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperLinLimit(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getUpperLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setSoftnessLin(qFloat s)", asMETHOD(GenericJoint, setSoftnessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSoftnessLin() const", asMETHOD(GenericJoint, getSoftnessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setDampingLin(qFloat d)", asMETHOD(GenericJoint, setDampingLin), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDampingLin() const", asMETHOD(GenericJoint, getDampingLin), asCALL_THISCALL);
    objectMethod(engine, type, "void setBouncinessLin(qFloat b)", asMETHOD(GenericJoint, setBouncinessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getBouncinessLin() const", asMETHOD(GenericJoint, getBouncinessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setDampingAng(qFloat d, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setDampingAng), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDampingAng(qUInt dofIndex = 0) const", asMETHOD(GenericJoint, getDampingAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setSoftnessAng(qFloat s, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setSoftnessAng), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSoftnessAng(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getSoftnessAng), asCALL_THISCALL);
    objectMethod(engine, type, "void setBouncinessAng(qFloat b, qUInt dofIndex = 0)",
                 asMETHOD(GenericJoint, setBouncinessAng), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getBouncinessAng(qUInt dofIndex = 0) const",
                 asMETHOD(GenericJoint, getBouncinessAng), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis(qUInt dofIndex = 0) const", asMETHOD(GenericJoint, getAxis),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis(const Vector3 &in, qUInt dofIndex = 0)",
                 asMETHODPR(GenericJoint, setAxis, (const Vector3&, uint32_t), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis(const Vector3 &in, const Vector3 &in)",
                 asMETHODPR(GenericJoint, setAxis, (const Vector3&, const Vector3&), void), asCALL_THISCALL);
}

static void registerSpringJoint(asIScriptEngine* engine)
{
    const char* type = "SpringJoint";
    registerJointKind<SpringJoint>(engine, type);
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(SpringJoint, setLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit(qUInt dofIndex) const", asMETHOD(SpringJoint, getLowerAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(SpringJoint, setUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit(qUInt dofIndex) const", asMETHOD(SpringJoint, getUpperAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setLowerLinLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(SpringJoint, setLowerLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerLinLimit(qUInt dofIndex) const", asMETHOD(SpringJoint, getLowerLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperLinLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(SpringJoint, setUpperLinLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperLinLimit(qUInt dofIndex) const", asMETHOD(SpringJoint, getUpperLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void enableAng(qUInt dofIndex)", asMETHOD(SpringJoint, enableAng), asCALL_THISCALL);
    objectMethod(engine, type, "void disableAng(qUInt dofIndex)", asMETHOD(SpringJoint, disableAng), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabledAng(qUInt dofIndex) const", asMETHOD(SpringJoint, enabledAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void enableLin(qUInt dofIndex)", asMETHOD(SpringJoint, enableLin), asCALL_THISCALL);
    objectMethod(engine, type, "void disableLin(qUInt dofIndex)", asMETHOD(SpringJoint, disableLin), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabledLin(qUInt dofIndex) const", asMETHOD(SpringJoint, enabledLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setStiffnessAng(qFloat s, qUInt dofIndex)", asMETHOD(SpringJoint, setStiffnessAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getStiffnessAng(qUInt dofIndex) const", asMETHOD(SpringJoint, getStiffnessAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setDampingAng(qFloat d, qUInt dofIndex)", asMETHOD(SpringJoint, setDampingAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDampingAng(qUInt dofIndex) const", asMETHOD(SpringJoint, getDampingAng),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setEquilibriumPointAng(qUInt dofIndex)",
                 asMETHOD(SpringJoint, setEquilibriumPointAng), asCALL_THISCALL);
    objectMethod(engine, type, "void setStiffnessLin(qFloat s, qUInt dofIndex)", asMETHOD(SpringJoint, setStiffnessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getStiffnessLin(qUInt dofIndex) const", asMETHOD(SpringJoint, getStiffnessLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setDampingLin(qFloat d, qUInt dofIndex)", asMETHOD(SpringJoint, setDampingLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDampingLin(qUInt dofIndex) const", asMETHOD(SpringJoint, getDampingLin),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setEquilibriumPointLin(qUInt dofIndex)",
                 asMETHOD(SpringJoint, setEquilibriumPointLin), asCALL_THISCALL);
}

static void registerConeTwistJoint(asIScriptEngine* engine)
{
    const char* type = "ConeTwistJoint";
    registerJointKind<ConeTwistJoint>(engine, type);
    objectMethod(engine, type, "void setAngularOnly(bool angularOnly)", asMETHOD(ConeTwistJoint, setAngularOnly),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool getAngularOnly() const", asMETHOD(ConeTwistJoint, getAngularOnly),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getTwistAngle() const", asMETHOD(ConeTwistJoint, getTwistAngle),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool isPastSwingLimit() const", asMETHOD(ConeTwistJoint, isPastSwingLimit),
                 asCALL_THISCALL);
    const char* motor = "ConeTwistAngularMotor";
    objectMethod(engine, motor, "void enable()", asMETHOD(ConeTwistAngularMotor, enable), asCALL_THISCALL);
    objectMethod(engine, motor, "void disable()", asMETHOD(ConeTwistAngularMotor, disable), asCALL_THISCALL);
    objectMethod(engine, motor, "void enabled()", asFUNCTION(MotorEnabled<ConeTwistAngularMotor>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, motor, "void setTargetRotation(const Quaternion &in, qFloat dt)",
                 asMETHOD(ConeTwistAngularMotor, setTargetRotation), asCALL_THISCALL);
    objectMethod(engine, motor, "void setMaxForce(qFloat f)", asMETHOD(ConeTwistAngularMotor, setMaxForce),
                 asCALL_THISCALL);
    objectMethod(engine, motor, "qFloat getMaxForce() const", asMETHOD(ConeTwistAngularMotor, getMaxForce),
                 asCALL_THISCALL);
    objectProperty(engine, type, "ConeTwistAngularMotor angularmotor", ConeTwistJoint::angularMotorOffset());
    objectMethod(engine, type, "void setSwingSpan1(qFloat l)", asMETHOD(ConeTwistJoint, setSwingSpan1),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSwingSpan1() const", asMETHOD(ConeTwistJoint, getSwingSpan1),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setSwingSpan2(qFloat l)", asMETHOD(ConeTwistJoint, setSwingSpan2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSwingSpan2() const", asMETHOD(ConeTwistJoint, getSwingSpan2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setTwistSpan(qFloat l)", asMETHOD(ConeTwistJoint, setTwistSpan), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getTwistSpan() const", asMETHOD(ConeTwistJoint, getTwistSpan), asCALL_THISCALL);
    objectMethod(engine, type, "void setSoftness(qFloat s)", asMETHOD(ConeTwistJoint, setSoftness), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSoftness() const", asMETHOD(ConeTwistJoint, getSoftness), asCALL_THISCALL);
    objectMethod(engine, type, "void setBiasFactor(qFloat f)", asMETHOD(ConeTwistJoint, setBiasFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getBiasFactor() const", asMETHOD(ConeTwistJoint, getBiasFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setRelaxationFactor(qFloat f)", asMETHOD(ConeTwistJoint, setRelaxationFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getRelaxationFactor() const", asMETHOD(ConeTwistJoint, getRelaxationFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setDamping(qFloat f)", asMETHOD(ConeTwistJoint, setDamping), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDamping() const", asMETHOD(ConeTwistJoint, getDamping), asCALL_THISCALL);
}

static void registerUniversalJoint(asIScriptEngine* engine)
{
    const char* type = "UniversalJoint";
    registerJointKind<UniversalJoint>(engine, type);
    objectMethod(engine, type, "qFloat getAngle1() const", asMETHOD(UniversalJoint, getAngle1), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngle2() const", asMETHOD(UniversalJoint, getAngle2), asCALL_THISCALL);
    registerIndexedMotor<UniversalAngularMotor>(engine, "UniversalAngularMotor");
    objectProperty(engine, type, "UniversalAngularMotor angularmotor", UniversalJoint::angularMotorOffset());
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(UniversalJoint, setLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit(qUInt dofIndex) const",
                 asMETHOD(UniversalJoint, getLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l, qUInt dofIndex)",
                 asMETHOD(UniversalJoint, setUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit(qUInt dofIndex) const",
                 asMETHOD(UniversalJoint, getUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis1(const Vector3& in)", asMETHOD(UniversalJoint, setAxis1), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis1() const", asFUNCTION(ScriptApi::byValue<&UniversalJoint::getAxis1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setAxis2(const Vector3& in)", asMETHOD(UniversalJoint, setAxis2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis2() const", asFUNCTION(ScriptApi::byValue<&UniversalJoint::getAxis2>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot() const", asFUNCTION(ScriptApi::byValue<&UniversalJoint::getPivot>),
                 asCALL_CDECL_OBJLAST);
}

static void registerSpringHingeJoint(asIScriptEngine* engine)
{
    const char* type = "SpringHingeJoint";
    registerJointKind<SpringHingeJoint>(engine, type);
    objectMethod(engine, type, "qFloat getAngle1() const", asMETHOD(SpringHingeJoint, getAngle1), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngle2() const", asMETHOD(SpringHingeJoint, getAngle2), asCALL_THISCALL);
    registerIndexedMotor<SpringHingeAngularMotor>(engine, "SpringHingeAngularMotor");
    objectProperty(engine, type, "SpringHingeAngularMotor angularmotor", SpringHingeJoint::angularMotorOffset());
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(SpringHingeJoint, setLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit(qUInt dofIndex = 0) const",
                 asMETHOD(SpringHingeJoint, getLowerAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l, qUInt dofIndex = 0)",
                 asMETHOD(SpringHingeJoint, setUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit(qUInt dofIndex = 0) const",
                 asMETHOD(SpringHingeJoint, getUpperAngLimit), asCALL_THISCALL);
    objectMethod(engine, type, "void setLowerLinLimit(qFloat l)", asMETHOD(SpringHingeJoint, setLowerLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerLinLimit() const", asMETHOD(SpringHingeJoint, getLowerLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperLinLimit(qFloat l)", asMETHOD(SpringHingeJoint, setUpperLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperLinLimit() const", asMETHOD(SpringHingeJoint, getUpperLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void enableSuspension()", asMETHOD(SpringHingeJoint, enableSuspension),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void disableSuspension()", asMETHOD(SpringHingeJoint, disableSuspension),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool suspensionEnabled() const", asMETHOD(SpringHingeJoint, suspensionEnabled),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setSuspensionStiffness(qFloat s)",
                 asMETHOD(SpringHingeJoint, setSuspensionStiffness), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSuspensionStiffness() const",
                 asMETHOD(SpringHingeJoint, getSuspensionStiffness), asCALL_THISCALL);
    objectMethod(engine, type, "void setSuspensionDamping(qFloat d)", asMETHOD(SpringHingeJoint, setSuspensionDamping),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSuspensionDamping() const", asMETHOD(SpringHingeJoint, getSuspensionDamping),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setSuspensionEquilibriumPoint()",
                 asMETHOD(SpringHingeJoint, setSuspensionEquilibriumPoint), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis1(const Vector3& in)", asMETHOD(SpringHingeJoint, setAxis1),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis1() const", asFUNCTION(ScriptApi::byValue<&SpringHingeJoint::getAxis1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setAxis2(const Vector3& in)", asMETHOD(SpringHingeJoint, setAxis2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis2() const", asFUNCTION(ScriptApi::byValue<&SpringHingeJoint::getAxis2>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot() const", asFUNCTION(ScriptApi::byValue<&SpringHingeJoint::getPivot>),
                 asCALL_CDECL_OBJLAST);
}

static void registerHingeJoint(asIScriptEngine* engine)
{
    const char* type = "HingeJoint";
    registerJointKind<HingeJoint>(engine, type);
    objectMethod(engine, type, "void setAngularOnly(bool angularOnly)", asMETHOD(HingeJoint, setAngularOnly),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool getAngularOnly() const", asMETHOD(HingeJoint, getAngularOnly), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngle() const", asMETHOD(HingeJoint, getAngle), asCALL_THISCALL);
    registerSingleMotor<HingeAngularMotor>(engine, "HingeAngularMotor");
    objectProperty(engine, type, "HingeAngularMotor angularmotor", HingeJoint::angularMotorOffset());
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l)", asMETHOD(HingeJoint, setLowerAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit() const", asMETHOD(HingeJoint, getLowerAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l)", asMETHOD(HingeJoint, setUpperAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit() const", asMETHOD(HingeJoint, getUpperAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setSoftness(qFloat s)", asMETHOD(HingeJoint, setSoftness), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getSoftness() const", asMETHOD(HingeJoint, getSoftness), asCALL_THISCALL);
    objectMethod(engine, type, "void setBiasFactor(qFloat f)", asMETHOD(HingeJoint, setBiasFactor), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getBiasFactor() const", asMETHOD(HingeJoint, getBiasFactor), asCALL_THISCALL);
    objectMethod(engine, type, "void setRelaxationFactor(qFloat f)", asMETHOD(HingeJoint, setRelaxationFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getRelaxationFactor() const", asMETHOD(HingeJoint, getRelaxationFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis(const Vector3& in)", asMETHOD(HingeJoint, setAxis), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis1(const Vector3& in)", asMETHOD(HingeJoint, setAxis1), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis2(const Vector3& in)", asMETHOD(HingeJoint, setAxis2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getAxis>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getAxis1() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getAxis1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getAxis2() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getAxis2>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setPivot(const Vector3& in)", asMETHOD(HingeJoint, setPivot), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot1(const Vector3& in)", asMETHOD(HingeJoint, setPivot1), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot2(const Vector3& in)", asMETHOD(HingeJoint, setPivot2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getPivot() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getPivot>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot1() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getPivot1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot2() const", asFUNCTION(ScriptApi::byValue<&HingeJoint::getPivot2>),
                 asCALL_CDECL_OBJLAST);
}

static void registerBallJoint(asIScriptEngine* engine)
{
    const char* type = "BallJoint";
    registerJointKind<BallJoint>(engine, type);
    objectMethod(engine, type, "void setPivot(const Vector3& in)", asMETHOD(BallJoint, setPivot), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot1(const Vector3& in)", asMETHOD(BallJoint, setPivot1), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot2(const Vector3& in)", asMETHOD(BallJoint, setPivot2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getPivot() const", asFUNCTION(ScriptApi::byValue<&BallJoint::getPivot>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot1() const", asFUNCTION(ScriptApi::byValue<&BallJoint::getPivot1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getPivot2() const", asFUNCTION(ScriptApi::byValue<&BallJoint::getPivot2>),
                 asCALL_CDECL_OBJLAST);
}

// Each slider tuning value is a setter and a getter pair of the same name.
#define QALDER_SLIDER_TUNING(Name)                                                                                     \
    objectMethod(engine, type, "void set" #Name "(qFloat v)", asMETHOD(SliderJoint, set##Name), asCALL_THISCALL);      \
    objectMethod(engine, type, "qFloat get" #Name "() const", asMETHOD(SliderJoint, get##Name), asCALL_THISCALL);

static void registerSliderJoint(asIScriptEngine* engine)
{
    const char* type = "SliderJoint";
    registerJointKind<SliderJoint>(engine, type);
    registerSingleMotor<SliderAngularMotor>(engine, "SliderAngularMotor");
    registerSingleMotor<SliderLinearMotor>(engine, "SliderLinearMotor");
    objectProperty(engine, type, "SliderAngularMotor angularmotor", SliderJoint::angularMotorOffset());
    objectProperty(engine, type, "SliderLinearMotor linearmotor", SliderJoint::linearMotorOffset());
    objectMethod(engine, type, "void setLowerLinLimit(qFloat l)", asMETHOD(SliderJoint, setLowerLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerLinLimit() const", asMETHOD(SliderJoint, getLowerLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperLinLimit(qFloat l)", asMETHOD(SliderJoint, setUpperLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperLinLimit() const", asMETHOD(SliderJoint, getUpperLinLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setLowerAngLimit(qFloat l)", asMETHOD(SliderJoint, setLowerAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLowerAngLimit() const", asMETHOD(SliderJoint, getLowerAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setUpperAngLimit(qFloat l)", asMETHOD(SliderJoint, setUpperAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getUpperAngLimit() const", asMETHOD(SliderJoint, getUpperAngLimit),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getDistance() const", asMETHOD(SliderJoint, getDistance), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngle() const", asMETHOD(SliderJoint, getAngle), asCALL_THISCALL);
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
    objectMethod(engine, type, "void setAxis(const Vector3& in)", asMETHOD(SliderJoint, setAxis), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis1(const Vector3& in)", asMETHOD(SliderJoint, setAxis1), asCALL_THISCALL);
    objectMethod(engine, type, "void setAxis2(const Vector3& in)", asMETHOD(SliderJoint, setAxis2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getAxis() const", asFUNCTION(ScriptApi::byValue<&SliderJoint::getAxis>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getAxis1() const", asFUNCTION(ScriptApi::byValue<&SliderJoint::getAxis1>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 getAxis2() const", asFUNCTION(ScriptApi::byValue<&SliderJoint::getAxis2>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setPivot(const Vector3& in)", asMETHOD(SliderJoint, setPivot), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot1(const Vector3& in)", asMETHOD(SliderJoint, setPivot1), asCALL_THISCALL);
    objectMethod(engine, type, "void setPivot2(const Vector3& in)", asMETHOD(SliderJoint, setPivot2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getPivot() const", asMETHOD(SliderJoint, getPivot), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getPivot1() const", asMETHOD(SliderJoint, getPivot1), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getPivot2() const", asMETHOD(SliderJoint, getPivot2), asCALL_THISCALL);
}

#undef QALDER_SLIDER_TUNING

void registerJointMembers(asIScriptEngine* engine)
{
    registerJointMemberSet(engine, "Joint");
    registerGenericJoint(engine);
    registerSpringJoint(engine);
    registerJointKind<GearJoint>(engine, "GearJoint");
    registerConeTwistJoint(engine);
    registerUniversalJoint(engine);
    registerSpringHingeJoint(engine);
    registerHingeJoint(engine);
    registerBallJoint(engine);
    registerSliderJoint(engine);
}

} // namespace qalder
