/*
 * Tests IniFile by writing each input into a per-test temporary directory, loading it, and
 * checking the returned flag, the getError text and lookups through getValue or getParam. A failed
 * load still keeps the entries parsed before the failing line, as the cases for bad headers and
 * over-long lines expect. Error strings are compared in full, so any change to IniFile's messages
 * must be copied into the constants here. The open-failure test also checks that the message names
 * the path and the system cause, and that no sections remain.
 */
#include "core/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

using namespace qalder;

using qalder::test::TempDir;

// Nothing should copy an IniFile.
static_assert(!std::is_copy_constructible_v<IniFile> && !std::is_copy_assignable_v<IniFile>);

namespace {

/// A fresh directory per test, removed afterwards.
class IniFileTest : public ::testing::Test
{
protected:
    // Turns the written file's path into the engine's String, which is the form IniFile::load
    // takes. Every case in a test reuses test.ini by default, so each write replaces the previous
    // content.
    String write(const std::string& content, const char* name = "test.ini")
    {
        return dir_.write(name, content).c_str();
    }

    TempDir dir_{"qalder-ini"};
};

// Section and key go to getValue exactly as given, including an empty section for keys that come
// before any header.
struct Lookup
{
    const char* section;
    const char* key;
    const char* value; // null: absent
};

// Malformed ends with a line feed and TooLong does not; EXPECT_STREQ compares exactly, so that
// difference is checked too.
const char* const Malformed = "IniFile: IniFile is malformatted. Missing closing ']' after section begin '['\n";
const char* const TooLong = "IniFile: Error while reading line. Make sure lines do not exceed 511 characters.";

// Gives a line of exactly length characters, not counting its terminator: "k=" plus length-2
// copies of 'v'. For example, lineOf(511) has key k and a 509-character value. The length must be
// at least 2.
std::string lineOf(size_t length)
{
    return "k=" + std::string(length - 2, 'v');
}

} // namespace

TEST_F(IniFileTest, ParsesLines)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* error; // null: the load succeeds
        std::vector<Lookup> lookups;
    };
    // The value that lineOf(511) yields; its c_str stays valid through the loop because v509
    // outlives cases.
    const std::string v509(509, 'v');
    // Tabs and CRs are dropped even inside names and values ("Gen\teral" reads as General, "b\rc"
    // as bc), while blanks are only trimmed at the ends. The length limit is exact: 511 characters
    // load, and a CR before the LF does not count, but 512 fail with TooLong. "K" alone has no '='
    // and loads with nothing to find.
    const Case cases[] = {
        {"section and key",
         "[General]\nMainScript = scripts/game.as\n",
         nullptr,
         {{"General", "MainScript", "scripts/game.as"}}},
        {"last line without line feed", "[General]\nMainScript=x.as", nullptr, {{"General", "MainScript", "x.as"}}},
        {"CR LF lines",
         "[General]\r\nMainScript=a.as\r\n\r\nB=c\r\n",
         nullptr,
         {{"General", "MainScript", "a.as"}, {"General", "B", "c"}}},
        {"TABs and CRs removed anywhere", "\t[Gen\teral]\r\r\nA\t=\tb\rc\n\t\t\n", nullptr, {{"General", "A", "bc"}}},
        {"only blanks trimmed", "[S]\n  key one  =  a b  \n", nullptr, {{"S", "key one", "a b"}}},
        {"further equals in the value", "[S]\nKey=a=b\n", nullptr, {{"S", "Key", "a=b"}}},
        {"empty value", "[S]\nKey=\nBlank =   \n", nullptr, {{"S", "Key", ""}, {"S", "Blank", ""}}},
        {"empty key", "[S]\n=v\n", nullptr, {{"S", "", "v"}}},
        {"blank key and value", "[S]\n  =  \n", nullptr, {{"S", "", ""}}},
        {"last of twice", "[S]\nK=1\nK=2\n", nullptr, {{"S", "K", "2"}}},
        {"keys before a header", "K=1\n[General]\n", nullptr, {{"", "K", "1"}, {"General", "K", nullptr}}},
        {"names are case-sensitive",
         "[general]\nMainScript=a\n",
         nullptr,
         {{"General", "MainScript", nullptr}, {"general", "MainScript", "a"}, {"general", "mainscript", nullptr}}},
        {"byte-order mark skipped",
         "\xEF\xBB\xBF[General]\nMainScript=a\n",
         nullptr,
         {{"General", "MainScript", "a"}, {"", "MainScript", nullptr}}},
        {"byte-order mark and a 511-character line",
         "\xEF\xBB\xBF" + lineOf(511) + "\n",
         nullptr,
         {{"", "k", v509.c_str()}}},
        {"byte-order mark only at the start", "[S]\n\xEF\xBB\xBFK=v\n", nullptr, {{"S", "\xEF\xBB\xBFK", "v"}}},
        {"part of a byte-order mark is text", "\xEF\xBBK=v\n", nullptr, {{"", "\xEF\xBBK", "v"}}},
        {"short file", "K", nullptr, {}},
        {"comments and junk skipped", "; note\n# [x]\njunk\n[S]\nK=v\n", nullptr, {{"S", "K", "v"}}},
        {"empty header", "[]\nK=v\n", nullptr, {{"", "K", "v"}}},
        {"511 characters", lineOf(511) + "\n", nullptr, {{"", "k", v509.c_str()}}},
        {"511 characters before CR LF", lineOf(511) + "\r\n", nullptr, {{"", "k", v509.c_str()}}},
        {"512 characters", lineOf(512) + "\n", TooLong, {{"", "k", nullptr}}},
        {"600 characters", "[S]\nA=1\n" + lineOf(600) + "\nB=2\n", TooLong, {{"S", "A", "1"}, {"S", "B", nullptr}}},
        {"600 characters, no line feed", lineOf(600), TooLong, {}},
        {"header with trailing blank", "[General] \nK=v\n", Malformed, {{"General", "K", nullptr}}},
        {"header without bracket", "[A]\nk=v\n[B\nk2=v2\n", Malformed, {{"A", "k", "v"}, {"B", "k2", nullptr}}},
        {"lone bracket", "[\n", Malformed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh IniFile for each case, so no section or error carries over from the case before.
        IniFile file;
        bool loaded = file.load(write(c.content));
        EXPECT_EQ(loaded, c.error == nullptr);
        // On success getError must be the empty string, not merely unchanged.
        EXPECT_STREQ(file.getError().c_str(), c.error ? c.error : "");
        for (const Lookup& lookup : c.lookups) {
            SCOPED_TRACE(std::string(lookup.section) + "/" + lookup.key);
            const String* value = file.getValue(lookup.section, lookup.key);
            if (lookup.value == nullptr) {
                EXPECT_EQ(value, nullptr);
            } else {
                // ASSERT returns from the whole test, so a missing value ends the remaining cases
                // rather than dereferencing null.
                ASSERT_NE(value, nullptr);
                EXPECT_STREQ(value->c_str(), lookup.value);
            }
        }
    }
}

TEST_F(IniFileTest, UnopenableFileFailsNamingTheFileAndTheCause)
{
    // A directory named like an ini file, so the open fails on its type, not on its absence.
    std::filesystem::create_directory(dir_ / "folder.ini");
    // Appending a component to a regular file's path makes the system report that the parent is
    // not a directory.
    const std::string plain = write("[General]\n").c_str();
    struct Case
    {
        std::string path;
        const char* cause;
    };
    const Case cases[] = {
        {(dir_ / "missing.ini").string(), "No such file or directory"},
        {(dir_ / "folder.ini").string(), "it is a directory"},
        {plain + "/inside.ini", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IniFile file;
        EXPECT_FALSE(file.load(c.path.c_str()));
        EXPECT_EQ(std::string(file.getError().c_str()), "IniFile: Error opening ini file " + c.path + ": " + c.cause);
        // A failed open leaves no sections behind.
        EXPECT_EQ(file.getSections().count(), 0u);
    }
}

// An empty file counts as a successful load, and no implicit "" section is created for it; keys
// above any header do create one.
TEST_F(IniFileTest, EmptyFileLoadsWithoutSections)
{
    IniFile file;
    EXPECT_TRUE(file.load(write("")));
    EXPECT_EQ(file.getSections().count(), 0u);
    EXPECT_FALSE(file.hasSection(""));
}

// Each text becomes key k0 to k6 in section N, and getParam exposes the parsed unsigned, float and
// bool forms. For example, "2.5" gives 2, and both "-1" and "99999999999" give 4294967295, the
// largest uint32_t. Only the plain word "TRUE" sets the flag; "true x" does not.
TEST_F(IniFileTest, ReadsNumbersAndFlags)
{
    struct Case
    {
        const char* text;
        uint32_t unsignedValue;
        float floatValue;
        bool boolValue;
    };
    const Case cases[] = {
        {"42", 42, 42.0f, false},
        {"2.5", 2, 2.5f, false},
        {"TRUE", 0, 0.0f, true},
        {"true x", 0, 0.0f, false},
        {"-1", 4294967295u, -1.0f, false},
        {"99999999999", 4294967295u, 99999999999.0f, false},
        {"", 0, 0.0f, false},
    };
    std::string content = "[N]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        content += "k" + std::to_string(i) + " = " + cases[i].text + "\n";
    IniFile file;
    ASSERT_TRUE(file.load(write(content)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        // Builds the same names k0..k6 through the engine's String that the content above spelled
        // with std::to_string.
        const qIniParam* param = file.getParam("N", String("k", String(uint32_t(i))));
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->unsignedValue, cases[i].unsignedValue);
        EXPECT_FLOAT_EQ(param->floatValue, cases[i].floatValue);
        EXPECT_EQ(param->boolValue, cases[i].boolValue);
    }
}

// Sections are written from S9 down to S0, and keys in the order k*7%50. Because 7 and 50 share no
// factor, that order visits each of 0 to 49 once (k=1 gives K7, k=8 gives K6), so lookups cannot
// depend on input order. Each value is s*100 plus the key number; for example, S3/K7 holds 307.
TEST_F(IniFileTest, ManySectionsAndKeysStayReachable)
{
    std::string content;
    for (int s = 9; s >= 0; --s) {
        content += "[S" + std::to_string(s) + "]\n";
        for (int k = 0; k < 50; ++k)
            content += "K" + std::to_string(k * 7 % 50) + "=" + std::to_string(s * 100 + k * 7 % 50) + "\n";
    }
    IniFile file;
    ASSERT_TRUE(file.load(write(content)));
    for (int s = 0; s < 10; ++s) {
        for (int k = 0; k < 50; ++k) {
            std::string section = "S" + std::to_string(s), key = "K" + std::to_string(k);
            const String* value = file.getValue(section.c_str(), key.c_str());
            ASSERT_NE(value, nullptr) << section << "/" << key;
            EXPECT_EQ(value->toInt(), s * 100 + k);
        }
    }
}
