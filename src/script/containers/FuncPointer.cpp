/*
 * Implements the script type aatc_funcpointer, which binds either a global function of the calling
 * script's module or a method of a script object held by handle. set and setMethod unbind first,
 * so a failed bind leaves the pointer not ready. unbind releases the held object, and the
 * destructor and the collector's release-references both use it. call runs the bound function only
 * when it takes no parameters. registerFuncPointer also registers a hash typedef, a djb2 string
 * hash and comparison funcdefs for the basic types.
 */
#include "script/containers/FuncPointer.h"

#include "core/RefBase.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <cstddef>
#include <cstring>

namespace qalder::Containers {

FuncPointer::FuncPointer(asITypeInfo* type) : type_(type)
{
    // The type info is held for the whole life of the object and released in the destructor after
    // unbind().
    type_->AddRef();
}

FuncPointer::~FuncPointer()
{
    unbind();
    type_->Release();
}

void FuncPointer::unbind()
{
    if (object_)
        type_->GetEngine()->ReleaseScriptObject(object_, objectType_);
    object_ = nullptr;
    objectType_ = nullptr;
    function_ = nullptr;
    ready_ = false;
    // isThiscall is public and visible to scripts, so it is reset together with the private
    // binding state.
    isThiscall = false;
}

bool FuncPointer::set(const String& name)
{
    unbind();
    // The name is kept even when lookup fails, so get_funcname reports what was asked for.
    funcname_ = name.c_str();
    asIScriptContext* context = asGetActiveContext();
    asIScriptFunction* caller = context ? context->GetFunction() : nullptr;
    asIScriptModule* module = caller ? caller->GetModule() : nullptr;
    // A missing context, calling function or module at any step leaves function_ null and the
    // pointer not ready.
    function_ = module ? module->GetFunctionByName(name.c_str()) : nullptr;
    ready_ = function_ != nullptr;
    return ready_;
}

bool FuncPointer::setMethod(const String& name, void* reference, int typeId)
{
    unbind();
    funcname_ = name.c_str();
    asIScriptEngine* engine = type_->GetEngine();
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    // Only handle type ids with known type info are accepted. A value or primitive raises an
    // exception naming its declaration.
    if (!(typeId & asTYPEID_OBJHANDLE) || type == nullptr) {
        const char* declaration = engine->GetTypeDeclaration(typeId);
        const std::string text = std::string("Type '") + (declaration ? declaration : "") + "' not input as a handle.";
        ScriptApi::setScriptException(text.c_str());
        return false;
    }
    // The handle sits in a script stack slot, only 4-byte aligned.
    void* object = nullptr;
    std::memcpy(&object, reference, sizeof object);
    asIScriptFunction* method = object ? type->GetMethodByName(name.c_str()) : nullptr;
    // A null handle or an unknown method returns false without an exception, leaving the pointer
    // unbound.
    if (method == nullptr)
        return false;
    // This reference is held until unbind().
    engine->AddRefScriptObject(object, type);
    object_ = object;
    objectType_ = type;
    function_ = method;
    ready_ = true;
    isThiscall = true;
    return true;
}

String* FuncPointer::get_funcname() const
{
    auto* name = new String(funcname_.c_str());
    scriptAddRef(name);
    return name;
}

void FuncPointer::call()
{
    if (!ready_)
        return;
    // call() cannot supply arguments, so a function with parameters raises an exception instead of
    // running.
    if (function_->GetParamCount() != 0) {
        const std::string text = "Cannot call " + funcname_ + " without its parameters";
        ScriptApi::setScriptException(text.c_str());
        return;
    }
    // The function may rebind or drop this pointer, and with it the object it runs on.
    asIScriptEngine* engine = type_->GetEngine();
    asIScriptFunction* function = function_;
    void* object = object_;
    asITypeInfo* objectType = objectType_;
    // These references keep this pointer, the function and the object alive until the call
    // returns, whatever the script does to the members.
    addRef();
    function->AddRef();
    if (object)
        engine->AddRefScriptObject(object, objectType);
    Caller caller(engine);
    asQWORD result = 0;
    // The return value lands in result and is discarded.
    caller.call(function, object, nullptr, result);
    caller.finish();
    if (object)
        engine->ReleaseScriptObject(object, objectType);
    function->Release();
    release();
}

void FuncPointer::enumReferences(asIScriptEngine* engine)
{
    if (object_)
        engine->GCEnumCallback(object_);
}

void FuncPointer::releaseReferences(asIScriptEngine* /*engine*/)
{
    unbind();
}

namespace {

FuncPointer* FuncPointerFactory()
{
    asIScriptEngine* engine = asGetActiveContext() ? asGetActiveContext()->GetEngine() : nullptr;
    // Outside a running script context there is no engine to ask, and the factory returns null.
    if (engine == nullptr)
        return nullptr;
    asITypeInfo* type = engine->GetTypeInfoByName("aatc_funcpointer");
    auto* pointer = new FuncPointer(type);
    // Announced to the collector because the type is registered with asOBJ_GC below.
    engine->NotifyGarbageCollectorOfNewObject(pointer, type);
    return pointer;
}

bool FuncPointerSetMethod(const String& name, void* reference, int typeId, FuncPointer* self)
{
    return self->setMethod(name, reference, typeId);
}

uint64_t HashDjb2(const String& text)
{
    uint64_t hash = 5381;
    for (char c : text.view())
        hash = hash * 33 + static_cast<unsigned char>(c);
    return hash;
}

} // namespace

void registerFuncPointer(asIScriptEngine* engine)
{
    // The typedef follows pointer width (uint64 on 64-bit, uint otherwise), while
    // aatc_Hashfunc_djb2 returns uint64 everywhere.
    ScriptRegistrar::typedefType(engine, "aatc_hash_t", sizeof(void*) == 8 ? "uint64" : "uint");
    ScriptApi::registerFunction(engine, "uint64 aatc_Hashfunc_djb2(String &in)", HashDjb2);
    for (const char* element :
         {"int8", "int16", "int", "int64", "uint8", "uint16", "uint", "uint64", "float", "double", "String"}) {
        // For "int" this gives "int aatc_funcdef_cmp_int(int, int)".
        const std::string declaration = std::string("int aatc_funcdef_cmp_") + element + "(" + element + ", " +
                                        element + ")";
        ScriptRegistrar::funcdef(engine, declaration.c_str());
    }

    ScriptRegistrar::objectType(engine, "aatc_funcpointer", 0, asOBJ_REF | asOBJ_GC);
    using F = FuncPointer;
    const ScriptApi::TypeBinder r(engine, "aatc_funcpointer");
    r.behaviour(asBEHAVE_FACTORY, "aatc_funcpointer@ f()", FuncPointerFactory);
    registerCollectedCounting<F>(r);
    r.method("bool get_ready() const", &F::get_ready);
    r.property<&F::isThiscall>("bool is_thiscall");
    r.method("String@ get_funcname() const", &F::get_funcname);
    r.method("bool Set(const String &in)", &F::set);
    // Script Set is overloaded: one argument binds a global function, a second ?&in argument binds
    // a method of that handle.
    r.method("bool Set(const String &in, ?&in)", FuncPointerSetMethod);
    r.method("void Call()", &F::call);
}

} // namespace qalder::Containers
