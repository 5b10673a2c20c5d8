#include "script/ScriptApiFrame.h"

#include "core/Error.h"

namespace qalder {

namespace ScriptApi {

void setScriptException(const char* text)
{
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
    ScriptRegistrar::objectBehaviour(engine, name, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef),
                                     asCALL_CDECL_OBJLAST);
    ScriptRegistrar::objectBehaviour(engine, name, asBEHAVE_RELEASE, "void f()", asFUNCTION(release),
                                     asCALL_CDECL_OBJLAST);
}

} // namespace ScriptApi

} // namespace qalder
