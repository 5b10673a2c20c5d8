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
int RandMax = 32767;

int scriptRand()
{
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

int scriptSrand(uint32_t seed)
{
    randomState = seed;
    return 0;
}

template <class T> String* ToString(const T* self)
{
    return new String(self->toString());
}

// Vector2

void Vector2DefaultConstruct(Vector2* self)
{
    new (self) Vector2();
}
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
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Vector2DefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Vector3& in)",
                    asFUNCTION(Vector2FromVector3Construct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f( qFloat,  qFloat )", asFUNCTION(Vector2Construct),
                    asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void normalize()", asMETHOD(Vector2, normalize), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 normalized() const", asMETHOD(Vector2, normalized), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat dot(const Vector2 &in) const", asMETHOD(Vector2, dot), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat length() const", asMETHOD(Vector2, length), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat length2() const", asMETHOD(Vector2, length2), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat distance2(const Vector2 &in) const", asMETHOD(Vector2, distance2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat distance(const Vector2 &in) const", asMETHOD(Vector2, distance),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat angle(const Vector2 &in) const", asMETHOD(Vector2, angle), asCALL_THISCALL);
    objectMethod(engine, type, "void min(const Vector2 &in)", asMETHOD(Vector2, min), asCALL_THISCALL);
    objectMethod(engine, type, "void max(const Vector2 &in)", asMETHODPR(Vector2, max, (const Vector2&), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat max() const", asMETHODPR(Vector2, max, () const, float), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat avg() const", asMETHOD(Vector2, avg), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opAdd(const Vector2 &in) const",
                 asMETHODPR(Vector2, operator+, (const Vector2&) const, Vector2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opAdd(qFloat) const", asMETHODPR(Vector2, operator+, (float) const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opAddAssign(const Vector2 &in)",
                 asMETHODPR(Vector2, operator+=, (const Vector2&), Vector2&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opAddAssign(qFloat)", asMETHODPR(Vector2, operator+=, (float), Vector2&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opSub(const Vector2 &in) const",
                 asMETHODPR(Vector2, operator-, (const Vector2&) const, Vector2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opSub(qFloat) const", asMETHODPR(Vector2, operator-, (float) const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opSubAssign(const Vector2 &in)",
                 asMETHODPR(Vector2, operator-=, (const Vector2&), Vector2&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opSubAssign(qFloat)", asMETHODPR(Vector2, operator-=, (float), Vector2&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opNeg() const", asMETHODPR(Vector2, operator-, () const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opNeg(qFloat) const", asMETHODPR(Vector2, operator-, (float) const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opMul(const Vector2 &in) const",
                 asMETHODPR(Vector2, operator*, (const Vector2&) const, Vector2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opMul(qFloat) const", asMETHODPR(Vector2, operator*, (float) const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opMulAssign(const Vector2 &in)",
                 asMETHODPR(Vector2, operator*=, (const Vector2&), Vector2&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opMulAssign(qFloat)", asMETHODPR(Vector2, operator*=, (float), Vector2&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opDiv(const Vector2 &in) const",
                 asMETHODPR(Vector2, operator/, (const Vector2&) const, Vector2), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2 opDiv(qFloat) const", asMETHODPR(Vector2, operator/, (float) const, Vector2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opDivAssign(const Vector2 &in)",
                 asMETHODPR(Vector2, operator/=, (const Vector2&), Vector2&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector2& opDivAssign(qFloat)", asMETHODPR(Vector2, operator/=, (float), Vector2&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool opEquals(const Vector2 &in) const", asMETHOD(Vector2, operator==),
                 asCALL_THISCALL);
    objectProperty(engine, type, "qFloat x", asOFFSET(Vector2, x));
    objectProperty(engine, type, "qFloat y", asOFFSET(Vector2, y));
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
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Vector3DefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Vector3& in)", asFUNCTION(Vector3CopyConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(  qFloat,  qFloat,  qFloat)",
                    asFUNCTION(Vector3Construct), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void normalize()", asMETHOD(Vector3, normalize), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 normalized() const", asMETHOD(Vector3, normalized), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat dot(const Vector3 &in) const", asMETHOD(Vector3, dot), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 cross(const Vector3 &in) const", asMETHOD(Vector3, cross), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat length() const", asMETHOD(Vector3, length), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat length2() const", asMETHOD(Vector3, length2), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat distance2(const Vector3 &in) const", asMETHOD(Vector3, distance2),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat distance(const Vector3 &in) const", asMETHOD(Vector3, distance),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat angle(const Vector3 &in) const", asMETHOD(Vector3, angle), asCALL_THISCALL);
    objectMethod(engine, type, "void min(const Vector3 &in)", asMETHOD(Vector3, min), asCALL_THISCALL);
    objectMethod(engine, type, "void max(const Vector3 &in)", asMETHODPR(Vector3, max, (const Vector3&), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat max() const", asMETHODPR(Vector3, max, () const, float), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat avg() const", asMETHOD(Vector3, avg), asCALL_THISCALL);
    objectMethod(engine, type, "String@+ toString() const", asFUNCTION(ToString<Vector3>), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 opAdd(const Vector3 &in) const",
                 asMETHODPR(Vector3, operator+, (const Vector3&) const, Vector3), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opAdd(qFloat) const", asMETHODPR(Vector3, operator+, (float) const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opAddAssign(const Vector3 &in)",
                 asMETHODPR(Vector3, operator+=, (const Vector3&), Vector3&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opAddAssign(qFloat)", asMETHODPR(Vector3, operator+=, (float), Vector3&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opSub(const Vector3 &in) const",
                 asMETHODPR(Vector3, operator-, (const Vector3&) const, Vector3), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opSub(qFloat) const", asMETHODPR(Vector3, operator-, (float) const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opSubAssign(const Vector3 &in)",
                 asMETHODPR(Vector3, operator-=, (const Vector3&), Vector3&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opSubAssign(qFloat)", asMETHODPR(Vector3, operator-=, (float), Vector3&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opNeg() const", asMETHODPR(Vector3, operator-, () const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opNeg(qFloat) const", asMETHODPR(Vector3, operator-, (float) const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opMul(const Vector3 &in) const",
                 asMETHODPR(Vector3, operator*, (const Vector3&) const, Vector3), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opMul(qFloat) const", asMETHODPR(Vector3, operator*, (float) const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opMulAssign(const Vector3 &in)",
                 asMETHODPR(Vector3, operator*=, (const Vector3&), Vector3&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opMulAssign(qFloat)", asMETHODPR(Vector3, operator*=, (float), Vector3&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opDiv(const Vector3 &in) const",
                 asMETHODPR(Vector3, operator/, (const Vector3&) const, Vector3), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 opDiv(qFloat) const", asMETHODPR(Vector3, operator/, (float) const, Vector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opDivAssign(const Vector3 &in)",
                 asMETHODPR(Vector3, operator/=, (const Vector3&), Vector3&), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& opDivAssign(qFloat)", asMETHODPR(Vector3, operator/=, (float), Vector3&),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool opEquals(const Vector3 &in) const", asMETHOD(Vector3, operator==),
                 asCALL_THISCALL);
    objectProperty(engine, type, "qFloat x", asOFFSET(Vector3, x));
    objectProperty(engine, type, "qFloat y", asOFFSET(Vector3, y));
    objectProperty(engine, type, "qFloat z", asOFFSET(Vector3, z));
}

// Vector4 and Quaternion

/// The members both four-component types share. Division and equality are declared with the
/// type's own name: scripts receive the divided value and compare two values.
template <class T> void registerVector4QuaternionMembers(asIScriptEngine* engine, const char* type)
{
    String divAssign(type, "& opDivAssign(qFloat)");
    String div(type, " opDiv(qFloat) const");
    String equals("bool opEquals(const ", type, " &in) const");
    objectMethod(engine, type, "qFloat length() const", asMETHOD(Vector4, length), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat length2() const", asMETHOD(Vector4, length2), asCALL_THISCALL);
    objectMethod(engine, type, "void normalize()", asMETHOD(Vector4, normalize), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat dot(const Vector4 &in) const", asMETHOD(Vector4, dot), asCALL_THISCALL);
    objectMethod(engine, type, divAssign.c_str(), asMETHODPR(Vector4, operator/=, (float), Vector4&), asCALL_THISCALL);
    objectMethod(engine, type, div.c_str(), asMETHODPR(T, operator/, (float) const, T), asCALL_THISCALL);
    objectMethod(engine, type, equals.c_str(), asMETHOD(Vector4, operator==), asCALL_THISCALL);
    objectProperty(engine, type, "qFloat x", asOFFSET(T, x));
    objectProperty(engine, type, "qFloat y", asOFFSET(T, y));
    objectProperty(engine, type, "qFloat z", asOFFSET(T, z));
    objectProperty(engine, type, "qFloat w", asOFFSET(T, w));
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
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Vector4DefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qFloat,qFloat,qFloat, qFloat)",
                    asFUNCTION(Vector4Construct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Vector4& in)", asFUNCTION(Vector4CopyConstruct),
                    asCALL_CDECL_OBJLAST);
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
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(QuaternionDefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(qFloat,qFloat,qFloat, qFloat)",
                    asFUNCTION(QuaternionConstruct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Vector3& in, qFloat)",
                    asFUNCTION(QuaternionAxisAngleConstruct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Vector3& in)",
                    asFUNCTION(QuaternionDirectionConstruct), asCALL_CDECL_OBJLAST);
    registerVector4QuaternionMembers<Quaternion>(engine, type);
    objectMethod(engine, type, "void lookAt(const Vector3& in, const Vector3& in = Vector3(0,0,1))",
                 asMETHOD(Quaternion, lookAt), asCALL_THISCALL);
    objectMethod(engine, type, "void setOrientation(Vector3, qFloat)", asMETHOD(Quaternion, setOrientation),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void getOrientation(const Vector3 &out, qFloat& out) const",
                 asMETHOD(Quaternion, getOrientation), asCALL_THISCALL);
    // The blend is a new value: scripts receive it.
    objectMethod(engine, type, "Quaternion nlerp(const Quaternion &in, qFloat) const",
                 asMETHODPR(Quaternion, nlerp, (const Quaternion&, float) const, Quaternion), asCALL_THISCALL);
    objectMethod(engine, type, "Quaternion inverse() const", asMETHOD(Quaternion, inverse), asCALL_THISCALL);
    objectMethod(engine, type, "Quaternion& invert()", asMETHOD(Quaternion, invert), asCALL_THISCALL);
    objectMethod(engine, type, "Quaternion normalized() const", asMETHOD(Quaternion, normalized), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 rotVector3(const Vector3& in) const", asMETHOD(Quaternion, rotVector3),
                 asCALL_THISCALL);
    objectMethod(engine, type, "String@+ toString() const", asFUNCTION(ToString<Vector4>), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Quaternion opNeg() const", asMETHOD(Quaternion, inverse), asCALL_THISCALL);
    objectMethod(engine, type, "Quaternion opMul(const Quaternion &in) const",
                 asMETHODPR(Quaternion, operator*, (const Quaternion&) const, Quaternion), asCALL_THISCALL);
    objectMethod(engine, type, "Quaternion opMul(const Vector3 &in) const",
                 asMETHODPR(Quaternion, operator*, (const Vector3&) const, Quaternion), asCALL_THISCALL);
    objectMethod(engine, type, "void opMulAssign(const Quaternion &in)",
                 asMETHODPR(Quaternion, operator*=, (const Quaternion&), Quaternion&), asCALL_THISCALL);
    objectMethod(engine, type, "void opMulAssign(const Vector3 &in)",
                 asMETHODPR(Quaternion, operator*=, (const Vector3&), Quaternion&), asCALL_THISCALL);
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
    objectMethod(engine, type, "void setRotation(const Vector3 &in, qFloat)",
                 asMETHODPR(Transform, setRotation, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setRotation(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, setRotation, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setRotation(const Quaternion &in)",
                 asMETHODPR(Transform, setRotation, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(const Vector3 &in, qFloat)",
                 asMETHODPR(Transform, rotate, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, rotate, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(const Quaternion &in)",
                 asMETHODPR(Transform, rotate, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(const Vector3 &in, qFloat)",
                 asMETHODPR(Transform, relRotate, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, relRotate, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(const Quaternion &in)",
                 asMETHODPR(Transform, relRotate, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setPosition(const Vector3 &in)",
                 asMETHODPR(Transform, setPosition, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setPosition(qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, setPosition, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void translate(const Vector3 &in)",
                 asMETHODPR(Transform, translate, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void translate(qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, translate, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relTranslate(const Vector3 &in)",
                 asMETHODPR(Transform, relTranslate, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relTranslate(qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, relTranslate, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(const Vector3 &in)",
                 asMETHODPR(Transform, setScale, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, setScale, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(qFloat)", asMETHODPR(Transform, setScale, (float), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void scale(const Vector3 &in)", asMETHODPR(Transform, scale, (const Vector3&), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void scale(qFloat, qFloat, qFloat)",
                 asMETHODPR(Transform, scale, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void scale(qFloat)", asMETHODPR(Transform, scale, (float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void set_position(const Vector3 &in)", asMETHOD(Transform, set_position),
                 asCALL_THISCALL);
    objectMethod(engine, type, "const Vector3& get_position() const", asMETHOD(Transform, get_position),
                 asCALL_THISCALL);
    objectMethod(engine, type, "const Quaternion& get_quaternion() const", asMETHOD(Transform, get_quaternion),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_quaternion(const Quaternion& in)", asMETHOD(Transform, set_quaternion),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_scale(const Vector3 &in)", asMETHOD(Transform, set_scale), asCALL_THISCALL);
    // The writable reference: the matrix is rebuilt after writes through it.
    objectMethod(engine, type, "Vector3& get_scale() const", asMETHODPR(Transform, get_scale, (), Vector3&),
                 asCALL_THISCALL);
}

void registerTransform(asIScriptEngine* engine)
{
    const char* type = "Transform";
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(TransformDefaultConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Transform &in)", asFUNCTION(TransformCopyConstruct),
                    asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT, "void f(const Quaternion &in, const Vector3 &in)",
                    asFUNCTION(TransformRotationPositionConstruct), asCALL_CDECL_OBJLAST);
    objectBehaviour(engine, type, asBEHAVE_CONSTRUCT,
                    "void f(const Quaternion &in, const Vector3 &in, const Vector3 &in)",
                    asFUNCTION(TransformConstruct), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Transform inverse() const", asMETHOD(Transform, inverse), asCALL_THISCALL);
    objectMethod(engine, type, "Transform opMul(const Transform &in) const",
                 asMETHODPR(Transform, operator*, (const Transform&) const, Transform), asCALL_THISCALL);
    objectMethod(engine, type, "String@+ toString() const", asFUNCTION(ToString<Transform>), asCALL_CDECL_OBJLAST);
    registerTransformMembers(engine, type);
    objectMethod(engine, type, "bool opEquals(const Transform &in) const", asMETHOD(Transform, operator==),
                 asCALL_THISCALL);
}

/// Enters a declared type's id in the host's kind map (network messages read it).
void enterKind(asIScriptEngine* engine, const char* name, qObjectTypeID kind)
{
    if (ASEngine* host = ASEngine::fromScriptEngine(engine))
        host->getTypeKindMap().insert(static_cast<uint32_t>(engine->GetTypeIdByDecl(name)), kind);
}

} // namespace

void declareMathTypes(asIScriptEngine* engine)
{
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
    globalFunction(engine, "qInt rand()", asFUNCTION(scriptRand), asCALL_CDECL);
    globalFunction(engine, "qInt srand(uint)", asFUNCTION(scriptSrand), asCALL_CDECL);
    globalProperty(engine, "qInt RAND_MAX", &RandMax);
    registerVector2(engine);
    registerVector3(engine);
    registerVector4(engine);
    registerQuaternion(engine);
    registerTransform(engine);
}

} // namespace qalder
