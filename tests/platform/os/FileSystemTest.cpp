/*
 * Tests the path helpers against a real tree that the fixture builds in a temporary directory
 * before each test. The tree holds a link, a pipe and two names that differ only in case. findPath
 * maps a path written in any case and with either separator onto the names on disk. pathKind,
 * findFile and listDirectory sort what a path names into directory, file, other or missing.
 * currentDirectory is checked against long and deleted working directories.
 */
#include "platform/os/FileSystem.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qalder;

using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// A directory tree written by the test: Scripts/Main.as, Data/Sub/, notes.TXT, two names
/// that differ only in case (Pair.txt, pair.TXT), a pipe and a link to Data.
class FileSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(root + "/Scripts");
        fs::create_directories(root + "/Data/Sub");
        for (const char* name : {"Scripts/Main.as", "notes.TXT", "Pair.txt", "pair.TXT"})
            std::ofstream(root + "/" + name) << "x";
        // Without the pipe, the Other cases would have nothing to test, so SetUp stops the test
        // here.
        ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
        fs::create_directory_symlink(root + "/Data", root + "/DataLink");
    }

    std::string at(const std::string& relative) const { return root + "/" + relative; }

    // dir_ must be declared before root, because root is initialized from it and members are built
    // in declaration order.
    TempDir dir_{"qalder-fs"};
    std::string root = dir_.path().string();
};

TEST_F(FileSystemTest, FindsPathsWithoutRegardToCaseOrSeparator)
{
    struct Case
    {
        const char* name;
        std::string asked;
        std::string found;
    };
    // Components are matched one by one: '..' is kept as written, and its neighbours are resolved.
    // Once a component has no match, it and everything after it stay as asked. The two pair files
    // differ first at 'P' (0x50) and 'p' (0x70), so Pair.txt comes first.
    const Case cases[] = {
        {"exact path", root + "/Scripts/Main.as", root + "/Scripts/Main.as"},
        {"other case", root + "/scripts/MAIN.AS", root + "/Scripts/Main.as"},
        {"backslashes", root + "\\SCRIPTS\\main.as", root + "/Scripts/Main.as"},
        {"dot-dot between", root + "/data/../scripts/main.as", root + "/Data/../Scripts/Main.as"},
        {"new file in an existing directory", root + "/scripts/New.as", root + "/Scripts/New.as"},
        {"nothing matches from a component on", root + "/missing/main.as", root + "/missing/main.as"},
        {"trailing separator kept", root + "/data/sub\\", root + "/Data/Sub/"},
        {"several matches: first in byte order", root + "/PAIR.txt", root + "/Pair.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findPath(c.asked), c.found);
    }
}

TEST_F(FileSystemTest, TellsWhatAPathNames)
{
    struct Case
    {
        const char* name;
        std::string path;
        PathKind kind;
    };
    // The length 13 counts "/notes.TXT" (10), the zero byte and "/x". A name cut at the zero would
    // reach an existing file, so Missing shows that the whole string is used.
    const std::string zeroInside = root + std::string("/notes.TXT\0/x", 13);
    const Case cases[] = {
        {"directory", at("data"), PathKind::Directory},
        {"file", at("NOTES.txt"), PathKind::File},
        {"link to a directory", at("datalink"), PathKind::Directory},
        {"pipe", at("pipe"), PathKind::Other},
        {"missing", at("nothing"), PathKind::Missing},
        {"empty path", std::string(), PathKind::Missing},
        {"zero byte inside the name", zeroInside, PathKind::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathKind(c.path), c.kind);
        // findFile finds regular files only.
        std::string found;
        // findFile returns true only for regular files, so directories, the pipe and missing paths
        // give false.
        EXPECT_EQ(findFile(c.path, found), c.kind == PathKind::File);
    }
    // The file as it is on disk, and one identity whatever path names it.
    std::string found, other;
    FileIdentity identity, otherIdentity;
    ASSERT_TRUE(findFile(at("NOTES.txt"), found, &identity));
    EXPECT_EQ(found, at("notes.TXT"));
    ASSERT_TRUE(findFile(at("scripts/../Notes.Txt"), other, &otherIdentity));
    EXPECT_EQ(other, at("Scripts/../notes.TXT"));
    EXPECT_EQ(identity, otherIdentity);
    ASSERT_TRUE(findFile(at("pair.txt"), other, &otherIdentity));
    EXPECT_FALSE(identity == otherIdentity);
}

TEST_F(FileSystemTest, ListsEntriesWithTheirKinds)
{
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(listDirectory(at("."), entries));
    std::vector<std::pair<std::string, PathKind>> listed;
    for (const DirectoryEntry& entry : entries)
        listed.emplace_back(entry.name.c_str(), entry.kind);
    // The listing's order is not relied on, so both sides are compared in sorted byte order.
    // Uppercase names sort before lowercase ones.
    std::sort(listed.begin(), listed.end());
    // The link is listed by what it points to, and the pipe as Other.
    const std::vector<std::pair<std::string, PathKind>> expected = {
        {"Data", PathKind::Directory},    {"DataLink", PathKind::Directory}, {"Pair.txt", PathKind::File},
        {"Scripts", PathKind::Directory}, {"notes.TXT", PathKind::File},     {"pair.TXT", PathKind::File},
        {"pipe", PathKind::Other},
    };
    EXPECT_EQ(listed, expected);

    std::vector<DirectoryEntry> sub;
    ASSERT_TRUE(listDirectory(at("DATA"), sub));
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_STREQ(sub[0].name.c_str(), "Sub");
    // A failed listing leaves the vector as it was, as the final size check shows.
    EXPECT_FALSE(listDirectory(at("nothing"), sub));
    EXPECT_FALSE(listDirectory(at("notes.TXT"), sub));
    EXPECT_EQ(sub.size(), 1u);
}

TEST(FileSystem, CurrentDirectoryFollowsTheWorkingDirectoryAndIsEmptyWhenItIsGone)
{
    TempDir dir("qalder-cwd");
    // Longer than any small fixed buffer.
    const fs::path deep = dir / (std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c'));
    fs::create_directories(deep / "gone");
    const fs::path before = fs::current_path();
    struct Restore
    {
        fs::path to;
        // Restores the working directory on every exit from the test, so later tests do not run
        // inside a deleted directory.
        ~Restore() { fs::current_path(to); }
    } restore{before};

    fs::current_path(deep);
    // canonical resolves any links in the temporary path, as the current directory reports it.
    EXPECT_EQ(currentDirectory(), fs::canonical(deep).string());
    fs::current_path(deep / "gone");
    // Removing the directory the process stands in makes the working directory unreachable, and
    // then currentDirectory must return an empty string.
    fs::remove(deep / "gone");
    EXPECT_EQ(currentDirectory(), "");
}

} // namespace
