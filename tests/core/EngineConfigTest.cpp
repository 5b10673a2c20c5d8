/*
 * Tests EngineConfig::load on an ini file in a temporary directory. The fixture writes config.ini,
 * captures console output during the load, and the tests compare both the fields and the exact
 * log. MainScript comes from section General and the material names listed in defaultMaterialKeys
 * from section GL4Deferred. Three importer bounds come from section Importer, with defaults and
 * range warnings. Sections decide which fields change: a section that is present empties any of
 * its fields whose key is absent, and a section that is absent leaves its fields alone.
 */
#include "core/EngineConfig.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::TempDir;

// Nothing should copy an EngineConfig.
static_assert(!std::is_copy_constructible_v<EngineConfig> && !std::is_copy_assignable_v<EngineConfig>);

namespace {

class EngineConfigTest : public ::testing::Test
{
protected:
    // The full path of the file that write creates, as the engine's String type that load takes.
    String path() const { return (dir_ / "config.ini").c_str(); }
    void write(const std::string& content) const { dir_.write("config.ini", content); }

    /// Loads and returns what went to the console.
    std::string load(EngineConfig& config) const
    {
        // Capture spans only the load, so the returned text is exactly what loading printed.
        LogCapture log;
        config.load(path());
        return log.text();
    }

    TempDir dir_{"qalder-config"};
};

} // namespace

TEST_F(EngineConfigTest, ReadsEveryKey)
{
    // A MainScript in the wrong section is not the game's.
    std::string content = "[General]\nMainScript = game/main.as\n[GL4Deferred]\nMainScript = other.as\n";
    // Each material key's value is its own name plus ".qmat", so two fields filled from the wrong
    // key would show up.
    for (const DefaultMaterialKey& entry : defaultMaterialKeys)
        content += std::string(entry.key) + " = " + entry.key + ".qmat\n";
    write(content);
    EngineConfig config;
    std::string console = load(config);
    EXPECT_EQ(console, "Checking for and Loading Config.ini!\nSuccessfully loaded config file\n");
    EXPECT_STREQ(config.MainScript.c_str(), "game/main.as");
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        SCOPED_TRACE(entry.key);
        // Each table entry carries a pointer to the EngineConfig member it fills.
        EXPECT_EQ((config.*entry.field).c_str(), std::string(entry.key) + ".qmat");
    }
}

TEST_F(EngineConfigTest, MissingFileWarnsAndLeavesEverythingEmpty)
{
    EngineConfig config;
    std::string console = load(config);
    // The warning names a fallback script, yet MainScript itself stays empty.
    EXPECT_EQ(console,
              "Checking for and Loading Config.ini!\n"
              "WARNING - Failed to load config! Oh well, you better have some sensible settings in your script!\n"
              "WARNING - IniFile loader said: IniFile: Error opening ini file " +
                  std::string(path().c_str()) +
                  ": No such file or directory\n"
                  "WARNING - No MainScript in section General of " +
                  std::string(path().c_str()) + ": using ../../Scripts/main.as\n");
    EXPECT_TRUE(config.MainScript.isEmpty());
    for (const DefaultMaterialKey& entry : defaultMaterialKeys) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE((config.*entry.field).isEmpty());
    }
}

TEST_F(EngineConfigTest, SectionsDecideWhichFieldsChange)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* mainScript;
        const char* baseLight;
        const char* unlit;
    };
    // The cases compare fields preset to "old" values with the section rules. An unknown section
    // changes nothing. A present section with only other keys empties its absent ones. A header
    // with no keys counts as no section. A malformed header keeps what was read before it. A final
    // line without a line feed and a leading UTF-8 byte-order mark both still parse.
    const Case cases[] = {
        {"no sections keep the values", "[Other]\nMainScript=x.as\n", "old.as", "old.qmat", "old.qmat"},
        {"absent keys empty their fields", "[General]\nOther=1\n[GL4Deferred]\nUnlitMat=u.qmat\n", "", "", "u.qmat"},
        {"a header without keys makes no section", "[General]\n[GL4Deferred]\n", "old.as", "old.qmat", "old.qmat"},
        {"a bad line keeps what came before", "[General]\nMainScript=a.as\n[GL4Deferred\n", "a.as", "old.qmat",
         "old.qmat"},
        {"last line without line feed", "[General]\nMainScript=x.as", "x.as", "old.qmat", "old.qmat"},
        {"byte-order mark", "\xEF\xBB\xBF[General]\nMainScript=bom.as\n", "bom.as", "old.qmat", "old.qmat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        EngineConfig config;
        // Preset values let the cases tell a field left alone from one that was emptied.
        config.MainScript = "old.as";
        config.BaseLightMat = "old.qmat";
        config.UnlitMat = "old.qmat";
        std::string console = load(config);
        EXPECT_STREQ(config.MainScript.c_str(), c.mainScript);
        // The "No MainScript" warning appears exactly when the expected MainScript is empty.
        EXPECT_EQ(console.find("No MainScript") != std::string::npos, *c.mainScript == '\0') << console;
        EXPECT_STREQ(config.BaseLightMat.c_str(), c.baseLight);
        EXPECT_STREQ(config.UnlitMat.c_str(), c.unlit);
    }
}

// The importer's bounds: numbers read as given, absent keys at their defaults, and a value out of
// range (an address space smaller than the importer takes to start, which would bound nothing, or
// no MiB for a model) warns and keeps the default.
TEST_F(EngineConfigTest, ReadsTheImporterBounds)
{
    struct Case
    {
        const char* section;
        uint64_t mebibytes;
        double seconds;
        uint64_t modelMebibytes;
        const char* console;
    };
    // The first case, with no Importer section, gives the defaults 8192, 120 and 4096. Values are
    // checked against these ranges: 64 to 1073741824 for the address space, above 0 up to 86400
    // seconds, and 1 to 1073741824 for model memory. 1.9 MiB is taken as 1, while 63.9 and 0.5
    // fall below their minimums and -1, text and 1073741825 are rejected. Each rejection logs one
    // warning in key order and keeps the default.
    const Case cases[] = {
        {"", 8192, 120, 4096, ""},
        {"[Importer]\nAddressSpaceMiB = 2048\nTimeLimitSeconds = 2.5\nModelMemoryMiB = 65536\n", 2048, 2.5, 65536, ""},
        {"[Importer]\nAddressSpaceMiB = -1\nTimeLimitSeconds = soon\nModelMemoryMiB = lots\n", 8192, 120, 4096,
         "WARNING - AddressSpaceMiB in section Importer is no number from 64 to 1073741824: using 8192\n"
         "WARNING - TimeLimitSeconds in section Importer is no positive number up to 86400: using 120\n"
         "WARNING - ModelMemoryMiB in section Importer is no number from 1 to 1073741824: using 4096\n"},
        {"[Importer]\nAddressSpaceMiB = 64\nTimeLimitSeconds = 0.001\nModelMemoryMiB = 1.9\n", 64, 0.001, 1, ""},
        {"[Importer]\nAddressSpaceMiB = 1\nModelMemoryMiB = 1073741824\n", 8192, 120, 1073741824,
         "WARNING - AddressSpaceMiB in section Importer is no number from 64 to 1073741824: using 8192\n"},
        {"[Importer]\nAddressSpaceMiB = 63.9\nModelMemoryMiB = 0.5\n", 8192, 120, 4096,
         "WARNING - AddressSpaceMiB in section Importer is no number from 64 to 1073741824: using 8192\n"
         "WARNING - ModelMemoryMiB in section Importer is no number from 1 to 1073741824: using 4096\n"},
        {"[Importer]\nModelMemoryMiB = 1073741825\n", 8192, 120, 4096,
         "WARNING - ModelMemoryMiB in section Importer is no number from 1 to 1073741824: using 4096\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A General section with MainScript always comes first, so no MainScript warning enters
        // the expected console text.
        write(std::string("[General]\nMainScript = main.as\n") + c.section);
        EngineConfig config;
        const std::string console = load(config);
        EXPECT_EQ(config.ImporterAddressSpaceMiB, c.mebibytes);
        // Exact comparison holds because the parsed text and the literal here give the same
        // double.
        EXPECT_EQ(config.ImporterTimeLimitSeconds, c.seconds);
        EXPECT_EQ(config.ImporterModelMemoryMiB, c.modelMebibytes);
        EXPECT_EQ(console,
                  std::string("Checking for and Loading Config.ini!\nSuccessfully loaded config file\n") + c.console);
    }
}
