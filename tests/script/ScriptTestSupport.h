#pragma once

// Shared by the script and script API tests: a real script host with the whole API, a
// module built from a snippet, calls through the host, and captured log lines.

#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace qalder {

namespace scripttest {

/// Collects what the log sinks print to the console ("ERROR - ...", "WARNING - ...").
class LogCapture
{
public:
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture()
    {
        if (!done_)
            testing::internal::GetCapturedStdout();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Ends the capture and returns the text.
    const std::string& text()
    {
        if (!done_) {
            text_ = testing::internal::GetCapturedStdout();
            done_ = true;
        }
        return text_;
    }

    /// Whether one whole line of the text is `line`.
    bool hasLine(const std::string& line)
    {
        const std::string& all = text();
        for (size_t start = 0; start < all.size();) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos)
                end = all.size();
            if (all.compare(start, end - start, line) == 0 && end - start == line.size())
                return true;
            start = end + 1;
        }
        return false;
    }

private:
    bool done_ = false;
    std::string text_;
};

/// A fresh host per test, and snippets built into a module of their own.
class ScriptFixture : public testing::Test
{
protected:
    asIScriptEngine* engine() const { return host->getScriptEngine(); }

    /// Builds the code into the module "test"; the compiler's result.
    int build(const char* code)
    {
        module_ = engine()->GetModule("test", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("test", code);
        return module_->Build();
    }

    /// Builds the code and calls a function returning a String handle: its text, or "!" and
    /// the exception text when the call failed, or "build failed".
    std::string result(const char* code, const char* declaration = "String@ result()")
    {
        if (build(code) < 0)
            return "build failed";
        return call(declaration);
    }

    std::string call(const char* declaration)
    {
        asIScriptFunction* function = module_->GetFunctionByDecl(declaration);
        if (function == nullptr)
            return "no function";
        Argument value(static_cast<qRefBase*>(nullptr));
        if (!host->executeScriptFunction(function, nullptr, nullptr, 0, &value))
            return std::string("!") + exceptionText();
        auto* text = static_cast<String*>(value.reference.get());
        return text ? text->c_str() : "(null)";
    }

    std::string exceptionText() const
    {
        const char* text = host->getContext()->GetExceptionString();
        return text ? text : "";
    }

    SharedPtr<ASEngine> host{new ASEngine(&registerScriptApi)};
    asIScriptModule* module_ = nullptr;
};

/// A directory of its own for each test, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("qalder-") + info->test_suite_name() + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }

    /// Writes the file (directories included) and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    std::string path(const std::string& name = "") const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace scripttest

} // namespace qalder
