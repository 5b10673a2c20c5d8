#pragma once

#include <angelscript.h>

#include <string>
#include <vector>

/// A real AngelScript engine for add-on tests: created as the host creates it, with a
/// message callback that keeps every compiler message, and with a bare "String" type (a
/// literal factory, "uint length() const" and "bool opEquals(const String &in) const") so
/// that add-on declarations naming String compile. Scripts call "void expect(bool)": a false
/// argument fails the test with the script line.
class ScriptTestEngine
{
public:
    struct Message
    {
        std::string section;
        int row;
        int column;
        asEMsgType type;
        std::string text;
    };

    ScriptTestEngine();
    ~ScriptTestEngine();
    ScriptTestEngine(const ScriptTestEngine&) = delete;
    ScriptTestEngine& operator=(const ScriptTestEngine&) = delete;

    asIScriptEngine* engine() const { return engine_; }
    const std::vector<Message>& messages() const { return messages_; }
    bool hasError(const std::string& text) const;
    /// Every message, one per line, for failure output.
    std::string messageText() const;

    /// Builds the source into a fresh module "test"; false when it does not compile.
    bool build(const std::string& source);
    /// Runs a function of the module by declaration on a fresh context. Returns the
    /// execution state (asEXECUTION_FINISHED when it ran through); exception() then holds
    /// the script exception text.
    int run(const char* declaration);
    const std::string& exception() const { return exception_; }
    /// The context of the last run, still holding its return value.
    asIScriptContext* context() const { return context_; }

private:
    static void messageCallback(const asSMessageInfo* message, void* self);

    asIScriptEngine* engine_ = nullptr;
    asIScriptModule* module_ = nullptr;
    asIScriptContext* context_ = nullptr;
    std::vector<Message> messages_;
    std::string exception_;
};
