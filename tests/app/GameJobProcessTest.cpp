#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

/// Qalder started headless in a fresh directory, its console in files there.
class GameJobProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qalder-game-job-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    void start()
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0)
                variables.emplace_back(*entry);
        }
        variables.push_back("SDL_VIDEODRIVER=dummy");
        variables.push_back("QALDER_NO_MESSAGE_BOX=1");
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string exe = QALDER_EXE;
        char* argv[] = {exe.data(), nullptr};
        int spawned = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    }

    /// The exit status once Qalder has ended, or -1 when it did not end normally in time.
    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    /// True once the log holds the text, false when it does not appear in time.
    bool waitForLog(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string log() const { return readFile(dir_ / "Qalder.log"); }

    fs::path dir_;
    pid_t pid_ = -1;
};

::testing::AssertionResult holdsInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines) {
        size_t at = text.find(line, from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in\n" << text;
        from = at + line.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(GameJobProcess, AFatalErrorInTheGameJobEndsQalderWithAnError)
{
    // No main script where config.ini points: the script host cannot load it.
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=missing.as\n";
    start();
    EXPECT_EQ(waitForExit(), 1);
    std::string missing = (fs::canonical(dir_) / "missing.as").string();
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: missing.as\n",
                                     ": ASEngine: Loading script file: missing.as\n",
                                     ": ERROR - In " + missing + ": Failed to open script file '" + missing +
                                         "' at row: 0 col: 0\n",
                                     ": ERROR - ASEngine: Error loading script file!\n",
                                     ": ERROR - Error occurred in thread: ASEngine: Error loading script file!\n"}));
    EXPECT_TRUE(holdsInOrder(readFile(dir_ / "stderr.txt"),
                             {"Error occurred in thread: ASEngine: Error loading script file!\n"}));
}

TEST_F(GameJobProcess, AMainScriptThatDoesNotCompileEndsQalderWithAnError)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    std::ofstream(dir_ / "main.as") << "void main(Control@ control)\n{\n    int x = ;\n}\n";
    start();
    EXPECT_EQ(waitForExit(), 1);
    std::string main = (fs::canonical(dir_) / "main.as").string();
    EXPECT_TRUE(holdsInOrder(log(), {": Control: Startup script: main.as\n",
                                     ": ERROR - In " + main + ": Expected expression value at row: 3 col: 13\n",
                                     ": ERROR - Error building script files. Check your Angelscript script code and try "
                                     "again.\n",
                                     ": ERROR - Error loading main script. Check log for details\n",
                                     ": ERROR - Error occurred in thread: Error loading main script. Check log for "
                                     "details\n"}));
}

TEST_F(GameJobProcess, SdlQuitEndsTheGameCleanly)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    std::ofstream(dir_ / "main.as") << "void main(Control@ control) { echo(\"main has run\"); }\n";
    start();
    // Once frames run, SIGTERM becomes SDL's quit event on the main thread.
    ASSERT_TRUE(waitForLog("main has run")) << log();
    kill(pid_, SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: main.as\n",
                                     ": ASEngine: Loading script file: main.as\n", ": main has run\n"}));
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}
