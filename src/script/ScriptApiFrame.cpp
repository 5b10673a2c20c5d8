/*
 * Gives every script API area one way to fail the running script call, to count references without
 * letting a QalderException escape into the engine, and to declare reference types and their
 * counting behaviours through ScriptRegistrar.
 */
#include "script/ScriptApiFrame.h"

#include "core/Error.h"

namespace qalder {

namespace ScriptApi {

void setScriptException(const char* text)
{
    // Outside any script call there is no active context, so the text is dropped.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text);
}

bool requireHandle(const void* handle, const char* text)
{
    if (handle)
        return true;
    setScriptException(text);
    return false;
}

void addRef(qRefBase* object) noexcept
{
    // Catching here keeps the exception out of the engine's native call, which is declared
    // noexcept; the script call fails instead.
    try {
        scriptAddRef(object);
    } catch (const QalderException& exception) {
        setScriptException(exception.text());
    }
}

void release(qRefBase* object) noexcept
{
    try {
        scriptRelease(object);
    } catch (const QalderException& exception) {
        setScriptException(exception.text());
    }
}

void declareRefType(asIScriptEngine* engine, const char* name)
{
    ScriptRegistrar::objectType(engine, name, 0, asOBJ_REF);
}

void declareNoHandleType(asIScriptEngine* engine, const char* name)
{
    ScriptRegistrar::objectType(engine, name, 0, asOBJ_REF | asOBJ_NOHANDLE);
}

void declareTemplateType(asIScriptEngine* engine, const char* declaration)
{
    ScriptRegistrar::objectType(engine, declaration, 0, asOBJ_REF | asOBJ_TEMPLATE);
}

void registerRefCounting(asIScriptEngine* engine, const char* name)
{
    TypeBinder r(engine, name);
    r.behaviour(asBEHAVE_ADDREF, "void f()", addRef);
    r.behaviour(asBEHAVE_RELEASE, "void f()", release);
}

} // namespace ScriptApi

} // namespace qalder
