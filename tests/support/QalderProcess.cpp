/*
 * Runs the engine executable as a child with a merged environment, output redirected into its game
 * folder and SIGINT and SIGTERM reset to their defaults. The object holds the child's pid until
 * one of the waits reaps it through ended(), which clears pid_; from then on signals, further
 * waits and the destructor do nothing, so a reused pid is never signalled. Waits poll waitpid with
 * WNOHANG against a steady-clock deadline. Child lookup and processor time read /proc stat files
 * through statFields. Free functions prepare game folders and watch processes this one does not
 * own.
 */
#include "tests/support/QalderProcess.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// This process's own environment, copied into the child's below.
extern char** environ;

namespace qalder::test {

namespace {

using Clock = std::chrono::steady_clock;

// True only for an entry "NAME=..." of exactly this name: "PATH=/bin" is named "PATH" but not
// "PAT", since the character after the prefix must be '='.
bool named(const std::string& entry, const std::string& name)
{
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// The fields of a process's /proc stat file after its command name, the state first (the name,
// in parentheses, may hold spaces); empty when there is no such process. `name` (if given) gets
// the command name.
std::istringstream statFields(pid_t pid, std::string* name = nullptr)
{
    // Read with one call: a stream reading a process that ends meanwhile throws.
    std::string stat(1024, '\0');
    const int file = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    // At most 1024 bytes are read; a failed open or read leaves the string empty, which has no
    // parentheses and so yields an empty stream whose first extraction fails.
    const ssize_t length = file >= 0 ? read(file, stat.data(), stat.size()) : -1;
    if (file >= 0)
        close(file);
    stat.resize(length > 0 ? static_cast<size_t>(length) : 0);
    const size_t nameStart = stat.find('(');
    // The last ')' is taken so that a name holding ')' itself stays whole: "12 (a) b) S 1" gives
    // the name "a) b" and the fields " S 1".
    const size_t nameEnd = stat.rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart)
        return std::istringstream();
    if (name != nullptr)
        *name = stat.substr(nameStart + 1, nameEnd - nameStart - 1);
    // The stream starts with the space after ')', so its first extraction is the state.
    return std::istringstream(stat.substr(nameEnd + 1));
}

} // namespace

QalderProcess::QalderProcess(std::filesystem::path folder, const Environment& extra,
                             const std::filesystem::path& executable)
    : folder_(std::move(folder))
{
    // The defaults that keep the engine headless, before the caller's variables are merged in.
    Environment settings = {{"SDL_VIDEODRIVER", "dummy"}, {"QALDER_NO_MESSAGE_BOX", "1"}};
    // A variable given twice would reach Qalder twice, and getenv() takes the first: the
    // caller's value replaces the default instead.
    for (const auto& setting : extra) {
        // A variable already known has its value replaced in place; a name given twice in extra
        // ends with its last value, since the first was pushed already.
        auto same = std::find_if(settings.begin(), settings.end(),
                                 [&setting](const auto& known) { return known.first == setting.first; });
        if (same != settings.end())
            same->second = setting.second;
        else
            settings.push_back(setting);
    }
    std::vector<std::string> variables;
    // Inherited variables that a setting names are dropped, so each setting reaches the child
    // exactly once, after the rest.
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced || named(*entry, setting.first);
        if (!replaced)
            variables.emplace_back(*entry);
    }
    for (const auto& setting : settings)
        variables.push_back(setting.first + "=" + setting.second);
    // envp points into the strings of variables, which must not change until posix_spawn has run.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child in this order: change directory, then open standard input,
    // output and error, the last two truncated at every start.
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_ / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Started as from a terminal: a runner that ignores SIGINT (a background job) must not
    // pass that on, or SDL leaves Ctrl-C alone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // Only with POSIX_SPAWN_SETSIGDEF does posix_spawn apply the set of signals to reset.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // An empty executable path means the build's own, named by QALDER_EXE.
    std::string exe = executable.empty() ? std::string(QALDER_EXE) : executable.string();
    char* argv[] = {exe.data(), nullptr};
    int spawned = posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so strerror is given that
    // value.
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start Qalder: ") + std::strerror(spawned));
    }
}

QalderProcess::~QalderProcess()
{
    if (pid_ > 0) {
        // Killed and reaped at once so that no zombie outlives the object.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// On timeout the process is killed and reaped but exited_ stays false and endingSignal_ 0. With a
// limit of zero the loop never runs and the process is killed at once.
int QalderProcess::waitForExit(std::chrono::seconds limit)
{
    if (pid_ <= 0)
        return -1;
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            return ended(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

// The whole log is read again every 20 ms; the process ending does not cut the wait short.
bool QalderProcess::waitForLog(const std::string& text, std::chrono::seconds limit) const
{
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void QalderProcess::signal(int number) const
{
    if (pid_ > 0)
        kill(pid_, number);
}

// Each round first reaps if possible, so a signal only goes to a pid not yet reaped; `sent` counts
// successful kill calls only.
int QalderProcess::signalUntilExit(int number, int& sent, std::chrono::seconds limit)
{
    if (pid_ <= 0)
        return -1;
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            return ended(status);
        // Not reaped yet, so the pid is still this process's.
        if (kill(pid_, number) == 0)
            ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A zero limit kills and reaps at once and returns -1.
    return waitForExit(std::chrono::seconds(0));
}

// Exit code 3 gives 3 and no ending signal; an end by SIGTERM gives -1 with endingSignal_ holding
// SIGTERM.
int QalderProcess::ended(int status)
{
    pid_ = -1;
    exited_ = true;
    endingSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Scans every numeric /proc entry for a process whose parent field equals pid_ and whose command
// name matches; the kernel keeps at most 15 characters of that name, so a longer command never
// matches. A process gone between listing and reading yields an empty stream and is passed over.
pid_t QalderProcess::waitForChild(const std::string& command, std::chrono::seconds limit) const
{
    auto deadline = Clock::now() + limit;
    while (pid_ > 0 && Clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string entryName = entry.path().filename().string();
            // Entries such as "self" are not processes.
            if (entryName.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto pid = static_cast<pid_t>(std::stol(entryName));
            std::string name;
            std::istringstream fields = statFields(pid, &name);
            std::string state;
            pid_t parent = 0;
            if (fields >> state >> parent && parent == pid_ && name == command)
                return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::chrono::milliseconds QalderProcess::cpuTime() const
{
    if (pid_ <= 0)
        return std::chrono::milliseconds(0);
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the state.
    std::istringstream fields = statFields(pid_);
    std::string field;
    // Reads and discards the 11 fields from the state up to utime.
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    const long ticks = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second, 250 user and 50 system ticks give 300 * 1000 / 100 = 3000 ms; 100
    // is assumed when sysconf fails.
    return std::chrono::milliseconds((user + system) * 1000 / (ticks > 0 ? ticks : 100));
}

std::string QalderProcess::log() const
{
    // The engine writes its log as Qalder.log in its working directory, the game folder.
    return readFile(folder_ / "Qalder.log");
}

std::string QalderProcess::standardOutput() const
{
    return readFile(folder_ / "stdout.txt");
}

std::string QalderProcess::standardError() const
{
    return readFile(folder_ / "stderr.txt");
}

std::filesystem::path qalderWithImporter(const std::filesystem::path& folder, const std::filesystem::path& importer)
{
    // Linked where the file system allows: Qalder finds its importer beside its own file, which a
    // symbolic link would not move.
    for (const auto& [from, to] : {std::pair{std::filesystem::path(QALDER_EXE), folder / "Qalder"},
                                   std::pair{importer, folder / "QalderImporter"}}) {
        std::error_code failed;
        std::filesystem::create_hard_link(from, to, failed);
        if (failed)
            std::filesystem::copy_file(from, to);
    }
    return folder / "Qalder";
}

// Checked at least once even with a zero limit; an unreadable stat file counts as gone and state
// "Z" as ended.
bool waitForProcessEnd(pid_t pid, std::chrono::seconds limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        std::string state;
        if (!(statFields(pid) >> state) || state == "Z")
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void writeGame(const std::filesystem::path& folder, const std::string& mainScript)
{
    // Both files are overwritten each time.
    std::ofstream(folder / "config.ini", std::ios::binary) << "[General]\nMainScript=main.as\n";
    std::ofstream(folder / "main.as", std::ios::binary) << mainScript;
}

void writeDemoGame(const std::filesystem::path& folder, const std::string& mainScript)
{
    // Without overwrite options, a folder already holding any of the demo's files makes the copy
    // throw.
    std::filesystem::copy(std::filesystem::path(QALDER_SOURCE_DIR) / "demo", folder,
                          std::filesystem::copy_options::recursive);
    std::ofstream(folder / "Scripts" / "main.as") << mainScript;
}

} // namespace qalder::test
