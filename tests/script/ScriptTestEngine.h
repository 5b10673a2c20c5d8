#pragma once

#include "tests/support/ScriptFixture.h"
#include "tests/support/TempDir.h"

#include <angelscript.h>

#include <string>
#include <vector>

namespace qalder {

/// Registers "void expect(bool)" for test scripts: a false argument fails the running test
/// with the script line.
void registerExpect(asIScriptEngine* engine);

/// A bare AngelScript engine, set up as the host sets up its own but with nothing
/// registered, for add-ons tested apart from the script API (both of their calling
/// conventions). Keeps every compiler message; scripts can call "void expect(bool)".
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
    /// Every message, one per line, for failure output.
    std::string messageText() const;
    /// Registrations on this engine that the script library rejected.
    int registrationErrors() const;

    /// Builds the source into a fresh module "test"; false when it does not compile.
    bool build(const std::string& source);
    /// Runs a function of the module by declaration on a fresh context; the execution state
    /// (asEXECUTION_FINISHED when it ran through). exception() holds a script exception's text.
    int run(const char* declaration);
    const std::string& exception() const { return exception_; }

private:
    static void messageCallback(const asSMessageInfo* message, void* self);

    asIScriptEngine* engine_ = nullptr;
    asIScriptModule* module_ = nullptr;
    asIScriptContext* context_ = nullptr;
    std::vector<Message> messages_;
    std::string exception_;
};

/// A script host with the whole script API, "void expect(bool)" and a temporary directory
/// (DIR in a script stands for its path).
class HostScriptTest : public test::ScriptFixture
{
protected:
    void SetUp() override;

    /// The temporary directory's path, without a trailing separator.
    std::string dir() const;
    std::string path(const std::string& name) const { return (temp / name).string(); }
    /// The source with every DIR replaced by the temporary directory.
    std::string withDir(std::string source) const;

    /// Builds the source (DIR replaced) and runs the function; false when either fails.
    /// A String result is kept for returnedText().
    bool run(const std::string& source, const char* declaration = "void main()");
    /// The bytes of the String the last run returned; "<null>" for a null handle.
    std::string returnedText() const;
    /// A global variable of the last module, by name.
    template <class T> T global(const char* name) const
    {
        asIScriptModule* module = engine()->GetModule("test");
        return *static_cast<T*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }

    test::TempDir temp;
    SharedPtr<qRefBase> returned_;
};

} // namespace qalder
