#pragma once

// Typed registration: the native function decides the calling convention, so a registration
// is one line and a member can never be paired with a free function's convention.
//
//     ScriptApi::TypeBinder r(engine, "Entity");
//     r.method("const Vector3& get_position() const", &Entity::get_position);    // this call
//     r.method("Vector3 get_linVel() const", EntityGetLinVel);                    // object last
//     r.method<void(float)>("void setScale(qFloat)", &Entity::setScale);        // one overload
//     r.method("Vector3 getPivot() const", ScriptApi::byValue<&HingeJoint::getPivot>);
//     r.behaviour(asBEHAVE_FACTORY, "Entity@ f()", EntityFactory);                 // global
//     r.property<&Scene::stepped>("StepEvent stepped");                           // field
//     ScriptApi::registerFunction(engine, "void echo(const String& in)", Echo);
//
// Free functions bound as methods take the object as their last parameter (never the first),
// and a function of the generic form (asIScriptGeneric*) is registered as generic. Of
// overloaded members or functions, the signature given first picks one: `method<float()
// const>` for a member, `method<void(float, Vector3*)>` for a free function. Every call
// goes through ScriptRegistrar, so it is recorded and a rejected one is counted.

#include "script/ScriptRegistrar.h"

#include <angelscript.h>

#include <bit>
#include <cstddef>
#include <type_traits>

namespace qalder {

namespace ScriptApi {

namespace Binding {

/// How a native function hands back its result, compared with the declaration's return type.
enum class Returns
{
    Nothing,
    Value,
    Pointer,
    Reference
};

template <class R> constexpr Returns returnsOf()
{
    if constexpr (std::is_void_v<R>)
        return Returns::Nothing;
    else if constexpr (std::is_lvalue_reference_v<R>)
        return Returns::Reference;
    else if constexpr (std::is_pointer_v<R>)
        return Returns::Pointer;
    else
        return Returns::Value;
}

template <class... A> struct LastOf
{
    using Type = void;
};
template <class A> struct LastOf<A>
{
    using Type = A;
};
template <class A, class B, class... Rest> struct LastOf<A, B, Rest...> : LastOf<B, Rest...>
{
};

/// What registration needs of a native callable: member or free, generic, where the object
/// goes and how the result comes back. Not defined for anything else.
template <class F> struct Native;

template <class R, class... A, bool E> struct Native<R (*)(A...) noexcept(E)>
{
    using Last = typename LastOf<A...>::Type;
    static constexpr bool member = false;
    static constexpr bool generic = std::is_same_v<R (*)(A...) noexcept(E), asGENFUNC_t>;
    static constexpr bool takesObjectLast = std::is_pointer_v<Last> || std::is_lvalue_reference_v<Last>;
    static constexpr Returns returns = returnsOf<R>();
};

template <class R, class C, class... A, bool E> struct Native<R (C::*)(A...) noexcept(E)>
{
    static constexpr bool member = true;
    static constexpr bool generic = false;
    static constexpr bool takesObjectLast = false;
    static constexpr Returns returns = returnsOf<R>();
};

template <class R, class C, class... A, bool E> struct Native<R (C::*)(A...) const noexcept(E)>
    : Native<R (C::*)(A...) noexcept(E)>
{
};

template <class F> asSFuncPtr pointerOf(F function)
{
    if constexpr (Native<F>::member)
        return asSMethodPtr<sizeof(F)>::Convert(function);
    else if constexpr (Native<F>::generic)
        return asFunctionPtr<asGENFUNC_t>(function);
    else
        return asFunctionPtr(function);
}

/// The convention of a method or an object behaviour; 0, which the script engine refuses,
/// for a free function that cannot take the object last.
template <class F> constexpr asDWORD objectConvention()
{
    using N = Native<F>;
    if constexpr (N::member)
        return asCALL_THISCALL;
    else if constexpr (N::generic)
        return asCALL_GENERIC;
    else
        return N::takesObjectLast ? asCALL_CDECL_OBJLAST : 0;
}

/// The convention of a global function, a factory or a template callback.
template <class F> constexpr asDWORD globalConvention()
{
    static_assert(!Native<F>::member, "a global function cannot be a member");
    return Native<F>::generic ? asCALL_GENERIC : asCALL_CDECL;
}

/// Null when the declaration's return type can be served by the native result, else why not.
/// Such a registration is refused, never handed to the script engine: a "Vector3 f()" bound
/// to a function returning a reference would read the address as the value.
const char* returnMismatch(const char* declaration, Returns native);

template <class M> struct DataMember;
template <class M, class C> struct DataMember<M C::*>
{
    using Class = C;
    using Type = M;
};

/// The byte offset of a data member within Owner. The C++ ABI of g++ and clang stores a data
/// member pointer as exactly that offset; the conversion to Owner adds the offset of the base
/// that declares the member, and does not compile for a virtual base.
template <class Owner, class M, class C> int offsetOf(M C::*member)
{
    static_assert(sizeof(M Owner::*) == sizeof(std::ptrdiff_t), "a data member pointer is its offset");
    return static_cast<int>(std::bit_cast<std::ptrdiff_t>(static_cast<M Owner::*>(member)));
}

} // namespace Binding

/// Whether the address of a T serves unchanged as the address of its Base, as members written
/// for Base and registered on T's script type need: the script engine hands them T's address.
/// A type that is no Base, or reaches it through a virtual base, does not compile; where the
/// base lies is known only to the compiler's layout, so it is looked up on a blank T.
template <class Base, class T> bool baseComesFirst()
{
    static_assert(std::is_base_of_v<Base, T>, "the script type's class derives from the base");
    static_assert(
        requires { static_cast<int T::*>(static_cast<int Base::*>(nullptr)); }, "the base is not virtual");
    alignas(T) std::byte blank[sizeof(T)]{};
    return static_cast<void*>(static_cast<Base*>(reinterpret_cast<T*>(blank))) == static_cast<void*>(blank);
}

/// Whether the members shared by the classes derived from Base may be registered on the
/// script type of T; when not, the whole set is refused as one counted registration error.
template <class Base, class T> bool sharesMembersOf(asIScriptEngine* engine, const char* type)
{
    if (baseComesFirst<Base, T>())
        return true;
    ScriptRegistrar::refuse(engine, String("shared members of ", type), "its class does not start with their class");
    return false;
}

/// Registers the members of one script type; cheap to make, one per type and function.
class TypeBinder
{
public:
    TypeBinder(asIScriptEngine* engine, const char* type) : engine_(engine), type_(type) {}

    asIScriptEngine* engine() const { return engine_; }
    const char* type() const { return type_; }

    /// A member function (this call), a free function taking the object last, or a generic one.
    template <class F> void method(const char* declaration, F function) const
    {
        bindMethod<std::decay_t<F>>(declaration, function);
    }
    template <class Signature, class C> void method(const char* declaration, Signature C::*member) const
    {
        bindMethod<Signature C::*>(declaration, member);
    }

    /// Factories, list factories and the template callback are global functions; every other
    /// behaviour is bound as a method.
    template <class F> void behaviour(asEBehaviours behaviour, const char* declaration, F function) const
    {
        bindBehaviour<std::decay_t<F>>(behaviour, declaration, function);
    }
    template <class Signature, class C>
    void behaviour(asEBehaviours behaviour, const char* declaration, Signature C::*member) const
    {
        bindBehaviour<Signature C::*>(behaviour, declaration, member);
    }

    /// A data member, reached by its offset in Owner: the class the script type stands for,
    /// which may derive from the member's class.
    template <auto Member, class Owner = typename Binding::DataMember<decltype(Member)>::Class>
    void property(const char* declaration) const
    {
        ScriptRegistrar::objectProperty(engine_, type_, declaration, Binding::offsetOf<Owner>(Member));
    }

private:
    template <class F> void bindMethod(const char* declaration, F function) const
    {
        using N = Binding::Native<F>;
        static_assert(N::member || N::generic || N::takesObjectLast,
                      "a free function bound as a method takes its object last");
        if (const char* mismatch = N::generic ? nullptr : Binding::returnMismatch(declaration, N::returns))
            return ScriptRegistrar::refuse(engine_, String("method ", type_, ": ", declaration), mismatch);
        ScriptRegistrar::objectMethod(engine_, type_, declaration, Binding::pointerOf(function),
                                      Binding::objectConvention<F>());
    }

    template <class F> void bindBehaviour(asEBehaviours behaviour, const char* declaration, F function) const
    {
        bool global = behaviour == asBEHAVE_FACTORY || behaviour == asBEHAVE_LIST_FACTORY ||
                      behaviour == asBEHAVE_TEMPLATE_CALLBACK;
        asDWORD convention = 0;
        if constexpr (Binding::Native<F>::member)
            convention = asCALL_THISCALL;
        else
            convention = global ? Binding::globalConvention<F>() : Binding::objectConvention<F>();
        ScriptRegistrar::objectBehaviour(engine_, type_, behaviour, declaration, Binding::pointerOf(function),
                                         convention);
    }

    asIScriptEngine* engine_;
    const char* type_;
};

/// A global function: cdecl, or generic for the generic form.
template <class F> void registerFunction(asIScriptEngine* engine, const char* declaration, F function)
{
    using N = Binding::Native<std::decay_t<F>>;
    if (const char* mismatch = N::generic ? nullptr : Binding::returnMismatch(declaration, N::returns))
        return ScriptRegistrar::refuse(engine, String("function: ", declaration), mismatch);
    ScriptRegistrar::globalFunction(engine, declaration, Binding::pointerOf<std::decay_t<F>>(function),
                                    Binding::globalConvention<std::decay_t<F>>());
}

} // namespace ScriptApi

} // namespace qalder
