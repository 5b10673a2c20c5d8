/*
 * Checks the script math functions. expectResults wraps each expression into "String@ result() {
 * return String(expression); }" and compares the returned text with the expected string.
 */
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::SnippetCase;

namespace {

class ScriptMathTest : public test::ScriptFixture
{};

// closeTo with an explicit 0.01 accepts 100 against 101 because the difference of 1 is 1% of 100.
// When one value is zero, the comparison is absolute instead. A NaN is not close even to itself,
// while equal infinities are close. fraction keeps the sign, so -1.25 gives -0.25, and abs of
// -0.0f must give the bit pattern 0, which means the sign bit is cleared.
TEST_F(ScriptMathTest, FunctionsGiveTheStatedResults)
{
    // Each case is an expression that result() returns as a String.
    const SnippetCase cases[] = {
        {"closeTo within the default epsilon", "closeTo(1.0f, 1.000001f)", "true"},
        {"closeTo outside the default epsilon", "closeTo(1.0f, 1.0001f)", "false"},
        {"closeTo compares against zero absolutely", "closeTo(0.0f, fpFromIEEE(uint(71362)))", "false"},
        {"closeTo of zero and the smallest subnormal", "closeTo(0.0f, fpFromIEEE(uint(1)))", "true"},
        {"closeTo with an explicit epsilon", "closeTo(100.0f, 101.0f, 0.01f)", "true"},
        {"closeTo in double precision", "closeTo(1.0, 1.0 + 1e-12)", "true"},
        {"closeTo in double precision, too far", "closeTo(1.0, 1.0 + 1e-8)", "false"},
        {"NaN is close to nothing", "closeTo(fpFromIEEE(uint(0x7fc00000)), fpFromIEEE(uint(0x7fc00000)))", "false"},
        {"equal infinities are close", "closeTo(fpFromIEEE(uint(0x7f800000)), fpFromIEEE(uint(0x7f800000)))", "true"},
        {"fraction keeps the sign", "fraction(-1.25f)", "-0.25"},
        {"fraction of a whole number", "fraction(2.0f)", "0"},
        {"fpToIEEE of one", "fpToIEEE(1.0f)", "1065353216"},
        {"fpFromIEEE of one", "fpFromIEEE(uint(1065353216))", "1"},
        {"double bit patterns round-trip", "fpFromIEEE(fpToIEEE(0.1)) == 0.1", "true"},
        {"abs of negative zero clears the sign", "fpToIEEE(abs(-0.0f))", "0"},
        {"pow", "pow(2.0f, 10.0f)", "1024"},
        {"sqrt", "sqrt(2.25f)", "1.5"},
        {"atan2 keeps the quadrant", "atan2(-1.0f, -1.0f) < -2.0f", "true"},
        {"floor and ceil", "floor(-1.5f) + ceil(1.2f)", "0"},
        {"log10", "log10(1000.0f)", "3"},
    };
    expectResults(cases, {}, "String@ result() { return String(", "); }");
}

} // namespace
