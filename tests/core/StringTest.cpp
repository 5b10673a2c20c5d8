/*
 * Exercises String through GoogleTest cases, most of them tables of inputs and expected results
 * run in a loop under SCOPED_TRACE, so a failure names its row. The cases cover conversions to and
 * from numbers and booleans, comparison, search, substrings and path helpers, and how the buffer's
 * capacity grows, shrinks and stays NUL-terminated. expectText is the shared check for length,
 * terminator and content. GlobalLocale swaps the process-wide C++ locale for one test and restores
 * it afterwards. Fatal paths are checked through test::fatalText or as a thrown QalderException.
 */
#include "core/String.h"
#include "core/Error.h"
#include "core/SharedPtr.h"

#include "tests/support/FatalError.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>

using namespace qalder;

using qalder::test::TempDir;

namespace {

/// Length, NUL at the length, and the text itself.
void expectText(const String& s, const char* text)
{
    EXPECT_EQ(s.length(), std::strlen(text));
    EXPECT_STREQ(s.c_str(), text);
    // An empty String may own no buffer at all, so the terminator at index length() is only
    // checked when getData() is non-null. c_str() is still compared with EXPECT_STREQ, so the test
    // requires it to yield a readable empty string even then.
    if (s.getData()) {
        EXPECT_EQ(s.getData()[s.length()], '\0');
    }
}

} // namespace

TEST(String, EmptyHasNoBuffer)
{
    // A default String allocates nothing, and every conversion of it falls back to zero or false.
    String empty;
    EXPECT_EQ(empty.getData(), nullptr);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.toInt(), 0);
    EXPECT_EQ(empty.toUint(), 0u);
    EXPECT_EQ(empty.toFloat(), 0.0f);
    EXPECT_FALSE(empty.toBool());
    EXPECT_EQ(String(empty).getData(), nullptr);
    // Copying from an empty String keeps the no-buffer state, and assigning it also gives up the
    // buffer that "text" had, leaving capacity 0.
    String assigned("text");
    assigned = empty;
    EXPECT_EQ(assigned.getData(), nullptr);
    EXPECT_EQ(assigned.capacity(), 0u);
}

TEST(String, ToFloat)
{
    struct Case
    {
        const char* text;
        float expected;
    };
    // Leading spaces, tabs and line breaks are skipped. Parsing stops at the first character that
    // cannot continue the number, so "12abc" gives 12 and "abc" gives 0. A fraction may start at
    // the point, as in "-.5".
    const Case cases[] = {
        {" -12.5e+2", -1250.0f},
        {"3e2", 3.0f}, // an exponent without a sign is not one
        {"1.000000e+010", 1e10f},
        {"\t\r\n+7.25", 7.25f},
        {"2.5e-1", 0.25f},
        {"12abc", 12.0f},
        {"abc", 0.0f},
        {"-.5", -0.5f},
        {"", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(String(c.text).toFloat(), c.expected);
    }
    // An absurd exponent from a file must end quickly, not loop for billions of steps.
    EXPECT_TRUE(std::isinf(String("1e+4000000000").toFloat()));
    // The matching negative exponent underflows to zero instead of running the same long loop.
    EXPECT_EQ(String("1e-4000000000").toFloat(), 0.0f);
}

TEST(String, CompareAndOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool caseSensitive;
        int compare;
        bool less;
    };
    // compare returns the difference of the first differing bytes, read as signed char. Without
    // case sensitivity it folds to upper case: "abc" against "ABD" gives 'C' - 'D' = -1. When one
    // text is a prefix of the other, the result is 1 or -1. operator< is case-sensitive: "abc" <
    // "ABD" is false because 'a' (97) is above 'A' (65).
    const Case cases[] = {
        {"abc", "ABD", false, 'C' - 'D', false},
        {"abc", "ab", true, 1, false},
        {"ab", "abc", false, -1, true},
        {"abc", "ABC", false, 0, false},
        {"abc", "ABC", true, 'a' - 'A', false},
        {"\x80", "a", true, -128 - 'a', true}, // bytes are signed
        {"", "", true, 0, false},
        // Long shared prefixes, differing in and across eight-byte runs.
        {"models/spider.fbx:mesh-a", "models/spider.fbx:mesh-b", true, 'a' - 'b', true},
        {"models/spider.fbx:MESH-a", "models/spider.fbx:mesh-b", false, 'A' - 'B', true},
        {"models/spider.fbx:MESH-AB", "MODELS/SPIDER.FBX:mesh-ab", false, 0, false},
        {"models/spider.fbx:MESH-AB", "MODELS/SPIDER.FBX:mesh-ab", true, 'm' - 'M', false},
        {"0123456789abcdef", "0123456789abcdef0", false, -1, true},
        {"01234567x", "01234567", true, 1, false},
        {"0123456\x80", "0123456a", true, -128 - 'a', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(String(c.a).compare(String(c.b), c.caseSensitive), c.compare);
        EXPECT_EQ(String(c.a) < String(c.b), c.less);
    }
    // operator== against a C string compares the whole text, so a prefix does not match.
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_FALSE(String("abc") == "abcd");
    EXPECT_FALSE(String("abc") == String("abd"));
}

TEST(String, FindFirstAndLast)
{
    enum Kind
    {
        First,
        Last
    };
    struct Case
    {
        const char* name;
        Kind kind;
        const char* text;
        const char* needle;
        bool character; // search for needle[0] as a character
        uint32_t start;
        uint32_t expected;
    };
    // A miss is reported as the string's length, not npos: "hello" without 'z' gives 5, and a
    // start past the end gives 4 for "abab". findLast takes matches beginning at or before start,
    // with npos meaning the end. In "abXab" from 2, the match at 3 is skipped and 0 is found.
    const Case cases[] = {
        {"text after a false start", First, "aaab", "aab", false, 0, 1},
        {"text scattered, not found", First, "aXbYa", "ab", false, 0, 5},
        {"text from start", First, "abab", "ab", false, 1, 2},
        {"text start past end", First, "abab", "ab", false, 9, 4},
        {"text longer than string", First, "ab", "abc", false, 0, 2},
        {"char", First, "hello", "l", true, 0, 2},
        {"char from start", First, "hello", "l", true, 3, 3},
        {"char start past end", First, "hello", "l", true, 10, 5},
        {"char absent", First, "hello", "z", true, 0, 5},
        {"last char", Last, "hello", "l", true, String::npos, 3},
        {"last char at or before start", Last, "hello", "l", true, 2, 2},
        {"last char absent", Last, "hello", "z", true, String::npos, 5},
        {"last char first position", Last, "hello", "h", true, String::npos, 0},
        {"last char of empty", Last, "", "a", true, String::npos, 0},
        {"last text", Last, "abXab", "ab", false, String::npos, 3},
        {"last text at or before start", Last, "abXab", "ab", false, 2, 0},
        {"last text absent", Last, "abXab", "ba", false, String::npos, 5},
        {"last text longer than string", Last, "ab", "abc", false, String::npos, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String s(c.text);
        uint32_t found;
        if (c.character)
            found = c.kind == First ? s.findFirst(c.needle[0], c.start) : s.findLast(c.needle[0], c.start);
        else
            found = c.kind == First ? s.findFirst(String(c.needle), c.start) : s.findLast(String(c.needle), c.start);
        EXPECT_EQ(found, c.expected);
    }
}

TEST(String, SubString)
{
    struct Case
    {
        const char* text;
        uint32_t pos;
        uint32_t count;
        const char* expected; // null: fatal error
    };
    // count is clamped to what remains, so "hello" at 2 for 100 gives "llo". pos equal to the
    // length is out of bounds even for an empty String; that is fatal in subString and throws
    // QalderException in subStringHandle.
    const Case cases[] = {
        {"hello", 2, 100, "llo"}, {"hello", 0, 2, "he"},    {"hello", 4, String::npos, "o"},
        {"hello", 1, 0, ""},      {"hello", 5, 1, nullptr}, {"", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pos));
        String s(c.text);
        if (c.expected == nullptr) {
            EXPECT_EQ(test::fatalText([&] { s.subString(c.pos, c.count); }), "String::subString: pos out of bounds!");
            EXPECT_THROW(s.subStringHandle(c.pos, c.count), QalderException);
            continue;
        }
        String sub = s.subString(c.pos, c.count);
        expectText(sub, c.expected);
        // A substring's buffer is sized exactly, so "he" has capacity 3.
        EXPECT_EQ(sub.capacity(), sub.length() + 1);
        // The script form is a fresh reference-counted String.
        SharedPtr<String> handle(s.subStringHandle(c.pos, c.count));
        expectText(*handle, c.expected);
    }
}

TEST(String, NumberConversions)
{
    struct IntCase
    {
        int32_t value;
        const char* text;
    };
    const IntCase ints[] = {{0, "0"}, {-7, "-7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        String s(c.value);
        expectText(s, c.text);
        // Any 32-bit value gets 13 bytes, more than the 12 that "-2147483648" and its terminator
        // need.
        EXPECT_EQ(s.capacity(), 13u);
        EXPECT_EQ(s.toInt(), c.value);
    }
    expectText(String(UINT32_MAX), "4294967295");

    // Every integer type picks an overload: String(size_t) must not be ambiguous.
    struct WideCase
    {
        String string;
        const char* text;
        uint32_t capacity;
    };
    // The buffer size follows the value, not the type. Values within 32-bit range keep 13 bytes,
    // even from long long. Values beyond it take 21 bytes, enough for the 20 digits of UINT64_MAX
    // or the sign and 19 digits of INT64_MIN plus the terminator. For example, UINT32_MAX + 1 as
    // uint64_t already needs 21.
    const WideCase wides[] = {
        {String(size_t(42)), "42", 13},
        {String(long(-7)), "-7", 13},
        {String(INT64_MIN), "-9223372036854775808", 21},
        {String(INT64_MAX), "9223372036854775807", 21},
        {String(UINT64_MAX), "18446744073709551615", 21},
        {String(uint64_t(UINT32_MAX) + 1), "4294967296", 21},
        {String(-1LL), "-1", 13},
        {String(0ULL), "0", 13},
        {String(static_cast<unsigned long long>(LLONG_MAX)), "9223372036854775807", 21},
        {String(static_cast<short>(-3)), "-3", 13},
    };
    for (const WideCase& c : wides) {
        SCOPED_TRACE(c.text);
        expectText(c.string, c.text);
        EXPECT_EQ(c.string.capacity(), c.capacity);
    }

    struct FloatCase
    {
        float value;
        const char* text;
    };
    // Six significant digits are kept, with exponent form where needed, so 123456789 becomes
    // "1.23457e+08".
    const FloatCase floats[] = {
        {1.5f, "1.5"}, {-0.25f, "-0.25"}, {1e10f, "1e+10"}, {123456789.0f, "1.23457e+08"}, {0.0001f, "0.0001"},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.text);
        String s(c.value);
        expectText(s, c.text);
        EXPECT_EQ(s.capacity(), s.length() + 1);
    }

    // true gets a 6-byte buffer, room for "false" and its terminator.
    String b(true);
    expectText(b, "true");
    EXPECT_EQ(b.capacity(), 6u);
    b.fromBool(false);
    expectText(b, "false");
}

TEST(String, ToIntAndToUintClampTo32Bits)
{
    struct Case
    {
        const char* text;
        int32_t asInt;
        uint32_t asUint;
    };
    // toInt clamps to INT32_MIN or INT32_MAX. toUint clamps large values to UINT32_MAX. Negative
    // text is clamped to INT32_MIN and then converted, so "-2147483649" and anything lower give
    // 2147483648u, while "-17" wraps to 4294967279.
    const Case cases[] = {
        {"42", 42, 42u},
        {"  -17xyz", -17, static_cast<uint32_t>(-17)},
        {"2147483647", INT32_MAX, 2147483647u},
        {"2147483648", INT32_MAX, 2147483648u},
        {"-2147483649", INT32_MIN, 2147483648u},
        {"4294967295", INT32_MAX, UINT32_MAX},
        {"4294967296", INT32_MAX, UINT32_MAX},
        {"99999999999999999999999", INT32_MAX, UINT32_MAX},
        {"-99999999999999999999999", INT32_MIN, 2147483648u},
        {"x1", 0, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.text).toInt(), c.asInt);
        EXPECT_EQ(String(c.text).toUint(), c.asUint);
    }
}

TEST(String, ToBool)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // Only the exact word true, in any letter case, is true; a trailing space, a prefix or "1" is
    // false.
    const Case cases[] = {{"true", true}, {"TRUE", true},   {"tRuE", true}, {"true ", false},
                          {"tru", false}, {"false", false}, {"1", false},   {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String(c.text).toBool(), c.expected);
    }
}

TEST(String, PathFunctions)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* directory;
    };
    // The directory keeps its trailing slash and is empty when the path has no slash. The
    // extension excludes the dot.
    const Case cases[] = {
        {"dir/model.3ds", "3ds", "dir/"}, {"model", "", ""},  {"model.", "", ""}, // a trailing dot names no extension
        {"a/b/c.png", "png", "a/b/"},     {"/root", "", "/"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expectText(getFileExtension(c.path), c.extension);
        expectText(getFileDirectory(c.path), c.directory);
    }
    expectText(toForwardSlashes("a\\b\\c.png"), "a/b/c.png");

    TempDir temp("qalder-string");
    const std::filesystem::path& dir = temp.path();
    std::filesystem::path file = dir / "present.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
}

TEST(String, CharacterAppendGrowsBy25AndStaysTerminated)
{
    String s("abcd");
    EXPECT_EQ(s.capacity(), 5u); // exactly full
    for (int i = 0; i < 30; ++i) {
        uint32_t before = s.length();
        s += static_cast<char>('a' + i % 26);
        EXPECT_EQ(s.length(), before + 1);
        EXPECT_EQ(std::strlen(s.c_str()), s.length());
        // When the buffer is full, a character append sets the capacity to the old length plus 25:
        // at length 4 it becomes 29, and at length 28 it becomes 53.
        if (before == 4) {
            EXPECT_EQ(s.capacity(), 29u);
        }
        if (before == 28) {
            EXPECT_EQ(s.capacity(), 53u);
        }
    }
    // A NUL character is stored like any other, so length reaches 34 even though strlen would stop
    // before it.
    s += '\0';
    EXPECT_EQ(s.length(), 34u);

    String t("ab");
    t += String("cde");
    expectText(t, "abcde");
    EXPECT_EQ(t.capacity(), 6u); // a String append grows to exactly what is needed
}

TEST(String, AppendingAndAssigningItsOwnText)
{
    String s("abc");
    // Appending a String to itself must still read the whole source while the buffer grows: "abc"
    // twice gives "abcabc", then twelve characters.
    s += s;
    expectText(s, "abcabc");
    s += s;
    expectText(s, "abcabcabcabc");

    // A pointer into our own buffer: the assignment reallocates to the shorter length.
    String t("0123456789");
    t = t.c_str() + 4;
    expectText(t, "456789");
    // Assigning the String its own c_str() leaves the text as it was.
    t = t.c_str();
    expectText(t, "456789");

    String u("xyz");
    // Self-assignment keeps the text.
    u = u;
    expectText(u, "xyz");
}

TEST(String, SetCapacityAndSetLength)
{
    // A buffer made where there was none reads as an empty text.
    String fresh;
    EXPECT_TRUE(fresh.setCapacity(16));
    expectText(fresh, "");
    EXPECT_EQ(fresh.capacity(), 16u);

    String cut("hello");
    // Shrinking below the length keeps capacity minus one characters, leaving room for the
    // terminator, so capacity 3 keeps "he".
    EXPECT_TRUE(cut.setCapacity(3));
    expectText(cut, "he");
    // Capacity zero frees the buffer, returning to the empty state.
    EXPECT_TRUE(cut.setCapacity(0));
    EXPECT_EQ(cut.getData(), nullptr);
    EXPECT_EQ(cut.length(), 0u);

    String grown("ab");
    // setLength to 40 allocates exactly 41 bytes and writes the terminator at index 40. The
    // content of the new characters is not checked.
    EXPECT_TRUE(grown.setLength(40));
    EXPECT_EQ(grown.length(), 40u);
    EXPECT_EQ(grown.capacity(), 41u);
    EXPECT_EQ(grown.getData()[40], '\0');
    EXPECT_TRUE(grown.setLength(0));
    expectText(grown, "");
}

namespace {

/// Installs a process locale for the duration of a test and restores the previous one.
struct GlobalLocale
{
    // std::locale::global returns the locale it replaced. The destructor reinstates it, even when
    // an ASSERT ends the test early.
    explicit GlobalLocale(const std::locale& locale) : previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous); }
    std::locale previous;
};

} // namespace

TEST(String, FloatFormattingUsesClassicLocale)
{
    // Floats are formatted through an iostream, which starts with the global C++ locale: a
    // locale whose numbers read "1.234,5" must not reach the text. (The C locale that
    // setlocale sets does not reach an iostream, so it needs no case of its own.)
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet created with new, so no delete is needed.
    GlobalLocale scoped(std::locale(std::locale::classic(), new CommaDecimal));
    std::ostringstream plain;
    plain << 1234.5f;
    // Confirms the locale really groups thousands with '.' and uses ',' as the decimal point,
    // before checking that String ignores it.
    ASSERT_EQ(plain.str(), "1.234,5");

    expectText(String(1.5f), "1.5");
    expectText(String(1234.5f), "1234.5");
    String s;
    s.fromFloat(-0.25f);
    expectText(s, "-0.25");
}

TEST(String, AppendingPastFourGigabytesIsFatalAndLeavesTheText)
{
    // Two 2 GiB texts would need a size beyond 32 bits: the sum must not wrap into a tiny one.
    // The pages are never written, so the test costs address space, not memory.
    String text;
    // setLength reports failure when 2 GiB cannot be reserved; the test then skips instead of
    // failing.
    if (!text.setLength(0x80000000u))
        GTEST_SKIP() << "no 2 GiB of address space";
    // 0x80000000 + 0x80000000 = 2^32 wraps to 0 in 32 bits. The append must throw instead and
    // leave the length unchanged.
    EXPECT_THROW(text += text, QalderException);
    EXPECT_EQ(text.length(), 0x80000000u);
}
