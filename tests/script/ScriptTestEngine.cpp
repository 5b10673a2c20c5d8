#include "script/ScriptTestEngine.h"

#include "core/String.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Literals become engine Strings held by the factory until the module lets them go.
class LiteralFactory : public asIStringFactory
{
public:
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        auto* text = new String(data, length);
        scriptAddRef(text);
        return text;
    }
    int ReleaseStringConstant(const void* text) override
    {
        scriptRelease(static_cast<String*>(const_cast<void*>(text)));
        return asSUCCESS;
    }
    int GetRawStringData(const void* text, char* data, asUINT* length) const override
    {
        const auto* string = static_cast<const String*>(text);
        if (length)
            *length = string->length();
        if (data)
            std::memcpy(data, string->c_str(), string->length());
        return asSUCCESS;
    }
};

LiteralFactory literalFactory;

String* newString()
{
    auto* text = new String;
    scriptAddRef(text);
    return text;
}

bool stringEquals(const String& other, const String* self)
{
    return *self == other;
}

uint32_t stringLength(const String* self)
{
    return self->length();
}

void expect(bool condition)
{
    if (condition)
        return;
    asIScriptContext* context = asGetActiveContext();
    ADD_FAILURE() << "script expectation failed at line " << (context ? context->GetLineNumber() : 0);
}

void registerBareString(asIScriptEngine* engine)
{
    int r = engine->RegisterObjectType("String", 0, asOBJ_REF);
    ASSERT_GE(r, 0);
    r = engine->RegisterObjectBehaviour("String", asBEHAVE_FACTORY, "String@ f()", asFUNCTION(newString), asCALL_CDECL);
    ASSERT_GE(r, 0);
    r = engine->RegisterObjectBehaviour("String", asBEHAVE_ADDREF, "void f()", asFUNCTION(scriptAddRef),
                                        asCALL_CDECL_OBJLAST);
    ASSERT_GE(r, 0);
    r = engine->RegisterObjectBehaviour("String", asBEHAVE_RELEASE, "void f()", asFUNCTION(scriptRelease),
                                        asCALL_CDECL_OBJLAST);
    ASSERT_GE(r, 0);
    r = engine->RegisterObjectMethod("String", "uint length() const", asFUNCTION(stringLength), asCALL_CDECL_OBJLAST);
    ASSERT_GE(r, 0);
    r = engine->RegisterObjectMethod("String", "bool opEquals(const String &in) const", asFUNCTION(stringEquals),
                                     asCALL_CDECL_OBJLAST);
    ASSERT_GE(r, 0);
    r = engine->RegisterStringFactory("String", &literalFactory);
    ASSERT_GE(r, 0);
    r = engine->RegisterGlobalFunction("void expect(bool)", asFUNCTION(expect), asCALL_CDECL);
    ASSERT_GE(r, 0);
}

} // namespace

ScriptTestEngine::ScriptTestEngine()
{
    engine_ = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    engine_->SetMessageCallback(asFUNCTION(messageCallback), this, asCALL_CDECL);
    engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    registerBareString(engine_);
}

ScriptTestEngine::~ScriptTestEngine()
{
    if (context_)
        context_->Release();
    engine_->ShutDownAndRelease();
}

bool ScriptTestEngine::hasError(const std::string& text) const
{
    for (const Message& message : messages_)
        if (message.type == asMSGTYPE_ERROR && message.text == text)
            return true;
    return false;
}

std::string ScriptTestEngine::messageText() const
{
    std::string text;
    for (const Message& message : messages_)
        text += message.section + " (" + std::to_string(message.row) + ", " + std::to_string(message.column) +
                "): " + message.text + "\n";
    return text;
}

bool ScriptTestEngine::build(const std::string& source)
{
    module_ = engine_->GetModule("test", asGM_ALWAYS_CREATE);
    if (module_->AddScriptSection("test", source.c_str(), source.size()) < 0)
        return false;
    return module_->Build() >= 0;
}

int ScriptTestEngine::run(const char* declaration)
{
    exception_.clear();
    asIScriptFunction* function = module_ ? module_->GetFunctionByDecl(declaration) : nullptr;
    if (function == nullptr) {
        ADD_FAILURE() << "no function " << declaration;
        return -1;
    }
    if (context_)
        context_->Release();
    context_ = engine_->CreateContext();
    context_->Prepare(function);
    int state = context_->Execute();
    if (state == asEXECUTION_EXCEPTION)
        exception_ = context_->GetExceptionString();
    return state;
}

void ScriptTestEngine::messageCallback(const asSMessageInfo* message, void* self)
{
    static_cast<ScriptTestEngine*>(self)->messages_.push_back(
        {message->section, message->row, message->col, message->type, message->message});
}
