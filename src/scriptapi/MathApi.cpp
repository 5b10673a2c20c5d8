/*
 * Binds the math value types Vector2, Vector3, Vector4, Quaternion and Transform to AngelScript,
 * along with rand, srand and RAND_MAX, which run on a per-thread linear congruential state.
 * declareMathTypes declares all five types and records each type id in the host's kind map.
 * registerMathMembers then adds constructors, methods, operators and properties, so it must run
 * afterwards, once every type a declaration string names is known. Constructors are free functions
 * that build the value with placement new in memory the engine hands in, with the object pointer
 * last. Overloaded C++ members are bound with an explicit signature to pick the intended overload.
 */
#include "core/String.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "script/ASEngine.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstdint>
#include <new>

namespace qalder {

using namespace ScriptRegistrar;

namespace {

// Random numbers: the generator of the C run time the game scripts were written against, so
// a seeded sequence is the same on every platform: 0 to 32767, one state per thread.
thread_local uint32_t randomState = 1;
// Exposed to scripts as RAND_MAX. It equals the largest value scriptRand can return, which is the
// 0x7FFF mask.
int RandMax = 32767;

// Steps the state modulo 2^32 through unsigned wrap-around and returns bits 16 to 30. From the
// starting state 1: 1 × 214013 + 2531011 = 2745024, and shifting right by 16 gives 41. The next
// call yields state 3357800067 and returns 18467.
int scriptRand()
{
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

// Stores the seed unchanged in the calling thread's state only, so other threads keep their own
// sequences. The script signature returns qInt, and the value is always 0.
int scriptSrand(uint32_t seed)
{
    randomState = seed;
    return 0;
}

// Each call allocates a new String holding the value's toString text. Because it is bound as a
// method, the engine passes the value as self.
template <class T> String* ToString(const T* self)
{
    return new String(self->toString());
}

// Vector2

void Vector2DefaultConstruct(Vector2* self)
{
    new (self) Vector2();
}
// Keeps x and y of the Vector3 and drops z, so (1, 2, 3) gives (1, 2).
void Vector2FromVector3Construct(const Vector3& v, Vector2* self)
{
    new (self) Vector2(v.x, v.y);
}
void Vector2Construct(float x, float y, Vector2* self)
{
    new (self) Vector2(x, y);
}

void registerVector2(asIScriptEngine* engine)
{
    const char* type = "Vector2";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", Vector2DefaultConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Vector3& in)", Vector2FromVector3Construct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f( qFloat,  qFloat )", Vector2Construct);
    r.method("void normalize()", &Vector2::normalize);
    r.method("Vector2 normalized() const", &Vector2::normalized);
    r.method("qFloat dot(const Vector2 &in) const", &Vector2::dot);
    r.method("qFloat length() const", &Vector2::length);
    r.method("qFloat length2() const", &Vector2::length2);
    r.method("qFloat distance2(const Vector2 &in) const", &Vector2::distance2);
    r.method("qFloat distance(const Vector2 &in) const", &Vector2::distance);
    r.method("qFloat angle(const Vector2 &in) const", &Vector2::angle);
    // min and the first max are non-const and return nothing. The second max is const and returns
    // a qFloat, so the two max overloads are told apart by explicit signatures.
    r.method("void min(const Vector2 &in)", &Vector2::min);
    r.method<void(const Vector2&)>("void max(const Vector2 &in)", &Vector2::max);
    r.method<float() const>("qFloat max() const", &Vector2::max);
    r.method("qFloat avg() const", &Vector2::avg);
    // Each operator has a vector overload and a qFloat overload in C++. The template argument
    // picks the one that matches the script declaration; for example, opAdd(qFloat) binds
    // operator+(float) const.
    r.method<Vector2(const Vector2&) const>("Vector2 opAdd(const Vector2 &in) const", &Vector2::operator+);
    r.method<Vector2(float) const>("Vector2 opAdd(qFloat) const", &Vector2::operator+);
    r.method<Vector2&(const Vector2&)>("Vector2& opAddAssign(const Vector2 &in)", &Vector2::operator+=);
    r.method<Vector2&(float)>("Vector2& opAddAssign(qFloat)", &Vector2::operator+=);
    r.method<Vector2(const Vector2&) const>("Vector2 opSub(const Vector2 &in) const", &Vector2::operator-);
    r.method<Vector2(float) const>("Vector2 opSub(qFloat) const", &Vector2::operator-);
    r.method<Vector2&(const Vector2&)>("Vector2& opSubAssign(const Vector2 &in)", &Vector2::operator-=);
    r.method<Vector2&(float)>("Vector2& opSubAssign(qFloat)", &Vector2::operator-=);
    r.method<Vector2() const>("Vector2 opNeg() const", &Vector2::operator-);
    r.method<Vector2(float) const>("Vector2 opNeg(qFloat) const", &Vector2::operator-);
    r.method<Vector2(const Vector2&) const>("Vector2 opMul(const Vector2 &in) const", &Vector2::operator*);
    r.method<Vector2(float) const>("Vector2 opMul(qFloat) const", &Vector2::operator*);
    r.method<Vector2&(const Vector2&)>("Vector2& opMulAssign(const Vector2 &in)", &Vector2::operator*=);
    r.method<Vector2&(float)>("Vector2& opMulAssign(qFloat)", &Vector2::operator*=);
    r.method<Vector2(const Vector2&) const>("Vector2 opDiv(const Vector2 &in) const", &Vector2::operator/);
    r.method<Vector2(float) const>("Vector2 opDiv(qFloat) const", &Vector2::operator/);
    r.method<Vector2&(const Vector2&)>("Vector2& opDivAssign(const Vector2 &in)", &Vector2::operator/=);
    r.method<Vector2&(float)>("Vector2& opDivAssign(qFloat)", &Vector2::operator/=);
    r.method("bool opEquals(const Vector2 &in) const", &Vector2::operator==);
    // x and y are exposed as fields, so scripts read and write the components directly.
    r.property<&Vector2::x>("qFloat x");
    r.property<&Vector2::y>("qFloat y");
}

// Vector3

void Vector3DefaultConstruct(Vector3* self)
{
    new (self) Vector3();
}
void Vector3CopyConstruct(const Vector3& other, Vector3* self)
{
    new (self) Vector3(other);
}
void Vector3Construct(float x, float y, float z, Vector3* self)
{
    new (self) Vector3(x, y, z);
}

void registerVector3(asIScriptEngine* engine)
{
    const char* type = "Vector3";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", Vector3DefaultConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Vector3& in)", Vector3CopyConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(  qFloat,  qFloat,  qFloat)", Vector3Construct);
    r.method("void normalize()", &Vector3::normalize);
    r.method("Vector3 normalized() const", &Vector3::normalized);
    r.method("qFloat dot(const Vector3 &in) const", &Vector3::dot);
    r.method("Vector3 cross(const Vector3 &in) const", &Vector3::cross);
    r.method("qFloat length() const", &Vector3::length);
    r.method("qFloat length2() const", &Vector3::length2);
    r.method("qFloat distance2(const Vector3 &in) const", &Vector3::distance2);
    r.method("qFloat distance(const Vector3 &in) const", &Vector3::distance);
    r.method("qFloat angle(const Vector3 &in) const", &Vector3::angle);
    r.method("void min(const Vector3 &in)", &Vector3::min);
    r.method<void(const Vector3&)>("void max(const Vector3 &in)", &Vector3::max);
    r.method<float() const>("qFloat max() const", &Vector3::max);
    r.method("qFloat avg() const", &Vector3::avg);
    r.method("String@+ toString() const", ToString<Vector3>);
    r.method<Vector3(const Vector3&) const>("Vector3 opAdd(const Vector3 &in) const", &Vector3::operator+);
    r.method<Vector3(float) const>("Vector3 opAdd(qFloat) const", &Vector3::operator+);
    r.method<Vector3&(const Vector3&)>("Vector3& opAddAssign(const Vector3 &in)", &Vector3::operator+=);
    r.method<Vector3&(float)>("Vector3& opAddAssign(qFloat)", &Vector3::operator+=);
    r.method<Vector3(const Vector3&) const>("Vector3 opSub(const Vector3 &in) const", &Vector3::operator-);
    r.method<Vector3(float) const>("Vector3 opSub(qFloat) const", &Vector3::operator-);
    r.method<Vector3&(const Vector3&)>("Vector3& opSubAssign(const Vector3 &in)", &Vector3::operator-=);
    r.method<Vector3&(float)>("Vector3& opSubAssign(qFloat)", &Vector3::operator-=);
    r.method<Vector3() const>("Vector3 opNeg() const", &Vector3::operator-);
    r.method<Vector3(float) const>("Vector3 opNeg(qFloat) const", &Vector3::operator-);
    r.method<Vector3(const Vector3&) const>("Vector3 opMul(const Vector3 &in) const", &Vector3::operator*);
    r.method<Vector3(float) const>("Vector3 opMul(qFloat) const", &Vector3::operator*);
    r.method<Vector3&(const Vector3&)>("Vector3& opMulAssign(const Vector3 &in)", &Vector3::operator*=);
    r.method<Vector3&(float)>("Vector3& opMulAssign(qFloat)", &Vector3::operator*=);
    r.method<Vector3(const Vector3&) const>("Vector3 opDiv(const Vector3 &in) const", &Vector3::operator/);
    r.method<Vector3(float) const>("Vector3 opDiv(qFloat) const", &Vector3::operator/);
    r.method<Vector3&(const Vector3&)>("Vector3& opDivAssign(const Vector3 &in)", &Vector3::operator/=);
    r.method<Vector3&(float)>("Vector3& opDivAssign(qFloat)", &Vector3::operator/=);
    r.method("bool opEquals(const Vector3 &in) const", &Vector3::operator==);
    r.property<&Vector3::x>("qFloat x");
    r.property<&Vector3::y>("qFloat y");
    r.property<&Vector3::z>("qFloat z");
}

// Vector4 and Quaternion

/// The members both four-component types share. Division and equality are declared with the
/// type's own name: scripts receive the divided value and compare two values.
template <class T> void registerVector4QuaternionMembers(asIScriptEngine* engine, const char* type)
{
    // The declarations are assembled per type. For "Quaternion" they read "Quaternion&
    // opDivAssign(qFloat)", "Quaternion opDiv(qFloat) const" and "bool opEquals(const Quaternion
    // &in) const". These Strings live until the function returns, which is past each method call
    // that reads their text.
    String divAssign(type, "& opDivAssign(qFloat)");
    String div(type, " opDiv(qFloat) const");
    String equals("bool opEquals(const ", type, " &in) const");
    ScriptApi::TypeBinder r(engine, type);
    // length, length2, dot, divide-assign and equality are bound through Vector4's members for
    // both types. normalize, opDiv and the four fields use T's own members.
    r.method("qFloat length() const", &Vector4::length);
    r.method("qFloat length2() const", &Vector4::length2);
    r.method("void normalize()", &T::normalize);
    r.method("qFloat dot(const Vector4 &in) const", &Vector4::dot);
    r.method<Vector4&(float)>(divAssign.c_str(), &Vector4::operator/=);
    r.method<T(float) const>(div.c_str(), &T::operator/);
    r.method(equals.c_str(), &Vector4::operator==);
    r.property<&T::x>("qFloat x");
    r.property<&T::y>("qFloat y");
    r.property<&T::z>("qFloat z");
    r.property<&T::w>("qFloat w");
}

void Vector4DefaultConstruct(Vector4* self)
{
    new (self) Vector4();
}
void Vector4Construct(float x, float y, float z, float w, Vector4* self)
{
    new (self) Vector4(x, y, z, w);
}
void Vector4CopyConstruct(const Vector4& other, Vector4* self)
{
    new (self) Vector4(other);
}

void registerVector4(asIScriptEngine* engine)
{
    const char* type = "Vector4";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", Vector4DefaultConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat,qFloat,qFloat, qFloat)", Vector4Construct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Vector4& in)", Vector4CopyConstruct);
    registerVector4QuaternionMembers<Vector4>(engine, type);
}

void QuaternionDefaultConstruct(Quaternion* self)
{
    new (self) Quaternion();
}
void QuaternionConstruct(float x, float y, float z, float w, Quaternion* self)
{
    new (self) Quaternion(x, y, z, w);
}
void QuaternionAxisAngleConstruct(const Vector3& axis, float angle, Quaternion* self)
{
    new (self) Quaternion(axis, angle);
}
// One vector alone names a direction: the rotation that points local +Y along it, +Z up.
void QuaternionDirectionConstruct(const Vector3& direction, Quaternion* self)
{
    new (self) Quaternion(direction, Vector3(0.0f, 0.0f, 1.0f));
}

void registerQuaternion(asIScriptEngine* engine)
{
    const char* type = "Quaternion";
    ScriptApi::TypeBinder r(engine, type);
    // The direction form and the axis-angle form differ only by the trailing qFloat. A script call
    // with one Vector3 builds from a direction, and a call with a Vector3 and a number builds from
    // an axis and an angle.
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", QuaternionDefaultConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat,qFloat,qFloat, qFloat)", QuaternionConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Vector3& in, qFloat)", QuaternionAxisAngleConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Vector3& in)", QuaternionDirectionConstruct);
    registerVector4QuaternionMembers<Quaternion>(engine, type);
    // Scripts that omit the second vector get Vector3(0,0,1), the same up vector the direction
    // constructor passes.
    r.method("void lookAt(const Vector3& in, const Vector3& in = Vector3(0,0,1))", &Quaternion::lookAt);
    r.method("void setOrientation(Vector3, qFloat)", &Quaternion::setOrientation);
    // Both results come back through out parameters; getOrientation writes the Vector3 and the
    // qFloat rather than returning them.
    r.method("void getOrientation(const Vector3 &out, qFloat& out) const", &Quaternion::getOrientation);
    // The blend is a new value: scripts receive it.
    r.method<Quaternion(const Quaternion&, float) const>("Quaternion nlerp(const Quaternion &in, qFloat) const",
                                                         &Quaternion::nlerp);
    r.method("Quaternion inverse() const", &Quaternion::inverse);
    // invert is non-const and returns a reference to this value. inverse is const and returns a
    // new one.
    r.method("Quaternion& invert()", &Quaternion::invert);
    r.method("Quaternion normalized() const", &Quaternion::normalized);
    r.method("Vector3 rotVector3(const Vector3& in) const", &Quaternion::rotVector3);
    r.method("String@+ toString() const", ToString<Vector4>);
    // Unary minus is bound to inverse, so -q in a script gives the same value as q.inverse().
    r.method("Quaternion opNeg() const", &Quaternion::inverse);
    // Multiplying by a Quaternion and multiplying by a Vector3 both give a Quaternion. The
    // explicit signatures keep the two operator* overloads apart.
    r.method<Quaternion(const Quaternion&) const>("Quaternion opMul(const Quaternion &in) const",
                                                  &Quaternion::operator*);
    r.method<Quaternion(const Vector3&) const>("Quaternion opMul(const Vector3 &in) const", &Quaternion::operator*);
    // On the script side these return void, so the reference that operator*= returns is dropped
    // and scripts cannot chain compound assignments.
    r.method<Quaternion&(const Quaternion&)>("void opMulAssign(const Quaternion &in)", &Quaternion::operator*=);
    r.method<Quaternion&(const Vector3&)>("void opMulAssign(const Vector3 &in)", &Quaternion::operator*=);
}

// Transform

void TransformDefaultConstruct(Transform* self)
{
    new (self) Transform();
}
void TransformCopyConstruct(const Transform& other, Transform* self)
{
    new (self) Transform(other);
}
// Scale defaults to (1, 1, 1), so Transform(q, p) builds the same value as Transform(q, p,
// Vector3(1, 1, 1)).
void TransformRotationPositionConstruct(const Quaternion& rotation, const Vector3& position, Transform* self)
{
    new (self) Transform(rotation, position, Vector3(1.0f, 1.0f, 1.0f));
}
void TransformConstruct(const Quaternion& rotation, const Vector3& position, const Vector3& scale, Transform* self)
{
    new (self) Transform(rotation, position, scale);
}

/// The transform members of the value type Transform, bound to the same-named operations.
void registerTransformMembers(asIScriptEngine* engine, const char* type)
{
    ScriptApi::TypeBinder r(engine, type);
    // Most operations come in several forms (vector, components, quaternion, or a single qFloat
    // for scale). Each form needs its template signature because the C++ overloads share one name.
    r.method<void(const Vector3&, float)>("void setRotation(const Vector3 &in, qFloat)", &Transform::setRotation);
    r.method<void(float, float, float, float)>("void setRotation(qFloat, qFloat, qFloat, qFloat)",
                                               &Transform::setRotation);
    r.method<void(const Quaternion&)>("void setRotation(const Quaternion &in)", &Transform::setRotation);
    r.method<void(const Vector3&, float)>("void rotate(const Vector3 &in, qFloat)", &Transform::rotate);
    r.method<void(float, float, float, float)>("void rotate(qFloat, qFloat, qFloat, qFloat)", &Transform::rotate);
    r.method<void(const Quaternion&)>("void rotate(const Quaternion &in)", &Transform::rotate);
    r.method<void(const Vector3&, float)>("void relRotate(const Vector3 &in, qFloat)", &Transform::relRotate);
    r.method<void(float, float, float, float)>("void relRotate(qFloat, qFloat, qFloat, qFloat)", &Transform::relRotate);
    r.method<void(const Quaternion&)>("void relRotate(const Quaternion &in)", &Transform::relRotate);
    r.method<void(const Vector3&)>("void setPosition(const Vector3 &in)", &Transform::setPosition);
    r.method<void(float, float, float)>("void setPosition(qFloat, qFloat, qFloat)", &Transform::setPosition);
    r.method<void(const Vector3&)>("void translate(const Vector3 &in)", &Transform::translate);
    r.method<void(float, float, float)>("void translate(qFloat, qFloat, qFloat)", &Transform::translate);
    r.method<void(const Vector3&)>("void relTranslate(const Vector3 &in)", &Transform::relTranslate);
    r.method<void(float, float, float)>("void relTranslate(qFloat, qFloat, qFloat)", &Transform::relTranslate);
    r.method<void(const Vector3&)>("void setScale(const Vector3 &in)", &Transform::setScale);
    r.method<void(float, float, float)>("void setScale(qFloat, qFloat, qFloat)", &Transform::setScale);
    r.method<void(float)>("void setScale(qFloat)", &Transform::setScale);
    r.method<void(const Vector3&)>("void scale(const Vector3 &in)", &Transform::scale);
    r.method<void(float, float, float)>("void scale(qFloat, qFloat, qFloat)", &Transform::scale);
    r.method<void(float)>("void scale(qFloat)", &Transform::scale);
    // The get_/set_ pairs for position, quaternion and scale sit beside the verb methods.
    // get_position and get_quaternion hand out const references, so scripts cannot write through
    // them.
    r.method("void set_position(const Vector3 &in)", &Transform::set_position);
    r.method("const Vector3& get_position() const", &Transform::get_position);
    r.method("const Quaternion& get_quaternion() const", &Transform::get_quaternion);
    r.method("void set_quaternion(const Quaternion& in)", &Transform::set_quaternion);
    r.method("void set_scale(const Vector3 &in)", &Transform::set_scale);
    // The writable reference: the matrix is rebuilt after writes through it.
    r.method<Vector3&()>("Vector3& get_scale() const", &Transform::get_scale);
}

void registerTransform(asIScriptEngine* engine)
{
    const char* type = "Transform";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f()", TransformDefaultConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Transform &in)", TransformCopyConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Quaternion &in, const Vector3 &in)",
                TransformRotationPositionConstruct);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Quaternion &in, const Vector3 &in, const Vector3 &in)",
                TransformConstruct);
    r.method("Transform inverse() const", &Transform::inverse);
    r.method<Transform(const Transform&) const>("Transform opMul(const Transform &in) const", &Transform::operator*);
    r.method("String@+ toString() const", ToString<Transform>);
    registerTransformMembers(engine, type);
    r.method("bool opEquals(const Transform &in) const", &Transform::operator==);
}

/// Enters a declared type's id in the host's kind map (network messages read it).
void enterKind(asIScriptEngine* engine, const char* name, qObjectTypeID kind)
{
    // Does nothing when no ASEngine host stands behind the engine. The id is looked up by
    // declaration, so the type must already be declared; that is why each call directly follows
    // its declareValueType.
    if (ASEngine* host = ASEngine::fromScriptEngine(engine))
        host->getTypeKindMap().insert(static_cast<uint32_t>(engine->GetTypeIdByDecl(name)), kind);
}

} // namespace

// All five types are declared before any member is registered, so Vector2 can take a Vector3 and
// Transform a Quaternion in their constructors, whatever the declaration order here.
void declareMathTypes(asIScriptEngine* engine)
{
    // ALLFLOATS tells AngelScript that the C++ class holds only floats, which it uses when passing
    // and returning these values by value in native calls.
    ScriptApi::declareValueType<Vector2>(engine, "Vector2", asOBJ_APP_CLASS_ALLFLOATS);
    enterKind(engine, "Vector2", QOT_VECTOR2);
    ScriptApi::declareValueType<Vector3>(engine, "Vector3", asOBJ_APP_CLASS_ALLFLOATS);
    enterKind(engine, "Vector3", QOT_VECTOR3);
    ScriptApi::declareValueType<Vector4>(engine, "Vector4", asOBJ_APP_CLASS_ALLFLOATS);
    enterKind(engine, "Vector4", QOT_VECTOR4);
    // Larger than two registers: always passed in memory.
    ScriptApi::declareValueType<Transform>(engine, "Transform", 0);
    enterKind(engine, "Transform", QOT_TRANSFORM);
    ScriptApi::declareValueType<Quaternion>(engine, "Quaternion", asOBJ_APP_CLASS_ALLFLOATS);
    enterKind(engine, "Quaternion", QOT_QUATERNION);
}

void registerMathMembers(asIScriptEngine* engine)
{
    // rand and srand share randomState, so calling srand in a script restarts the sequence rand
    // returns on that thread. After srand(1), the next rand gives 41 again.
    ScriptApi::registerFunction(engine, "qInt rand()", scriptRand);
    ScriptApi::registerFunction(engine, "qInt srand(uint)", scriptSrand);
    // Bound by address, so scripts read RandMax itself rather than a copy taken at registration.
    globalProperty(engine, "qInt RAND_MAX", &RandMax);
    registerVector2(engine);
    registerVector3(engine);
    registerVector4(engine);
    registerQuaternion(engine);
    registerTransform(engine);
}

} // namespace qalder
