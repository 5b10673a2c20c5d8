#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult
{
    int status = -1; // exit status, or -1 when the process did not exit normally
    std::string log;
    std::string console;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// Runs Qalder in a fresh directory with the given SDL video driver; stdout goes to a file.
/// A stale "Qalder.log" is left there first, so the run must truncate it.
RunResult runQalder(const fs::path& dir, const char* videoDriver)
{
    fs::create_directories(dir);
    std::ofstream(dir / "Qalder.log") << "stale line from an earlier run\n";

    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0 && std::strncmp(*entry, "QALDER_NO_MESSAGE_BOX=", 22) != 0)
            variables.emplace_back(*entry);
    }
    variables.push_back(std::string("SDL_VIDEODRIVER=") + videoDriver);
    variables.push_back("QALDER_NO_MESSAGE_BOX=1");
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string console = (dir / "console.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::string exe = QALDER_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    RunResult result;
    int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << exe << ": " << std::strerror(spawned);
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.log = readFile(dir / "Qalder.log");
    result.console = readFile(console);
    return result;
}

} // namespace

TEST(Startup, LogsStartAndSdlInitialisationAndExitsWithItsStatus)
{
    struct Case
    {
        const char* name;
        const char* videoDriver;
        int status;
        std::vector<std::string> lines; // as the console prints them
    };
    const Case cases[] = {
        {"SDL video cannot start", "bogus", 255,
         {"Starting Qalder engine", "Initializing SDL", "ERROR - Couldn't Initialize SDL on this system"}},
        // No main script in a fresh directory: the game job's fatal error ends the run with 1.
        {"SDL video starts headless", "dummy", 1, {"Starting Qalder engine", "Initializing SDL", "Initializing Control"}},
    };
    const std::regex stamped("(\\d\\d:\\d\\d:\\d\\d): (.*)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = fs::temp_directory_path() /
                       (std::string("qalder-startup-") + c.videoDriver + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        RunResult run = runQalder(dir, c.videoDriver);
        EXPECT_EQ(run.status, c.status);

        // Configuration warnings come first and later start-up steps follow: compare the
        // lines from "Starting Qalder engine" on.
        auto fromStart = [](const std::vector<std::string>& lines, const std::string& first) {
            for (size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].size() >= first.size() &&
                    lines[i].compare(lines[i].size() - first.size(), first.size(), first) == 0)
                    return std::vector<std::string>(lines.begin() + i, lines.end());
            }
            return std::vector<std::string>();
        };
        std::vector<std::string> logLines = fromStart(splitLines(run.log), c.lines.front());
        ASSERT_GE(logLines.size(), c.lines.size()) << run.log;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(logLines[i], match, stamped)) << logLines[i];
            EXPECT_EQ(match[2], c.lines[i]);
        }
        std::vector<std::string> consoleLines = fromStart(splitLines(run.console), c.lines.front());
        ASSERT_GE(consoleLines.size(), c.lines.size()) << run.console;
        consoleLines.resize(c.lines.size());
        EXPECT_EQ(consoleLines, c.lines);
        if (c.status == 255) {
            EXPECT_EQ(logLines.size(), c.lines.size()) << "nothing follows the failed SDL start";
        }
        fs::remove_all(dir);
    }
}
