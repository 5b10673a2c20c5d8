#pragma once

// What every area of the script API shares: the four kinds in which script types are
// registered, the counting behaviours of engine reference types, and the cast pairs between
// a base type and its derived types. Areas register through these so that each declaration
// is written once.

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <angelscript.h>

#include <new>
#include <type_traits>

namespace qalder {

namespace ScriptApi {

/// Makes the active script call fail with the text; nothing when no script is running.
void setScriptException(const char* text);

/// Add-reference behaviour of every counted engine type. Never throws: a fatal error of the
/// reference block (already logged) becomes a script exception instead.
void addRef(qRefBase* object) noexcept;
/// Release behaviour of every counted engine type; never throws, as addRef.
void release(qRefBase* object) noexcept;

/// False, after making the active script call fail with the text, when the handle is null:
/// the guard of every engine operation that cannot take a null handle.
bool requireHandle(const void* handle, const char* text);

/// A plain "T@" result: the object with one reference of the script's own, or null. From a
/// SharedPtr the reference is taken before the temporary lets go, so a new object survives.
template <class T> T* handOut(T* object)
{
    if (object)
        addRef(object);
    return object;
}
template <class T> T* handOut(const SharedPtr<T>& object)
{
    return handOut(object.get());
}

/// Takes over the reference that a plain "T@" parameter carries: the result holds the object
/// (released on every way out, an exception included), or is empty for null.
template <class T> SharedPtr<T> takeHandle(T* object)
{
    SharedPtr<T> held(object);
    if (object)
        release(object);
    return held;
}

/// The object and value types of a const getter that returns a reference.
template <class> struct ReferenceGetter;
template <class T, class V> struct ReferenceGetter<const V& (T::*)() const>
{
    using Object = T;
    using Value = V;
};

/// A getter returning a reference, adapted for a declaration that returns a copy ("Vector3
/// get_force() const"; it takes the object last): bound directly, the script would read the
/// returned address as the value's registers, which is why TypeBinder refuses that pairing.
template <auto Get>
typename ReferenceGetter<decltype(Get)>::Value byValue(const typename ReferenceGetter<decltype(Get)>::Object* object)
{
    return (object->*Get)();
}

/// Counted reference type: handles count in the engine's reference block.
void declareRefType(asIScriptEngine* engine, const char* name);
/// Reference type that scripts reach only through a property or reference of its owner.
void declareNoHandleType(asIScriptEngine* engine, const char* name);
/// Template reference type, e.g. "Interpolator<class T>".
void declareTemplateType(asIScriptEngine* engine, const char* declaration);

/// Value type with the size of its engine type, copied bytewise and never destroyed by the
/// script engine, which also places it on its 4-byte-aligned stack. `abiFlags` tells the
/// native calling convention how the type travels in registers: asOBJ_APP_CLASS_ALLFLOATS
/// for the vectors, quaternion and colour, asOBJ_APP_CLASS_ALLINTS for integer records, 0
/// for types too large for registers.
template <class T> void declareValueType(asIScriptEngine* engine, const char* name, asDWORD abiFlags)
{
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 4,
                  "script value types are copied bytewise and stored 4-byte aligned");
    ScriptRegistrar::objectType(engine, name, sizeof(T), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<T>() | abiFlags);
}

/// The add-reference and release behaviours of a counted type, in that order. Also the
/// whole member set that every resource type shares.
void registerRefCounting(asIScriptEngine* engine, const char* name);

/// A new T, or null with the script exception "Out of memory" when it cannot be allocated.
template <class T> T* newOrOutOfMemory()
{
    auto* object = new (std::nothrow) T;
    if (object == nullptr)
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException("Out of memory");
    return object;
}

/// Declares a reference type that counts its own references (its addRef and release), made by
/// "Name @f()"; returns the binder for its members.
template <class T> TypeBinder declareSelfCountedType(asIScriptEngine* engine, const char* name)
{
    ScriptRegistrar::objectType(engine, name, 0, asOBJ_REF);
    TypeBinder r(engine, name);
    r.behaviour(asBEHAVE_FACTORY, String(name, " @f()").c_str(), newOrOutOfMemory<T>);
    r.behaviour(asBEHAVE_ADDREF, "void f()", &T::addRef);
    r.behaviour(asBEHAVE_RELEASE, "void f()", &T::release);
    return r;
}

// Cast pairs. The functions receive the object last; an explicit cast yields null unless the
// object is a Derived, and a plain handle result carries a reference of its own.

template <class Derived, class Base> Derived* castDown(Base* object)
{
    auto* derived = dynamic_cast<Derived*>(object);
    if (derived)
        addRef(derived);
    return derived;
}

template <class Derived, class Base> Derived* castDownAuto(Base* object)
{
    return dynamic_cast<Derived*>(object);
}

template <class Derived, class Base> Base* castUp(Derived* object)
{
    if (object)
        addRef(object);
    return object;
}

template <class Derived, class Base> Base* castUpAuto(Derived* object)
{
    return object;
}

/// The implicit cast up (on the derived type) and the explicit cast down (on the base type) in
/// one handle form: "@" or "@+".
template <auto Up, auto Down>
void registerCasts(asIScriptEngine* engine, const char* derivedName, const char* baseName, const char* handle)
{
    String implicit(baseName, handle, " opImplCast()");
    String explicitCast(derivedName, handle, " opCast()");
    TypeBinder(engine, derivedName).method(implicit.c_str(), Up);
    TypeBinder(engine, baseName).method(explicitCast.c_str(), Down);
}

/// "Base@ opImplCast()" on the derived type and "Derived@ opCast()" on the base type, the
/// latter built from the derived type's name.
template <class Derived, class Base>
void registerCastPair(asIScriptEngine* engine, const char* derivedName, const char* baseName)
{
    registerCasts<castUp<Derived, Base>, castDown<Derived, Base>>(engine, derivedName, baseName, "@");
}

/// The same pair in the auto-handle form: "Base@+ opImplCast()" and "Derived@+ opCast()";
/// the script engine does the counting.
template <class Derived, class Base>
void registerAutoHandleCastPair(asIScriptEngine* engine, const char* derivedName, const char* baseName)
{
    registerCasts<castUpAuto<Derived, Base>, castDownAuto<Derived, Base>>(engine, derivedName, baseName, "@+");
}

} // namespace ScriptApi

} // namespace qalder
