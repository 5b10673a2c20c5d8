#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Runs Qalder in a fresh working directory and reads the log it leaves there.
class ConfigStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qalder-start-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void writeConfig(const std::string& content) const
    {
        std::ofstream(dir_ / "config.ini", std::ios::binary) << content;
    }

    /// The exit code, or -1000 when the process did not exit normally.
    int run() const
    {
        pid_t child = fork();
        if (child == 0) {
            // No display is needed to start: SDL's dummy video driver stands in.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("QALDER_NO_MESSAGE_BOX", "1", 1);
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            if (!freopen("/dev/null", "w", stdout))
                _exit(127);
            execl(QALDER_EXE, QALDER_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1000;
        return static_cast<int8_t>(WEXITSTATUS(status));
    }

    std::string log() const
    {
        std::ifstream file(dir_ / "Qalder.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::filesystem::path dir_;
};

/// True when every line appears in the log, in this order, each as the text of a whole line.
::testing::AssertionResult logHoldsInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines) {
        size_t at = log.find(": " + line + "\n", from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in\n" << log;
        from = at + line.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ConfigStartupTest, LogsTheMainScriptItStartsWith)
{
    struct Case { const char* name; std::optional<std::string> config; std::vector<std::string> lines; };
    const Case cases[] = {
        {"named in config.ini", "[General]\nMainScript = game/start.as\n",
         {"Checking for and Loading Config.ini!", "Successfully loaded config file", "Starting Qalder engine",
          "Initializing SDL", "Control: Startup script: game/start.as"}},
        {"last line without line feed, CR LF", "[General]\r\nMainScript=game/crlf.as",
         {"Successfully loaded config file", "Control: Startup script: game/crlf.as"}},
        {"empty MainScript", "[General]\nMainScript=\n[GL4Deferred]\nUnlitMat=\n",
         {"Successfully loaded config file",
          "WARNING - No MainScript in section General of config.ini: using ../../Scripts/main.as",
          "Control: Startup script: ../../Scripts/main.as"}},
        {"byte-order mark", "\xEF\xBB\xBF[General]\nMainScript=game/bom.as\n",
         {"Successfully loaded config file", "Control: Startup script: game/bom.as"}},
        {"no config.ini", std::nullopt,
         {"Checking for and Loading Config.ini!",
          "WARNING - Failed to load config! Oh well, you better have some sensible settings in your script!",
          "WARNING - IniFile loader said: IniFile: Error opening ini file!\n", "Starting Qalder engine",
          "Control: Startup script: ../../Scripts/main.as"}},
        {"malformed config.ini", "[General]\nMainScript=bad.as\n" + std::string(600, 'x') + "\n",
         {"WARNING - IniFile loader said: IniFile: Error while reading line. Make sure lines do not exceed 511 "
          "characters.",
          "Control: Startup script: bad.as"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "config.ini");
        if (c.config)
            writeConfig(*c.config);
        // None of these main scripts exists: the game job's fatal error ends the run with 1.
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(logHoldsInOrder(log(), c.lines));
    }
}
