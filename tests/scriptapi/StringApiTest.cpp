/*
 * Checks the engine's String type as scripts see it. A table of snippets compares returned text
 * for the factories, conversions, searches, edits, comparisons and assignment. An out-of-range
 * subString must become a script exception, with an error and a warning logged. The other tests
 * cover echo writing a log line, a String kept through script handles staying alive, and the
 * host's type kind map listing String as QOT_STRING. The fixture adds nothing to ScriptFixture.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

class StringApiTest : public test::ScriptFixture
{};

TEST_F(StringApiTest, ScriptsSeeTheEngineStringOperations)
{
    // Some results worth noting: toInt reads " -42x" as -42, and toFloat reads "2.5e+1" as 25.
    // replaceAll returns 4294967295 rather than a count, while removeAll returns the 5 spaces it
    // removed. A compare whose second argument is false finds "ABC" and "abc" equal, and with
    // true, 'A' (65) sorts before 'a' (97).
    const SnippetCase cases[] = {
        {"literal length", "String s = \"abc\"; return String(s.length());", "3"},
        {"negative int factory", "return String(-5);", "-5"},
        {"unsigned factory", "return String(uint(4000000000));", "4000000000"},
        {"float factory", "return String(1.5f);", "1.5"},
        {"bool factory", "return String(true);", "true"},
        {"joined factories", "return String(String(\"a\", \"b\"), \"c\", \"d\", \"e\");", "abcde"},
        {"fromInt, fromUint, fromFloat, fromBool",
         "String a; a.fromInt(-12); String b; b.fromUint(7); String c; c.fromFloat(0.25f); String d; d.fromBool(false);"
         " return a + b + c + d;",
         "-1270.25false"},
        {"toInt, toFloat, toBool",
         "String n = \" -42x\"; String f = \"2.5e+1\"; String b = \"TRUE\";"
         " return String(n.toInt()) + String(f.toFloat()) + String(b.toBool());",
         "-4225true"},
        {"toUint keeps the full range", "String s = \"4294967295\"; return String(s.toUint());", "4294967295"},
        {"toUint saturates", "String s = \"5000000000\"; return String(s.toUint());", "4294967295"},
        {"findFirst of a missing character is the length", "String s = \"hello\"; return String(s.findFirst('z'));",
         "5"},
        {"findFirst from a position", "String s = \"abcabc\"; return String(s.findFirst(\"bc\", 2));", "4"},
        {"findLast searches from the end by default", "String s = \"abcabc\"; return String(s.findLast('a'));", "3"},
        {"findLast of a text", "String s = \"abcabc\"; return String(s.findLast(\"bc\"));", "4"},
        {"replaceAll changes every one and returns the maximum",
         "String s = \"banana\"; uint r = s.replaceAll('a', 'o', 3); return s + String(r);", "bonono4294967295"},
        {"removeAll ignores the position",
         "String s = \"a b c d e\"; uint n = s.removeAll(' ', 5); return s + String(n);", "abcde5"},
        {"removeAll on an empty text", "String s; return String(s.removeAll(' ', 0));", "0"},
        {"subString", "String s = \"engine\"; return s.subString(1, 3);", "ngi"},
        {"case changes", "String s = \"MiXed\"; String l = s.getLowerCase(); s.toUpperCase(); return l + s;",
         "mixedMIXED"},
        {"compare with and without case",
         "String a = \"ABC\"; String b = \"abc\"; return String(a.compare(b, false)) + \",\" + String(a.compare(b, true) < 0);",
         "0,true"},
        {"less-than orders by bytes with case", "String a = \"B\"; String b = \"a\"; return String(a < b);", "true"},
        {"equality", "String a = \"x\"; return String(a == \"x\") + String(a != \"y\");", "truetrue"},
        {"append text and character", "String s = \"ab\"; s += \"cd\"; s += 'e'; return s;", "abcde"},
        {"assignment copies", "String a = \"one\"; String b = a; a += \"!\"; return a + b;", "one!one"},
        {"conditional expressions of Strings",
         "bool no = false; String s = no ? \"x\" : \"y\"; s += (no ? s : String(\"z\")); return s;", "yz"},
    };
    expectResults(cases);
}

TEST_F(StringApiTest, SubStringPastTheEndIsAScriptException)
{
    // Capture starts before the call, so both the String's error and the host's warning are
    // collected.
    LogCapture log;
    // Position 3 in "abc" equals the length, so it is out of bounds. The script engine prefixes
    // the native exception's message, and the leading "!" marks a failed run.
    EXPECT_EQ(result("String@ result() { String s = \"abc\"; return s.subString(3, 1); }"),
              "!Caught an exception from the application: String::subString: pos out of bounds!");
    EXPECT_NE(log.text().find("ERROR - String::subString: pos out of bounds!"), std::string::npos) << log.text();
    EXPECT_NE(
        log.text().find(
            "WARNING - Exception while running script: Caught an exception from the application: String::subString: pos out of "
            "bounds!"),
        std::string::npos);
}

TEST_F(StringApiTest, EchoWritesAnInfoLine)
{
    LogCapture log;
    EXPECT_EQ(result("String@ result() { echo(\"hello from a script\"); return \"done\"; }"), "done");
    // The echoed text must appear as a line of its own in the log.
    EXPECT_TRUE(log.hasLine("hello from a script")) << log.text();
}

TEST_F(StringApiTest, HandlesKeepStringsAliveAsLongAsTheScriptHoldsThem)
{
    // A String made by the engine, handed to a script and kept by it: the counts balance.
    EXPECT_EQ(result("String@ keep; String@ result() { @keep = String(\"kept\"); String@ other = keep; "
                     "@other = null; return keep; }"),
              "kept");
}

TEST_F(StringApiTest, KindMapHoldsStringAfterDeclarations)
{
    int id = engine()->GetTypeIdByDecl("String");
    Map<uint32_t, qObjectTypeID>& kinds = host->getTypeKindMap();
    // find gives an index below count() only when the key is present.
    uint32_t index = kinds.find(static_cast<uint32_t>(id));
    ASSERT_LT(index, kinds.count());
    EXPECT_EQ(kinds.valueAt(index), QOT_STRING);
}

} // namespace
