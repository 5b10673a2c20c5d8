#include "script/ScriptRegistrar.h"

#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include "scene/Locator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsWorlds.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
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

/// A value-type property of a script type: "void set_X(const V &in)" with a getter of V.
struct ValueProperty
{
    std::string type;
    std::string name;
    std::string valueType;
};

/// Every setter taking a value type by const reference that the list pairs with a getter
/// returning that type (a copy or a reference), in list order.
std::vector<ValueProperty> valueProperties(asIScriptEngine* engine)
{
    const std::regex setter(R"(method (\w+): void set_(\w+)\(const (\w+) ?& ?in\))");
    const std::vector<std::string> lines = readLines(DeclarationList);
    std::vector<ValueProperty> found;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, setter))
            continue;
        const asITypeInfo* info = engine->GetTypeInfoByName(m[3].str().c_str());
        if (info == nullptr || (info->GetFlags() & asOBJ_VALUE) == 0)
            continue;
        const std::regex getter("method " + m[1].str() + ": (const )?" + m[3].str() + " ?&? get_" + m[2].str() +
                                R"(\(\)( const)?)");
        for (const std::string& other : lines) {
            if (std::regex_match(other, getter)) {
                found.push_back({m[1], m[2], m[3]});
                break;
            }
        }
    }
    return found;
}

class ValuePropertyTest : public test::ScriptFixture
{
protected:
    test::PhysicsWorlds worlds;
};

// A getter bound with the wrong calling convention (a reference returned where the declaration
// returns a value) hands the script garbage, not an error: each value property is set and read
// back from a script on a real instance of its type.
TEST_F(ValuePropertyTest, EveryValuePropertyRoundTripsFromAScript)
{
    // How a script makes a `thing` of each type. No script can make a Locator (only loaded
    // models carry them): the test hands one in as `given`.
    const std::map<std::string, std::string> makers = {
        {"Transform", "Transform thing;"},
        {"Light", "Light@ thing = PointLight();"},
        {"PointLight", "PointLight@ thing = PointLight();"},
        {"SpotLight", "SpotLight@ thing = SpotLight(1);"},
        {"DirectionalLight", "DirectionalLight@ thing = DirectionalLight();"},
        {"Camera", "Camera@ thing = Camera(1, 1, 0.1f, 100);"},
        {"Emitter", "Emitter@ thing = Emitter();"},
        {"Entity", "Entity@ thing = Entity();"},
        {"Object", "Object@ thing = Object();"},
        {"Locator", "Locator@ thing = given;"},
        {"Proxy", "Proxy@ thing = scene.world.createProxy(PT_DYNAMIC);"},
        {"PlatformProxy", "PlatformProxy@ thing = scene.world.createPlatformProxy();"},
        {"CharacterProxy", "CharacterProxy@ thing = scene.world.createCharacterProxy();"},
        {"World", "World@ thing = scene.world;"},
        {"OpenALListener", "OpenALListener@ thing = OpenALDevice().createContext(scene).getListener();"},
        {"OpenALSource", "OpenALSource@ thing = OpenALDevice().createContext(scene).createSource();"},
        {"Ragdoll", "Ragdoll@ thing = Ragdoll();"},
        {"GuiElement", "GuiElement@ thing = Panel();"},
        {"Label", "Label@ thing = Label(null, \"\");"},
        {"Panel", "Panel@ thing = Panel();"},
    };
    // A value no property leaves as zero, and its text. Unit vectors and rotations survive
    // setters that normalise.
    const std::map<std::string, std::pair<std::string, std::string>> samples = {
        {"Vector3", {"Vector3(0, 0.6f, 0.8f)", "v.toString()"}},
        {"Quaternion", {"Quaternion(Vector3(0, 0.6f, 0.8f), 0.5f)", "v.toString()"}},
        {"Color", {"Color(0.25f, 0.5f, 0.75f, 0.125f)", "String(v.r) + \" \" + v.g + \" \" + v.b + \" \" + v.a"}},
        {"Transform",
         {"Transform(Quaternion(Vector3(0, 0.6f, 0.8f), 0.5f), Vector3(1, 2, 3), Vector3(1, 1, 1))", "v.toString()"}},
    };
    // Properties whose setter refuses every value by design, with the reason.
    const std::map<std::string, std::string> skipped = {
        {"CharacterProxy.force", "a character takes no forces"},
        {"CharacterProxy.torque", "a character takes no torques"},
        {"CharacterProxy.angularFactor", "a character has no angular factor"},
        {"CharacterProxy.linearFactor", "a character has no linear factor"},
    };
    // Only a skinned model, loaded with the skeleton maker installed, gives these; the
    // skeleton tests cover their transforms.
    const std::set<std::string> unmade = {"Skeleton", "Bone"};
    SharedPtr<Locator> given(new Locator(String("given"), Transform()));
    const std::vector<ValueProperty> properties = valueProperties(engine());
    ASSERT_GT(properties.size(), 50u);
    for (const ValueProperty& p : properties) {
        SCOPED_TRACE(p.type + "." + p.name);
        if (skipped.count(p.type + "." + p.name) != 0 || unmade.count(p.type) != 0)
            continue;
        auto maker = makers.find(p.type);
        auto sample = samples.find(p.valueType);
        ASSERT_NE(maker, makers.end()) << "no maker for " << p.type;
        ASSERT_NE(sample, samples.end()) << "no sample of " << p.valueType;
        const std::string& v = p.valueType;
        const std::string code = "Scene scene(Partition());\n"
                                 "String text(const " +
                                 v + "& in v) { return " + sample->second.second +
                                 "; }\n"
                                 "String@ result(Locator@ given) {\n  " +
                                 maker->second +
                                 "\n"
                                 "  " +
                                 v + " value = " + sample->second.first +
                                 ";\n"
                                 "  thing." +
                                 p.name +
                                 " = value;\n"
                                 "  " +
                                 v + " back = thing." + p.name +
                                 ";\n"
                                 "  return text(back) + \" | \" + text(value);\n"
                                 "}\n";
        const std::string got = resultWith(code.c_str(), "String@ result(Locator@)", given.get());
        const size_t bar = got.find(" | ");
        if (bar == std::string::npos) {
            ADD_FAILURE() << got << "\n" << code;
            continue;
        }
        EXPECT_EQ(got.substr(0, bar), got.substr(bar + 3));
    }
}

} // namespace
