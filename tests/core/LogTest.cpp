#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace qalder;

// Nothing should copy a ConsoleLog.
static_assert(!std::is_copy_constructible_v<ConsoleLog> && !std::is_copy_assignable_v<ConsoleLog>);

namespace {

namespace fs = std::filesystem;

/// A temp directory of its own for each test, removed afterwards.
class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("qalder-log-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path dir_;
};

const std::regex Stamp("\\d\\d:\\d\\d:\\d\\d");

/// Checks that the content is one stamped line "HH:MM:SS: " + rest + "\n".
void expectStampedLine(const std::string& content, const std::string& rest)
{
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
        void (ILog::*write)(const String&);
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"info", &ILog::info, "Starting", "Starting"},
        {"warning", &ILog::warning, "Careful", "WARNING - Careful"},
        {"error", &ILog::error, "Broken", "ERROR - Broken"},
        {"embedded newline", &ILog::info, "two\nlines", "two\nlines"},
        {"empty text", &ILog::warning, "", "WARNING - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path("case.log");
        {
            LogFile log(file.c_str());
            (log.*c.write)(c.text);
            // Each line is flushed at once: readable before the sink closes.
            expectStampedLine(read(file), c.expected);
        }
    }
}

TEST_F(LogFileTest, OpeningTruncatesThePreviousContent)
{
    std::string file = path("Qalder.log");
    std::ofstream(file) << "a line from the previous run\n";
    LogFile log(file.c_str());
    EXPECT_EQ(read(file), "");
    log.info("fresh");
    expectStampedLine(read(file), "fresh");
}

TEST_F(LogFileTest, UnopenableFileLosesLinesQuietly)
{
    LogFile log(path("missing-dir/Qalder.log").c_str());
    EXPECT_NO_THROW(log.error("nowhere to go"));
}

TEST(LogFileConcurrency, LinesFromSeveralThreadsNeverInterleave)
{
    fs::path file = fs::temp_directory_path() / ("qalder-log-threads-" + std::to_string(::getpid()) + ".log");
    constexpr int Threads = 4;
    constexpr int Lines = 300;
    {
        LogFile log(file.c_str());
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([&log, t] {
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
    fs::remove(file);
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
    const Case cases[] = {
        {"warning", 0, false, "WARNING - Something odd\n"},
        {"warning from a String", 0, true, "WARNING - Something odd\n"},
        {"fatal", 1, false, "ERROR - Something odd\n"},
        {"fatal from a String", 1, true, "ERROR - Something odd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        std::string thrown;
        bool result = true;
        try {
            result = c.viaString ? reportError(c.level, String("Something odd")) : reportError(c.level, "Something odd");
        } catch (const QalderException& e) {
            thrown = e.text();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        if (c.level == 0) {
            EXPECT_FALSE(result); // warns and returns
            EXPECT_EQ(thrown, "");
        } else {
            EXPECT_EQ(thrown, "Something odd");
        }
    }
}

TEST(Logger, FatalErrorWithoutSinksStillThrows)
{
    Logger::destroy();
    testing::internal::CaptureStdout();
    std::string thrown;
    try {
        reportError(1, "after exit");
    } catch (const QalderException& e) {
        thrown = e.text();
    }
    bool warned = reportError(0, "quiet");
    std::string console = testing::internal::GetCapturedStdout();
    Logger::create(); // the rest of the test program logs again
    EXPECT_EQ(thrown, "after exit");
    EXPECT_FALSE(warned);
    EXPECT_EQ(console, "");
}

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
