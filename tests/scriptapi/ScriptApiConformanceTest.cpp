#include "script/ScriptRegistrar.h"

#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include "tests/support/LogCapture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

// The checked-in list of every declaration the script API registers, in registration order.
// When an area lands, its declarations are added here as the area's documentation gives them.
const char* const DeclarationList = QALDER_SOURCE_DIR "/tests/scriptapi/declarations.txt";

std::vector<std::string> readLines(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

TEST(ScriptApiConformance, EveryRegistrationSucceedsAndMatchesTheList)
{
    LogCapture log;
    SharedPtr<ASEngine> host(new ASEngine(&registerScriptApi));
    asIScriptEngine* engine = host->getScriptEngine();
    const ScriptRegistrar::Record* record = ScriptRegistrar::findRecord(engine);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->errors, 0);

    // A rejected registration would make every build fail with an invalid configuration.
    asIScriptModule* module = engine->GetModule("conformance", asGM_ALWAYS_CREATE);
    module->AddScriptSection("empty", "void main() {}");
    EXPECT_GE(module->Build(), 0);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();

    std::vector<std::string> actual;
    for (const String& line : record->declarations)
        actual.emplace_back(line.c_str());
    std::vector<std::string> expected = readLines(DeclarationList);
    if (actual != expected) {
        // Leave the registered list in the build folder for a diff against the checked-in one.
        const std::string actualPath = QALDER_BINARY_DIR "/declarations.actual.txt";
        std::ofstream out(actualPath);
        for (const std::string& line : actual)
            out << line << "\n";
        size_t i = 0;
        while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
            ++i;
        ADD_FAILURE() << "declaration " << i + 1 << " differs: registered \""
                      << (i < actual.size() ? actual[i] : "(none)") << "\", listed \""
                      << (i < expected.size() ? expected[i] : "(none)") << "\"; the registered list is in "
                      << actualPath;
    }
}

} // namespace
