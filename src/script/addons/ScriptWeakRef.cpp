#include "script/addons/ScriptWeakRef.h"

#include "core/String.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <angelscript.h>

#include <cstring>
#include <new>

namespace qalder {

ScriptWeakRef::ScriptWeakRef(asITypeInfo* type) : type_(type)
{
    type_->AddRef();
}

ScriptWeakRef::ScriptWeakRef(void* object, asITypeInfo* type) : referent_(object), type_(type)
{
    type_->AddRef();
    if (referent_ == nullptr)
        return;
    flag_ = type_->GetEngine()->GetWeakRefFlagOfScriptObject(referent_, type_->GetSubType());
    if (flag_)
        flag_->AddRef();
}

ScriptWeakRef::ScriptWeakRef(const ScriptWeakRef& other)
    : referent_(other.referent_), type_(other.type_), flag_(other.flag_)
{
    type_->AddRef();
    if (flag_)
        flag_->AddRef();
}

ScriptWeakRef::~ScriptWeakRef()
{
    type_->Release();
    if (flag_)
        flag_->Release();
}

void* ScriptWeakRef::get() const
{
    if (referent_ == nullptr || flag_ == nullptr)
        return nullptr;
    // Test and add-reference are one step under the lock: an object being released on
    // another thread is never handed out.
    flag_->Lock();
    void* object = nullptr;
    if (!flag_->Get()) {
        type_->GetEngine()->AddRefScriptObject(referent_, type_->GetSubType());
        object = referent_;
    }
    flag_->Unlock();
    return object;
}

asITypeInfo* ScriptWeakRef::getRefType() const
{
    return type_->GetSubType();
}

ScriptWeakRef& ScriptWeakRef::assign(const ScriptWeakRef& other)
{
    // The flag decides identity together with the address: a dead object's memory may
    // already hold a new object.
    if (referent_ == other.referent_ && flag_ == other.flag_)
        return *this;
    if (!acceptsType(other.type_))
        return *this;
    if (other.flag_)
        other.flag_->AddRef();
    if (flag_)
        flag_->Release();
    referent_ = other.referent_;
    flag_ = other.flag_;
    return *this;
}

ScriptWeakRef& ScriptWeakRef::assignObject(void* object)
{
    asILockableSharedBool* flag = nullptr;
    if (object) {
        flag = type_->GetEngine()->GetWeakRefFlagOfScriptObject(object, type_->GetSubType());
        if (flag)
            flag->AddRef();
    }
    if (flag_)
        flag_->Release();
    referent_ = object;
    flag_ = flag;
    return *this;
}

bool ScriptWeakRef::equals(const ScriptWeakRef& other) const
{
    return referent_ == other.referent_ && flag_ == other.flag_ &&
           (acceptsType(other.type_) || other.acceptsType(type_));
}

bool ScriptWeakRef::equalsObject(const void* object) const
{
    // A live referent owns its address, so comparing addresses is exact; a dead one is null.
    const void* current = isDead() ? nullptr : referent_;
    return current == object;
}

bool ScriptWeakRef::isDead() const
{
    return referent_ == nullptr || flag_ == nullptr || flag_->Get();
}

bool ScriptWeakRef::acceptsType(const asITypeInfo* otherType) const
{
    if (otherType == type_)
        return true;
    // A read-only weak reference may take a writable one of the same subtype, never the reverse.
    return std::strcmp(type_->GetName(), "const_weakref") == 0 && std::strcmp(otherType->GetName(), "weakref") == 0 &&
           type_->GetSubTypeId() == otherType->GetSubTypeId();
}

namespace {

// Native set: the script engine passes the weak-reference type as the hidden first argument
// of the constructors and the object memory last.

void constructEmpty(asITypeInfo* type, void* memory)
{
    new (memory) ScriptWeakRef(type);
}

void constructFromObject(asITypeInfo* type, void* object, void* memory)
{
    new (memory) ScriptWeakRef(object, type);
    // Asking an application type for its flag may raise a script exception: leave nothing
    // half built behind it.
    asIScriptContext* context = asGetActiveContext();
    if (context && context->GetState() == asEXECUTION_EXCEPTION)
        static_cast<ScriptWeakRef*>(memory)->~ScriptWeakRef();
}

void destruct(ScriptWeakRef* self)
{
    self->~ScriptWeakRef();
}

void releaseHandle(const ScriptWeakRef& ref, void* object)
{
    if (object)
        ref.getType()->GetEngine()->ReleaseScriptObject(object, ref.getRefType());
}

// The handle parameters below are plain handles: the call receives a reference that the weak
// reference must not keep.
ScriptWeakRef& assignHandle(void* object, ScriptWeakRef* self)
{
    self->assignObject(object);
    releaseHandle(*self, object);
    return *self;
}

bool equalsHandle(void* object, const ScriptWeakRef* self)
{
    bool equal = self->equalsObject(object);
    releaseHandle(*self, object);
    return equal;
}

bool templateCallback(asITypeInfo* type, bool& /*dontGarbageCollect*/)
{
    asITypeInfo* subType = type->GetSubType();
    if (subType == nullptr || (subType->GetFlags() & asOBJ_REF) == 0 || (type->GetSubTypeId() & asTYPEID_OBJHANDLE))
        return false;
    for (asUINT i = 0; i < subType->GetBehaviourCount(); ++i) {
        asEBehaviours behaviour;
        subType->GetBehaviourByIndex(i, &behaviour);
        if (behaviour == asBEHAVE_GET_WEAKREF_FLAG)
            return true;
    }
    type->GetEngine()->WriteMessage("weakref", 0, 0, asMSGTYPE_ERROR, "The subtype doesn't support weak references");
    return false;
}

// Generic set: the same operations through asIScriptGeneric.

// Arguments are read through the script library: its stack keeps pointers only 4-byte aligned.

asITypeInfo* typeArgument(asIScriptGeneric* generic)
{
    return static_cast<asITypeInfo*>(generic->GetArgAddress(0));
}

void* handleArgument(asIScriptGeneric* generic, asUINT index)
{
    return generic->GetArgAddress(index);
}

ScriptWeakRef* self(asIScriptGeneric* generic)
{
    return static_cast<ScriptWeakRef*>(generic->GetObject());
}

void constructEmptyGeneric(asIScriptGeneric* generic)
{
    constructEmpty(typeArgument(generic), generic->GetObject());
}

void constructFromObjectGeneric(asIScriptGeneric* generic)
{
    constructFromObject(typeArgument(generic), handleArgument(generic, 1), generic->GetObject());
}

void destructGeneric(asIScriptGeneric* generic)
{
    destruct(self(generic));
}

void getGeneric(asIScriptGeneric* generic)
{
    // get() already added the caller's reference: hand the pointer over as it is.
    generic->SetReturnAddress(self(generic)->get());
}

void assignGeneric(asIScriptGeneric* generic)
{
    self(generic)->assign(*static_cast<ScriptWeakRef*>(generic->GetArgAddress(0)));
    generic->SetReturnAddress(self(generic));
}

void assignHandleGeneric(asIScriptGeneric* generic)
{
    generic->SetReturnAddress(&assignHandle(handleArgument(generic, 0), self(generic)));
}

void equalsGeneric(asIScriptGeneric* generic)
{
    generic->SetReturnByte(self(generic)->equals(*static_cast<ScriptWeakRef*>(generic->GetArgAddress(0))));
}

void equalsHandleGeneric(asIScriptGeneric* generic)
{
    generic->SetReturnByte(equalsHandle(handleArgument(generic, 0), self(generic)));
}

void templateCallbackGeneric(asIScriptGeneric* generic)
{
    bool* dontGarbageCollect = static_cast<bool*>(generic->GetArgAddress(1));
    generic->SetReturnByte(templateCallback(typeArgument(generic), *dontGarbageCollect));
}

/// The functions of the native form; the binder takes the conventions from their types.
struct NativeSet
{
    static constexpr auto constructEmpty = &qalder::constructEmpty;
    static constexpr auto constructFromObject = &qalder::constructFromObject;
    static constexpr auto destruct = &qalder::destruct;
    static constexpr auto templateCallback = &qalder::templateCallback;
    static constexpr auto get = &ScriptWeakRef::get;
    static constexpr auto assign = &ScriptWeakRef::assign;
    static constexpr auto equals = &ScriptWeakRef::equals;
    static constexpr auto assignHandle = &qalder::assignHandle;
    static constexpr auto equalsHandle = &qalder::equalsHandle;
};

/// The same operations in the generic form.
struct GenericSet
{
    static constexpr auto constructEmpty = &constructEmptyGeneric;
    static constexpr auto constructFromObject = &constructFromObjectGeneric;
    static constexpr auto destruct = &destructGeneric;
    static constexpr auto templateCallback = &templateCallbackGeneric;
    static constexpr auto get = &getGeneric;
    static constexpr auto assign = &assignGeneric;
    static constexpr auto equals = &equalsGeneric;
    static constexpr auto assignHandle = &assignHandleGeneric;
    static constexpr auto equalsHandle = &equalsHandleGeneric;
};

/// One template; `constT` is "T" or "const T", the form of the subtype its members hand out.
template <class Set> void registerTemplate(asIScriptEngine* engine, const char* name, const char* constT)
{
    const String type(name, "<T>");
    const String handle(constT, "@");
    const ScriptApi::TypeBinder r(engine, type.c_str());

    ScriptRegistrar::objectType(engine, String(name, "<class T>").c_str(), sizeof(ScriptWeakRef),
                                asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_TEMPLATE | asOBJ_APP_CLASS_DAK);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(int&in)", Set::constructEmpty);
    r.behaviour(asBEHAVE_CONSTRUCT, String("void f(int&in, ", handle, "+)").c_str(), Set::constructFromObject);
    r.behaviour(asBEHAVE_DESTRUCT, "void f()", Set::destruct);
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", Set::templateCallback);
    r.method(String(handle, " opImplCast()", std::strcmp(constT, "T") == 0 ? "" : " const").c_str(), Set::get);
    r.method(String(handle, " get() const").c_str(), Set::get);
    r.method(String(type, " &opHndlAssign(const ", type, " &in)").c_str(), Set::assign);
    r.method(String("bool opEquals(const ", type, " &in) const").c_str(), Set::equals);
    r.method(String(type, " &opHndlAssign(", handle, ")").c_str(), Set::assignHandle);
    r.method("bool opEquals(const T@) const", Set::equalsHandle);
    if (std::strcmp(name, "const_weakref") == 0) {
        r.method(String(type, " &opHndlAssign(const weakref<T> &in)").c_str(), Set::assign);
        r.method("bool opEquals(const weakref<T> &in) const", Set::equals);
    }
}

template <class Set> void registerWith(asIScriptEngine* engine)
{
    registerTemplate<Set>(engine, "weakref", "T");
    registerTemplate<Set>(engine, "const_weakref", "const T");
}

} // namespace

void registerScriptWeakRef(asIScriptEngine* engine)
{
    if (std::strstr(asGetLibraryOptions(), "AS_MAX_PORTABILITY"))
        registerWith<GenericSet>(engine);
    else
        registerWith<NativeSet>(engine);
}

void registerScriptWeakRefGeneric(asIScriptEngine* engine)
{
    registerWith<GenericSet>(engine);
}

} // namespace qalder
