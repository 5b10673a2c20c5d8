/*
 * Checks script building end to end. First it checks path normalisation through getAbsolutePath on
 * its own. It then writes whole files into a temporary directory, loads them with the host's
 * loadScriptFile and, when they compile, runs a script function and compares its int result. The
 * cases cover includes resolved relative to the including file, one copy per file however its name
 * is spelled, names that differ only in case, conditional blocks and metadata that must not
 * disturb error rows and columns, and files that cannot be opened. The error cases capture the log
 * and search it for the builder's message text.
 */
#include "script/ScriptBuilder.h"

#include "core/Error.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

// Returns the process working directory, or an empty string when getcwd fails. The relative cases
// below expect this directory as their prefix.
std::string currentDirectory()
{
    char directory[PATH_MAX];
    return getcwd(directory, sizeof directory) ? directory : "";
}

// Combines the host from ScriptFixture with a temporary directory. Each test fills that directory
// through dir.write, which returns the path of the file it wrote.
class ScriptBuilderTest : public test::ScriptFixture
{
protected:
    /// Builds the file through the host; true when it compiled.
    bool load(const std::string& path) { return host->loadScriptFile(String(path.c_str())); }
    // Looks the declaration up in the builder's module and runs it with no object and no
    // arguments. A result of -1 means no such function and -2 means execution failed, which keeps
    // both apart from the small positive values the scripts return.
    int functionResult(const char* declaration)
    {
        asIScriptFunction* function = host->getBuilder().getModule()->GetFunctionByDecl(declaration);
        if (function == nullptr)
            return -1;
        // Starts at 0; after a successful run its intVal holds the script's returned int.
        Argument result(0);
        return host->executeScriptFunction(function, nullptr, nullptr, 0, &result) ? result.intVal : -2;
    }

    // Created per test, so files from one test never reach another.
    TempDir dir;
};

// Each ".." removes the one name before it, so "/game/x/y/../../a.as" loses y and then x and
// becomes "/game/a.as". A ".." with no name before it is kept as written. "c:" is treated as an
// ordinary name, so that input counts as relative and gets the working directory in front.
TEST(ScriptBuilderPath, AbsolutePathCollapsesDotsAndSeparators)
{
    std::string cwd = currentDirectory();
    struct Case
    {
        const char* name;
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {"relative", "a.as", cwd + "/a.as"},
        {"backslashes", "\\game\\scripts\\a.as", "/game/scripts/a.as"},
        {"dot", "/game/./scripts/./a.as", "/game/scripts/a.as"},
        {"parent", "/game/scripts/../lib/a.as", "/game/lib/a.as"},
        {"two parents", "/game/x/y/../../a.as", "/game/a.as"},
        {"parent at the start stays", "/../a.as", "/../a.as"},
        {"a colon makes no name absolute", "c:/game/a.as", cwd + "/c:/game/a.as"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case name, since every case shares one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ScriptBuilder::getAbsolutePath(c.input).c_str(), c.expected.c_str());
    }
}

// main.as sits in game/lib/sub, so "./sibling.as" stays in sub and "../parent.as" reaches
// game/lib. The includes use both double and single quotes.
TEST_F(ScriptBuilderTest, IncludesResolveRelativeToTheIncludingFile)
{
    dir.write("game/lib/parent.as", "int parentValue() { return 1; }\n");
    dir.write("game/lib/sub/sibling.as", "int siblingValue() { return 2; }\n");
    std::string main = dir.write("game/lib/sub/main.as",
                                 "#include \"./sibling.as\"\n"
                                 "#include '../parent.as'\n"
                                 "int main() { return parentValue() * 10 + siblingValue(); }\n");

    ASSERT_TRUE(load(main));
    // 1 * 10 + 2 = 12, which shows that both included functions were found and compiled.
    EXPECT_EQ(functionResult("int main()"), 12);
}

TEST_F(ScriptBuilderTest, FilesIncludedTwiceAreAddedOnce)
{
    // Self-inclusion and mutual inclusion; a second copy would redefine the functions.
    dir.write("a.as", "#include \"a.as\"\n#include \"b.as\"\nint a() { return 1; }\n");
    // "./sub/../b.as" names b.as through a sub directory that does not exist. Only once the path
    // is normalised is it the same file again.
    dir.write("b.as", "#include \"a.as\"\n#include \"./sub/../b.as\"\nint b() { return 2; }\n");
    std::string main = dir.write("main.as", "#include \"a.as\"\n#include \"b.as\"\nint main() { return a() + b(); }\n");

    ASSERT_TRUE(load(main));
    EXPECT_EQ(functionResult("int main()"), 3);
    // Adding b.as once more by its absolute path is expected to return 0, which is the same
    // outcome the repeated includes depend on.
    EXPECT_EQ(host->getBuilder().addSectionFromFile(String((dir / "b.as").c_str())), 0);
}

// On a case-sensitive filesystem both files exist, so each include has to pick its exact match. 1
// + 2 = 3 shows that both compiled.
TEST_F(ScriptBuilderTest, NamesDifferingInCaseAreTwoFilesWhenBothExist)
{
    dir.write("lib.as", "int lower() { return 1; }\n");
    dir.write("Lib.as", "int upper() { return 2; }\n");
    std::string main =
        dir.write("main.as", "#include \"lib.as\"\n#include \"Lib.as\"\nint main() { return lower() + upper(); }\n");

    ASSERT_TRUE(load(main));
    EXPECT_EQ(functionResult("int main()"), 3);
}

TEST_F(ScriptBuilderTest, IncludeWrittenInAnotherCaseFindsTheFileOnce)
{
    // Scripts were written on a system that ignores case: "LIB.AS" names lib.as.
    dir.write("scripts/lib.as", "int lib() { return 4; }\n");
    // "Scripts/LIB.AS" matches only when case is ignored, and the second include names the same
    // file exactly. If both were added, lib() would be defined twice.
    std::string main = dir.write("main.as", "#include \"Scripts/LIB.AS\"\n#include \"scripts/lib.as\"\n"
                                            "int main() { return lib(); }\n");

    ASSERT_TRUE(load(main));
    EXPECT_EQ(functionResult("int main()"), 4);
}

// The nested #if blocks hold text that cannot compile, so the load fails only on undefinedName.
// That error must still report row 7, its row in the file, which means the removed lines keep
// their place in the line count. Column 21 comes from counting "int main() { return " (20
// characters) and adding one.
TEST_F(ScriptBuilderTest, ConditionalBlocksGoAndRowsStayThoseOfTheFile)
{
    std::string main = dir.write("main.as", "#if ANYTHING\n"
                                            "this is not script code {\n"
                                            "#if NESTED\n"
                                            "nor this\n"
                                            "#endif\n"
                                            "#endif\n"
                                            "int main() { return undefinedName; }\n");
    // Collects log output only while this object is alive.
    LogCapture log;
    EXPECT_FALSE(load(main));
    const std::string& text = log.text();
    EXPECT_NE(text.find("ERROR - In " + main + ": No matching symbol 'undefinedName' at row: 7 col: 21"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR - Error building script files. Check your Angelscript script code and try again."),
              std::string::npos);
}

// In "[meta] class Broken { void f() { missing(); } }", the name missing starts at column 34 only
// if the 7 characters of "[meta] " still count. So metadata is blanked out rather than deleted.
TEST_F(ScriptBuilderTest, MetadataIsBlankedAndColumnsStayThoseOfTheFile)
{
    std::string main = dir.write("main.as", "[type: \"editable\", nested [1, 2]]\n"
                                            "class Actor { [hidden] int health = 3; }\n"
                                            "[meta] class Broken { void f() { missing(); } }\n"
                                            "int main() { Actor a; return a.health; }\n");
    LogCapture log;
    EXPECT_FALSE(load(main));
    // Only the deliberate error: the metadata itself compiles away.
    const std::string& text = log.text();
    EXPECT_NE(text.find("In " + main + ": No matching symbol 'missing' at row: 3 col: 34"), std::string::npos) << text;
    // No error on rows 1 or 2 shows that the nested brackets and the member metadata [hidden]
    // produced nothing.
    EXPECT_EQ(text.find("row: 1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("row: 2 "), std::string::npos) << text;
}

// Metadata inside a namespace, followed by an include, must all compile: 3 from health plus 5 from
// lib() gives 8.
TEST_F(ScriptBuilderTest, MetadataAndIncludesCompile)
{
    dir.write("lib.as", "int lib() { return 5; }\n");
    std::string main = dir.write("main.as", "namespace game {\n"
                                            "  [component]\n"
                                            "  class Actor { [hidden] int health = 3; }\n"
                                            "}\n"
                                            "#include \"lib.as\"\n"
                                            "int main() { game::Actor a; return a.health + lib(); }\n");
    ASSERT_TRUE(load(main));
    EXPECT_EQ(functionResult("int main()"), 8);
}

// An #include placed inside a function body is left in the text, and the compiler reports it at
// its own row 2, column 1.
TEST_F(ScriptBuilderTest, DirectivesInsideFunctionBodiesReachTheCompiler)
{
    dir.write("lib.as", "int lib() { return 5; }\n");
    std::string main = dir.write("main.as", "int main() {\n"
                                            "#include \"lib.as\"\n"
                                            "  return lib(); }\n");
    LogCapture log;
    EXPECT_FALSE(load(main));
    EXPECT_NE(log.text().find("In " + main + ": "), std::string::npos);
    EXPECT_NE(log.text().find(" at row: 2 col: 1"), std::string::npos) << log.text();
}

// Three paths that cannot be read as files: a missing name, a directory and a named pipe. Each
// must end in the fatal message and log "Failed to open" at row 0, column 0.
TEST_F(ScriptBuilderTest, UnreadableFilesAreLoadErrors)
{
    std::string present = dir.write("main.as", "int main() { return 0; }\n");
    std::filesystem::create_directories(dir / "folder.as");
    // mkfifo creates a named pipe. As the case name says, opening it would block, so if this case
    // finishes, the builder failed on the pipe without hanging.
    ASSERT_EQ(mkfifo((dir / "pipe.as").c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", (dir / "missing.as").string()},
        {"directory", (dir / "folder.as").string()},
        {"named pipe (opening it would block)", (dir / "pipe.as").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // fatalText runs the load and returns the text of the fatal error it raises.
        EXPECT_EQ(test::fatalText([&] { load(c.path); }), "ASEngine: Error loading script file!");
        EXPECT_NE(log.text().find("ERROR - In " + c.path + ": Failed to open script file '" + c.path +
                                  "' at row: 0 col: 0"),
                  std::string::npos)
            << log.text();
    }
    // After the three failures the same host still loads a readable file.
    EXPECT_TRUE(load(present));
}

// A missing include surfaces as a QalderException thrown by load. The log names the absolute path
// that "gone.as" resolves to, next to main.as.
TEST_F(ScriptBuilderTest, MissingIncludeFailsTheIncludingFile)
{
    std::string main = dir.write("main.as", "#include \"gone.as\"\nint main() { return 0; }\n");
    LogCapture log;
    EXPECT_THROW(load(main), QalderException);
    std::string gone = (dir / "gone.as").string();
    EXPECT_NE(log.text().find("Failed to open script file '" + gone + "'"), std::string::npos) << log.text();
}

} // namespace
