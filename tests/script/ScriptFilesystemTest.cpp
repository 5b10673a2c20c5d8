/*
 * Exercises the script Filesystem type through the real host. A Filesystem starts at the process
 * working directory, changeCurrentPath moves it, and isDir, getDirs and getFiles answer relative
 * to the current path. Expected paths are written with DIR and passed through withDir before they
 * are compared with getCurrentPath.
 */
#include "ScriptTestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qalder;

namespace {

namespace fs = std::filesystem;

/// Scripts on the real host, in a temporary directory (DIR) that holds Sub/ and file.txt.
class ScriptFilesystemTest : public HostScriptTest
{
protected:
    // The base SetUp runs first, so path() already points into the temporary directory. The
    // ofstream writes "x" and closes at the end of its statement.
    void SetUp() override
    {
        HostScriptTest::SetUp();
        fs::create_directory(path("Sub"));
        std::ofstream(path("file.txt")) << "x";
    }

    /// Runs "String@ main()" of the source and returns its text.
    std::string runForText(const std::string& source)
    {
        // Ignores run's result. A script that fails still returns whatever returnedText gives, so
        // the comparison is where the failure shows.
        run(source, "String@ main()");
        return returnedText();
    }
};

TEST_F(ScriptFilesystemTest, StartsAtTheWorkingDirectory)
{
    EXPECT_EQ(runForText("String@ main() { Filesystem f; return f.getCurrentPath(); }"), fs::current_path().string());
}

// Every case first sets an absolute start and then applies one change, with a result of true only
// for an existing directory. A failed change keeps the start. "sub" finds Sub but is kept in the
// spelling it was given. Backslashes, traced: the C++ literal "Sub\\\\..\\\\Sub" is Sub\..\Sub in
// the script, which becomes Sub/../Sub, and ".." removes the first Sub, leaving DIR/Sub.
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
        {"dot-dot takes away the name before it", "DIR/Sub", "..", true, "DIR"},
        {"missing directory keeps the path", "DIR", "nothing", false, "DIR"},
        {"a file is no directory", "DIR", "file.txt", false, "DIR"},
        {"trailing separators removed", "DIR", "Sub//", true, "DIR/Sub"},
        {"trailing backslash of an absolute path removed", "/", "DIR\\\\", true, "DIR"},
        {"dots and repeated separators go", "DIR", ".//Sub/./", true, "DIR/Sub"},
        {"backslashes become separators", "DIR", "Sub\\\\..\\\\Sub", true, "DIR/Sub"},
        {"the root stays the root", "DIR", "/", true, "/"},
        {"dot-dot at the root stays at the root", "/", "../..//..", true, "/"},
        {"a name with a drive letter is absolute", "DIR", "C:\\\\x", false, "DIR"},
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
        EXPECT_EQ(global<bool>("result"), c.isDirectory);
    }
}

// Names are matched regardless of case, absolute paths are accepted too, and main returns null
// because only the expect() calls matter.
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

// SubLink, a symbolic link to a directory, is listed among the directories. Other/inner.txt is not
// listed, because the listing looks at one level only.
TEST_F(ScriptFilesystemTest, ListsDirectoriesApartFromFiles)
{
    fs::create_directory(path("Other"));
    std::ofstream(path("Other/inner.txt")) << "x";
    fs::create_directory_symlink(path("Sub"), path("SubLink"));
    // names() sorts each list, so the text does not depend on the order of directory iteration.
    // After the failed change to "nothing", the lists still come from DIR.
    std::string text = runForText(R"(
        String@ names(Array<String@>@ list)
        {
            list.sortAsc();
            String@ text = "";
            for (uint i = 0; i < list.length; ++i)
                text += list[i] + ";";
            return text;
        }
        String@ main()
        {
            Filesystem f;
            expect(f.changeCurrentPath("DIR"));
            String@ text = "dirs " + names(f.getDirs()) + " files " + names(f.getFiles());
            expect(!f.changeCurrentPath("nothing"));
            expect(f.getDirs().length == 3);
            expect(f.getFiles().length == 1);
            return text;
        })");
    EXPECT_EQ(text, "dirs Other;Sub;SubLink; files file.txt;");
}

} // namespace
