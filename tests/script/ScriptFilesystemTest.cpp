#include "script/addons/ScriptFilesystem.h"

#include "core/String.h"
#include "script/ScriptTestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

/// A script engine with "Filesystem" and a temporary directory holding Sub/ and file.txt;
/// DIR in a script stands for the directory's path.
class ScriptFilesystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerScriptFilesystem(script.engine()), 0) << script.messageText();
        std::string pattern = (fs::temp_directory_path() / "qalder-fsys-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directory(dir + "/Sub");
        std::ofstream(dir + "/file.txt") << "x";
    }

    void TearDown() override { fs::remove_all(dir); }

    std::string withDir(std::string text) const
    {
        for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
            text.replace(at, 3, dir);
        return text;
    }

    /// Runs "String@ main()" of the source and returns its text.
    std::string runForText(const std::string& source)
    {
        if (!script.build(withDir(source))) {
            ADD_FAILURE() << script.messageText();
            return std::string();
        }
        EXPECT_EQ(script.run("String@ main()"), asEXECUTION_FINISHED) << script.exception();
        auto* text = static_cast<String*>(script.context()->GetReturnObject());
        return text ? std::string(text->c_str(), text->length()) : std::string("<null>");
    }

    ScriptTestEngine script;
    std::string dir;
};

TEST_F(ScriptFilesystemTest, StartsAtTheWorkingDirectory)
{
    EXPECT_EQ(runForText("String@ main() { Filesystem f; return f.getCurrentPath(); }"), fs::current_path().string());
}

TEST_F(ScriptFilesystemTest, ChangesTheCurrentPath)
{
    struct Case
    {
        const char* name;
        const char* start; // an absolute path set first
        const char* change;
        bool isDirectory;
        const char* current;
    };
    const Case cases[] = {
        {"relative, in another case", "DIR", "sub", true, "DIR/sub"},
        {"dot-dot is appended", "DIR/Sub", "..", true, "DIR/Sub/.."},
        {"missing directory, path changed all the same", "DIR", "nothing", false, "DIR/nothing"},
        {"a file is no directory", "DIR", "file.txt", false, "DIR/file.txt"},
        {"trailing separators removed", "DIR", "Sub//", true, "DIR/Sub"},
        {"trailing backslash of an absolute path removed", "/", "DIR\\\\", true, "DIR"},
        {"the root stays the root", "DIR", "/", true, "/"},
        {"a name with a drive letter is absolute", "DIR", "C:\\\\x", false, "C:\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = std::string("bool result;\n"
                                         "String@ main() {\n"
                                         "  Filesystem f;\n"
                                         "  f.changeCurrentPath(\"") +
                             c.start + "\");\n  result = f.changeCurrentPath(\"" + c.change +
                             "\");\n  return f.getCurrentPath();\n}\n";
        EXPECT_EQ(runForText(source), withDir(c.current));
        auto* result = static_cast<bool*>(script.engine()->GetModule("test")->GetAddressOfGlobalVar(0));
        EXPECT_EQ(*result, c.isDirectory);
    }
}

TEST_F(ScriptFilesystemTest, TellsDirectoriesRelativeToTheCurrentPath)
{
    runForText(R"(
        String@ main()
        {
            Filesystem f;
            expect(f.changeCurrentPath("DIR"));
            expect(f.isDir("Sub"));
            expect(f.isDir("SUB"));
            expect(f.isDir("DIR/Sub"));
            expect(f.isDir("."));
            expect(!f.isDir("file.txt"));
            expect(!f.isDir("nothing"));
            expect(!f.isDir("DIR/file.txt"));
            return null;
        })");
}

} // namespace
