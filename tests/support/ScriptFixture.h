#pragma once

#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace qalder::test {

/// One case of a snippet table: a function body and the text it returns.
struct SnippetCase
{
    const char* name;
    const char* body;
    const char* expected;
};

/// A fresh script host with the whole script API per test, and snippets built into a module
/// of their own.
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

    /// Builds the code and calls the function, whose one parameter is a handle, with the
    /// object: the text of its String result ("(null)" for none), "!" and the exception
    /// text, or "build failed". The call's reference to the object is gone on return.
    std::string resultWith(const char* code, const char* declaration, qRefBase* object)
    {
        if (build(code) < 0)
            return "build failed";
        Argument argument(object);
        Argument value(static_cast<qRefBase*>(nullptr));
        if (!host->executeScriptFunction(module_->GetFunctionByDecl(declaration), nullptr, &argument, 1, &value))
            return "!" + exceptionText();
        auto* text = static_cast<String*>(value.reference.get());
        return text ? text->c_str() : "(null)";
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

    /// Per case, builds the prelude and then the body between `open` and `close` (by default
    /// the body of "String@ result()"), and expects the text result() gives (see result()).
    void expectResults(std::span<const SnippetCase> cases, std::string_view prelude = {},
                       std::string_view open = "String@ result() { ", std::string_view close = " }")
    {
        for (const SnippetCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::string code = std::string(prelude) + std::string(open) + c.body + std::string(close);
            EXPECT_EQ(result(code.c_str()), c.expected);
        }
    }

    SharedPtr<ASEngine> host{new ASEngine(&registerScriptApi)};
    asIScriptModule* module_ = nullptr;
};

} // namespace qalder::test
