/*
 * Gives tests two ways to run AngelScript. ScriptTestEngine owns a bare engine that stores every
 * compiler message, builds source into the module "test" and runs one function per call on a new
 * context, keeping any exception text. HostScriptTest replaces DIR with its temporary directory,
 * builds through the fixture, runs through the host and keeps a returned String handle. Both
 * register expect(bool), which fails the test with the script line.
 */
#include "ScriptTestEngine.h"

#include "script/ScriptRegistrar.h"

#include <gtest/gtest.h>

namespace qalder {

namespace {

void expect(bool condition)
{
    if (condition)
        return;
    // Outside any script context there is no line to report, so 0 is printed.
    asIScriptContext* context = asGetActiveContext();
    ADD_FAILURE() << "script expectation failed at line " << (context ? context->GetLineNumber() : 0);
}

} // namespace

void registerExpect(asIScriptEngine* engine)
{
    ASSERT_GE(engine->RegisterGlobalFunction("void expect(bool)", asFUNCTION(expect), asCALL_CDECL), 0);
}

ScriptTestEngine::ScriptTestEngine()
{
    engine_ = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    // Installed before registerExpect so messages from that registration are stored too; self is
    // this object.
    engine_->SetMessageCallback(asFUNCTION(messageCallback), this, asCALL_CDECL);
    engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    registerExpect(engine_);
}

ScriptTestEngine::~ScriptTestEngine()
{
    // The context belongs to the engine, so it is released before the engine shuts down.
    if (context_)
        context_->Release();
    engine_->ShutDownAndRelease();
}

std::string ScriptTestEngine::messageText() const
{
    std::string text;
    for (const Message& message : messages_)
        text += message.section + " (" + std::to_string(message.row) + ", " + std::to_string(message.column) +
                "): " + message.text + "\n";
    return text;
}

int ScriptTestEngine::registrationErrors() const
{
    const ScriptRegistrar::Record* record = ScriptRegistrar::findRecord(engine_);
    return record ? record->errors : 0;
}

bool ScriptTestEngine::build(const std::string& source)
{
    // asGM_ALWAYS_CREATE discards the previous module of that name, so each build starts empty.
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
    // Only the latest context is kept; the previous one is released before a new one is made.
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

void HostScriptTest::SetUp()
{
    registerExpect(engine());
}

std::string HostScriptTest::dir() const
{
    std::string directory = temp.path().string();
    // A lone "/" is kept, so "/tmp/x/" gives "/tmp/x" while "/" stays "/".
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

std::string HostScriptTest::withDir(std::string source) const
{
    const std::string directory = dir();
    // The next search starts past the inserted path, so a path that itself contains DIR is not
    // replaced again: "DIR/a DIR" with /tmp/x gives "/tmp/x/a /tmp/x".
    for (size_t at = source.find("DIR"); at != std::string::npos; at = source.find("DIR", at + directory.size()))
        source.replace(at, 3, directory);
    return source;
}

bool HostScriptTest::run(const std::string& source, const char* declaration)
{
    // Cleared first so a failed run does not leave the previous result for returnedText().
    returned_ = SharedPtr<qRefBase>();
    std::string code = withDir(source);
    if (build(code.c_str()) < 0) {
        ADD_FAILURE() << "build failed (the log above says why)";
        return false;
    }
    asIScriptFunction* function = module_->GetFunctionByDecl(declaration);
    if (function == nullptr) {
        ADD_FAILURE() << "no function " << declaration;
        return false;
    }
    Argument result(static_cast<qRefBase*>(nullptr));
    bool finished = host->executeScriptFunction(function, nullptr, nullptr, 0, &result);
    EXPECT_TRUE(finished) << exceptionText();
    returned_ = result.reference;
    return finished;
}

std::string HostScriptTest::returnedText() const
{
    auto* text = static_cast<String*>(returned_.get());
    // Built from the length rather than up to a NUL, so embedded zero bytes are kept.
    return text ? std::string(text->c_str(), text->length()) : std::string("<null>");
}

} // namespace qalder
