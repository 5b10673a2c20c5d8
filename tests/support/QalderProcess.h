#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace qalder::test {

/// How long the waits below give a game by default: a busy machine runs a game several times
/// slower, and a game started beside others even more so; a wait ends as soon as it is met.
inline constexpr std::chrono::seconds ProcessWait{300};

/// The Qalder executable started in a game folder, headless (SDL's dummy video driver unless
/// the environment given says otherwise, no message boxes), with its standard output and
/// error in "stdout.txt" and "stderr.txt" there. Killed on destruction if still running.
class QalderProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    /// Starts Qalder (the build's, unless `executable` names another) with the folder as working
    /// directory; `extra` variables are set on top of this process's environment (an empty value
    /// still sets the variable).
    explicit QalderProcess(std::filesystem::path folder, const Environment& extra = {},
                           const std::filesystem::path& executable = {});
    ~QalderProcess();
    QalderProcess(const QalderProcess&) = delete;
    QalderProcess& operator=(const QalderProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0 || exited_; }

    /// The exit status once Qalder has ended; -1 when it was ended by a signal or did not end
    /// in time (it is then killed).
    int waitForExit(std::chrono::seconds limit = ProcessWait);
    /// True once the log holds the text; false when it does not appear in time.
    bool waitForLog(const std::string& text, std::chrono::seconds limit = ProcessWait) const;
    /// Sends a signal to the running process.
    void signal(int number) const;
    /// Sends the signal again and again, about every 200 µs, until the process has ended, and
    /// then gives its exit status as waitForExit does; the number of signals sent is added to
    /// `sent`.
    int signalUntilExit(int number, int& sent, std::chrono::seconds limit = ProcessWait);
    /// The signal that ended the process; 0 while it runs or when it exited by itself.
    int endingSignal() const { return endingSignal_; }
    /// A process the running one started under this command name once it has replaced its
    /// image (such as its model importer, "QalderImporter"); -1 when none appears in time.
    pid_t waitForChild(const std::string& command, std::chrono::seconds limit = ProcessWait) const;
    /// The processor time (user and system, all threads) the running process has used so far;
    /// zero once it has ended.
    std::chrono::milliseconds cpuTime() const;

    std::string log() const;
    std::string standardOutput() const;
    std::string standardError() const;

private:
    /// Records the reaped process's end; its exit status, -1 when a signal ended it.
    int ended(int status);

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int endingSignal_ = 0;
};

/// Places the build's Qalder in the folder with this program beside it as its model importer,
/// for a game that must meet an importer of the test's choosing; the path of that Qalder.
std::filesystem::path qalderWithImporter(const std::filesystem::path& folder, const std::filesystem::path& importer);

/// True once the process has ended (gone, or a zombie whoever its parent is now); false when it
/// is still running after the limit.
bool waitForProcessEnd(pid_t pid, std::chrono::seconds limit = ProcessWait);

/// Writes config.ini with "[General]\nMainScript=main.as\n" and main.as with the script into the
/// folder: the smallest game.
void writeGame(const std::filesystem::path& folder, const std::string& mainScript);

/// Copies the shipped demo game into the folder (its configuration, default materials and
/// shaders) and replaces its main script with this one.
void writeDemoGame(const std::filesystem::path& folder, const std::string& mainScript);

} // namespace qalder::test
