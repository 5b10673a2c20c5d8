/*
 * Tests the log sinks and error reporting. LogFile writes stamped, prefixed lines to a file and
 * opens nothing but a regular file. Logger escapes control characters, reportError either warns or
 * throws, and QalderException owns its text. LogCapture collects what Logger prints to the
 * console, and fatalText runs a callable and returns the text of the fatal error it throws, or ""
 * when it returns normally. One test destroys Logger and must create it again before it ends, so
 * that later tests still log.
 */
#include "core/Log.h"
#include "core/Error.h"
#include "core/String.h"

#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::readFile;
using qalder::test::TempDir;

// Nothing should copy a ConsoleLog.
static_assert(!std::is_copy_constructible_v<ConsoleLog> && !std::is_copy_assignable_v<ConsoleLog>);

namespace {

namespace fs = std::filesystem;

/// A temp directory of its own for each test, removed afterwards.
class LogFileTest : public testing::Test
{
protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }

    TempDir dir_{"qalder-log"};
};

// regex_match must cover all eight characters, so each clock field has to be exactly two digits.
const std::regex Stamp("\\d\\d:\\d\\d:\\d\\d");

/// Checks that the content is one stamped line "HH:MM:SS: " + rest + "\n".
void expectStampedLine(const std::string& content, const std::string& rest)
{
    // Eight stamp characters plus ": " make 10, then the text and the line feed; for "Starting"
    // that is 19. ASSERT returns from this helper only, so the substr calls never run on a shorter
    // string.
    ASSERT_EQ(content.size(), 10 + rest.size() + 1);
    EXPECT_TRUE(std::regex_match(content.substr(0, 8), Stamp)) << content;
    EXPECT_EQ(content.substr(8), ": " + rest + "\n");
}

} // namespace

TEST_F(LogFileTest, WritesStampedLinesWithLevelPrefix)
{
    struct Case
    {
        const char* name;
        // A pointer to an ILog member, so each case calls info, warning or error on the same
        // LogFile through (log.*c.write).
        void (ILog::*write)(const String&);
        const char* text;
        const char* expected;
    };
    // LogFile writes an embedded line feed as it is, unlike Logger, which escapes it.
    const Case cases[] = {
        {"info", &ILog::info, "Starting", "Starting"},
        {"warning", &ILog::warning, "Careful", "WARNING - Careful"},
        {"error", &ILog::error, "Broken", "ERROR - Broken"},
        {"embedded newline", &ILog::info, "two\nlines", "two\nlines"},
        {"empty text", &ILog::warning, "", "WARNING - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one name; opening truncates, so readFile sees only this case's line.
        std::string file = path("case.log");
        {
            // The inner scope closes the sink before the next case reopens the same file.
            LogFile log(file.c_str());
            (log.*c.write)(c.text);
            // Each line is flushed at once: readable before the sink closes.
            expectStampedLine(readFile(file), c.expected);
        }
    }
}

TEST_F(LogFileTest, OpeningTruncatesThePreviousContent)
{
    std::string file = path("Qalder.log");
    // The temporary stream is flushed and closed at the end of this statement, so the old line is
    // on disk before LogFile opens the file.
    std::ofstream(file) << "a line from the previous run\n";
    LogFile log(file.c_str());
    EXPECT_TRUE(log.isOpen());
    EXPECT_EQ(readFile(file), "");
    log.info("fresh");
    expectStampedLine(readFile(file), "fresh");
}

TEST_F(LogFileTest, UnopenableFileLosesLinesQuietly)
{
    // missing-dir is never created, so the open fails; writes must then be dropped without an
    // exception.
    LogFile log(path("missing-dir/Qalder.log").c_str());
    EXPECT_NO_THROW(log.error("nowhere to go"));
}

// Each case plants something other than a regular file at the log's name. LogFile must refuse it,
// and outside.txt must stay unchanged and no outside.txt.new appear, showing nothing was written
// or created through a link.
TEST_F(LogFileTest, OpensOnlyARegularFileAndNeverThroughALink)
{
    std::string outside = path("outside.txt");
    std::ofstream(outside) << "keep me\n";
    struct Case
    {
        const char* name;
        // Captureless lambdas, so they convert to this plain function pointer.
        void (*plant)(const std::string& name, const std::string& outside);
    };
    const Case cases[] = {
        {"symbolic link to a file",
         [](const std::string& name, const std::string& target) { fs::create_symlink(target, name); }},
        {"dangling symbolic link",
         [](const std::string& name, const std::string& target) { fs::create_symlink(target + ".new", name); }},
        {"FIFO without a reader",
         [](const std::string& name, const std::string&) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        {"directory", [](const std::string& name, const std::string&) { fs::create_directory(name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = path("Qalder.log");
        // remove_all clears whatever the previous case planted (link, FIFO or directory), so plant
        // can create its own at the same name.
        fs::remove_all(name);
        c.plant(name, outside);
        {
            LogFile log(name.c_str());
            EXPECT_FALSE(log.isOpen());
            EXPECT_NO_THROW(log.info("dropped"));
        }
        EXPECT_EQ(readFile(outside), "keep me\n");
        EXPECT_FALSE(fs::exists(outside + ".new"));
    }
}

// Four threads each write 300 warnings of 200 identical letters. After the file closes, every line
// must match the whole pattern on its own, so any interleaving breaks a match or a letter run. The
// counts show no line was lost.
TEST(LogFileConcurrency, LinesFromSeveralThreadsNeverInterleave)
{
    TempDir dir("qalder-log-threads");
    fs::path file = dir / "threads.log";
    constexpr int Threads = 4;
    constexpr int Lines = 300;
    {
        LogFile log(file.c_str());
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([&log, t] {
                // The letter is 'a' + t, so writer 2 writes 'c's; the check after the match ties
                // the letter run to the writer's number.
                std::string text = "writer " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
                for (int i = 0; i < Lines; ++i)
                    log.warning(text.c_str());
            });
        }
        for (std::thread& writer : writers)
            writer.join();
    }
    std::ifstream in(file);
    const std::regex line("\\d\\d:\\d\\d:\\d\\d: WARNING - writer ([0-3]) ([a-d]{200})");
    std::string text;
    int count[Threads] = {};
    while (std::getline(in, text)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        int t = std::stoi(match[1]);
        EXPECT_EQ(match[2], std::string(200, static_cast<char>('a' + t)));
        ++count[t];
    }
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(count[t], Lines);
}

TEST(Logger, ReportErrorLevelsReachTheSinks)
{
    struct Case
    {
        const char* name;
        int level;
        bool viaString;
        const char* console;
    };
    // Level 0 logs "WARNING - " and returns false; level 1 logs "ERROR - " and throws with the
    // bare text. The const char* and String overloads must behave alike.
    const Case cases[] = {
        {"warning", 0, false, "WARNING - Something odd\n"},
        {"warning from a String", 0, true, "WARNING - Something odd\n"},
        {"fatal", 1, false, "ERROR - Something odd\n"},
        {"fatal from a String", 1, true, "ERROR - Something odd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Starts as true so a returned false is visible; at level 1 the assignment never happens,
        // because the call throws.
        bool result = true;
        std::string thrown = test::fatalText([&] {
            result = c.viaString ? reportError(c.level, String("Something odd"))
                                 : reportError(c.level, "Something odd");
        });
        EXPECT_EQ(log.text(), c.console);
        if (c.level == 0) {
            EXPECT_FALSE(result); // warns and returns
            EXPECT_EQ(thrown, "");
        } else {
            EXPECT_EQ(thrown, "Something odd");
        }
    }
}

// Text from outside (a peer's name a game echoes) must not start a log line of its own.
TEST(Logger, ControlCharactersAreWrittenEscaped)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* console;
    };
    // Line feeds inside the text become \n, CR and tab become \r and \t, and other control bytes
    // and 0x7F become \x plus two uppercase hex digits. Trailing line feeds stay real breaks, but
    // a trailing CR is still escaped, and UTF-8 bytes and backslashes pass through. The console
    // then adds its own line feed, so "\n" prints as two.
    const Case cases[] = {
        {"a forged line", "Joined: x\n12:00:00: ERROR - forged", "Joined: x\\n12:00:00: ERROR - forged\n"},
        {"return, tab, escape and delete", "a\rb\tc\x1b[31md\x7f", "a\\rb\\tc\\x1B[31md\\x7F\n"},
        {"a NUL inside", std::string("a\0b", 3), "a\\x00b\n"},
        {"trailing line feeds stay", "Destroying peer...\n\n", "Destroying peer...\n\n\n"},
        {"inner breaks escaped, trailing kept", "a\nb\n", "a\\nb\n\n"},
        {"only line feeds", "\n", "\n\n"},
        {"a trailing return is escaped", "a\r", "a\\r\n"},
        {"UTF-8 and backslashes as they are", "Zo\xc3\xab C:\\games", "Zo\xc3\xab C:\\games\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built through string_view so that the NUL case keeps its embedded zero byte, which a
        // const char* would cut off.
        const String text(std::string_view(c.text));
        LogCapture log;
        Logger::info(text);
        EXPECT_EQ(log.text(), c.console);
        // escaped() must give exactly what Logger::info printed, minus the console's closing line
        // feed.
        EXPECT_EQ(std::string(Logger::escaped(text).view()) + "\n", c.console);
    }

    LogCapture log;
    Logger::warning("tab\there");
    reportError(0, "name\nERROR - forged");
    const String lines[] = {"Error in function: f", "Script file: a\nb.as", "", "    frame\t1"};
    // The array overloads print each element escaped on its own line after a single prefix, with
    // the empty String giving an empty line; info(lines, 1) prints only the first element.
    Logger::error(lines, 4);
    Logger::info(lines, 1);
    EXPECT_EQ(log.text(), "WARNING - tab\\there\nWARNING - name\\nERROR - forged\n"
                          "ERROR - Error in function: f\nScript file: a\\nb.as\n\n    frame\\t1\n"
                          "Error in function: f\n");
}

TEST(Logger, FatalErrorWithoutSinksStillThrows)
{
    // With no sinks left, level 1 must still throw, and level 0 must return false and print
    // nothing.
    Logger::destroy();
    LogCapture log;
    std::string thrown = test::fatalText([] { reportError(1, "after exit"); });
    bool warned = reportError(0, "quiet");
    // Read before Logger::create, so only what the two calls above printed is compared.
    std::string console = log.text();
    Logger::create(); // the rest of the test program logs again
    EXPECT_EQ(thrown, "after exit");
    EXPECT_FALSE(warned);
    EXPECT_EQ(console, "");
}

// make builds the exception from a String's buffer that is freed on return, so the later text
// checks only pass if the constructor copied the text. Copy, assignment and move must each keep a
// text of their own, and nullptr must become "".
TEST(QalderException, CopiesOwnTheirText)
{
    auto make = [] {
        String text("Array index out of range!");
        return QalderException(text.c_str()); // the String dies here
    };
    QalderException original = make();
    QalderException copy(original);
    QalderException assigned("something else");
    assigned = copy;
    // Different addresses show that the copy holds its own buffer rather than sharing the
    // original's.
    EXPECT_NE(copy.text(), original.text());
    {
        QalderException moved(std::move(original));
        EXPECT_STREQ(moved.text(), "Array index out of range!");
    }
    EXPECT_STREQ(copy.text(), "Array index out of range!");
    EXPECT_STREQ(assigned.text(), "Array index out of range!");
    EXPECT_STREQ(assigned.what(), assigned.text());
    EXPECT_STREQ(QalderException(nullptr).text(), "");

    // Rethrown as a copy: it stays valid after the first exception object is gone.
    try {
        try {
            reportError(1, String("copied through handlers"));
        } catch (const QalderException& first) {
            throw QalderException(first); // the first exception object dies with this handler
        }
    } catch (const QalderException& e) {
        EXPECT_STREQ(e.text(), "copied through handlers");
    }
}
