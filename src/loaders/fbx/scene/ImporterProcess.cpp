#include "loaders/fbx/scene/ImporterProcess.h"

#include "loaders/fbx/scene/DescriptorMessage.h"
#include "loaders/fbx/scene/ImporterProtocol.h"
#include "loaders/fbx/scene/ModelShare.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qalder::fbx {
namespace {

namespace protocol = importer_protocol;
using Clock = std::chrono::steady_clock;

constexpr const char* IMPORTER_NAME = "QalderImporter";

std::atomic<ImportRunner*> chosenRunner{nullptr};
std::atomic<int> stopDescriptor{-1};

std::string seconds(uint32_t milliseconds)
{
    std::string text = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03u", milliseconds % 1000);
        std::string digits(fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += digits;
    }
    return text + " s";
}

// Whether the game is ending (see setImportStopDescriptor).
bool gameEnding()
{
    pollfd p{stopDescriptor.load(), POLLIN, 0};
    return p.fd >= 0 && poll(&p, 1, 0) > 0;
}

// Waits until the descriptor is ready for `events`: false once the deadline passes or the game
// is ending.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p[] = {{fd, events, 0}, {stopDescriptor.load(), POLLIN, 0}};
        const int ready = poll(p, 2, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready > 0 && p[1].revents != 0)
            return false;
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the read or write that follows reports it
    }
}

enum class Transfer
{
    Done,
    Closed,
    TimedOut,
};

Transfer sendAll(int fd, const char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return Transfer::TimedOut;
        } else {
            return Transfer::Closed;
        }
    }
    return Transfer::Done;
}

// One byte that carries an open file's descriptor to the other end.
Transfer sendDescriptor(int fd, int descriptor, Clock::time_point deadline)
{
    DescriptorMessage sent;
    sent.carry(descriptor);
    for (;;) {
        const ssize_t n = sendmsg(fd, &sent.message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == 1)
            return Transfer::Done;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return Transfer::TimedOut;
        } else {
            return Transfer::Closed;
        }
    }
}

Transfer receiveAll(int fd, char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLIN, deadline))
                return Transfer::TimedOut;
        } else {
            return Transfer::Closed;
        }
    }
    return Transfer::Done;
}

// The descriptor that the next byte on the channel carries, -1 for none or for more than one (all
// closed). The descriptors beside bytes read by receiveAll the system closes.
Transfer receiveDescriptor(int fd, int& descriptor, Clock::time_point deadline)
{
    DescriptorMessage received;
    for (;;) {
        const ssize_t n = recvmsg(fd, &received.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n == 1) {
            descriptor = received.take();
            return Transfer::Done;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLIN, deadline))
                return Transfer::TimedOut;
        } else {
            return Transfer::Closed;
        }
    }
}

// Whether the process has ended, leaving it to be reaped by stop().
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

} // namespace

ImportRunner& importRunner()
{
    if (ImportRunner* chosen = chosenRunner.load())
        return *chosen;
    // Never destroyed: a load on another thread may still use it while the game exits, and the
    // importer ends by itself once the game's end of its socket closes.
    static ImporterProcess* shared = new ImporterProcess();
    return *shared;
}

void setImportRunner(ImportRunner* runner)
{
    chosenRunner.store(runner);
}

void setImportStopDescriptor(int descriptor)
{
    stopDescriptor.store(descriptor);
}

ImporterProcess::ImporterProcess(std::string executable) : executable_(std::move(executable)) {}

ImporterProcess::~ImporterProcess()
{
    stop(addressSpace_);
}

std::string ImporterProcess::defaultExecutable()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string beside;
    if (length > 0) {
        const std::string path(self, static_cast<size_t>(length));
        beside = path.substr(0, path.rfind('/') + 1) + IMPORTER_NAME;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    if (const char* named = std::getenv("QALDER_IMPORTER"); named != nullptr && *named != '\0')
        return named;
    return beside.empty() ? std::string(IMPORTER_NAME) : beside;
}

bool ImporterProcess::start(uint64_t addressSpaceBytes, std::string& reason)
{
    if (executable_.empty())
        executable_ = defaultExecutable();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        reason = std::string("the importer could not be started: ") + std::strerror(errno);
        return false;
    }
    // Above the descriptor the importer expects its end at, so that the move there clears the
    // close-on-exec flag.
    const int childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, protocol::CHANNEL_FD + 1);
    close(ends[1]);
    if (childEnd < 0) {
        close(ends[0]);
        reason = std::string("the importer could not be started: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childEnd, protocol::CHANNEL_FD);
    posix_spawn_file_actions_addclosefrom_np(&actions, protocol::CHANNEL_FD + 1);
    // Default signal handling and none blocked, whatever the game's threads do; a group of its
    // own, so that a Ctrl-C meant for the game reaches the game alone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGALRM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string limit = std::to_string(addressSpaceBytes);
    std::string program = executable_;
    char* argv[] = {program.data(), limit.data(), nullptr};
    // The heap's large blocks are faulted in by huge pages where the system offers them on
    // request: a large model's page faults cost as much as its import. glibc's checked allocator
    // is not asked for: it costs a tenth of a small model's load and up to two fifths of a large
    // one's, and what the importer hands back is read as untrusted whatever its heap went through.
    std::string tunables = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
    char* envp[] = {tunables.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(childEnd);
    if (spawned != 0) {
        close(ends[0]);
        reason = "the importer could not be started (" + executable_ + "): " + std::strerror(spawned);
        return false;
    }
    pid_ = pid;
    channel_ = ends[0];
    addressSpace_ = addressSpaceBytes;
    served_ = 0;
    return true;
}

std::string ImporterProcess::stop(uint64_t addressSpaceBytes, int graceMilliseconds)
{
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ <= 0)
        return {};
    // An importer whose end of the socket closed is ending: its descriptors close before it can
    // be waited for. It gets a moment to finish, so that its status is known.
    if (graceMilliseconds > 0) {
        const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (handle >= 0) {
            pollfd p{handle, POLLIN, 0};
            while (poll(&p, 1, graceMilliseconds) < 0 && errno == EINTR) {
            }
            close(handle);
        }
    }
    // An importer that has ended keeps its status through the kill.
    int status = 0;
    const pid_t waited = waitpid(pid_, &status, WNOHANG);
    // Killed only while it is surely ours: once waited for, its number may be another's.
    if (waited == 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (waited == 0)
        return "the importer stopped answering";
    if (waited < 0)
        return "the importer ended";
    if (WIFSIGNALED(status)) {
        const char* name = sigdescr_np(WTERMSIG(status));
        return "the importer ended with signal " + std::to_string(WTERMSIG(status)) + " (" + (name ? name : "unknown") +
               ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == protocol::OUT_OF_MEMORY_EXIT)
        return "the importer went past its address-space limit of " + std::to_string(addressSpaceBytes >> 20) + " MiB";
    return "the importer ended with exit status " + std::to_string(WEXITSTATUS(status));
}

ImporterProcess::Outcome ImporterProcess::exchange(int descriptor, uint64_t size, const ImportLimits& limits,
                                                   ImporterAnswer& answer, std::string& reason)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeMilliseconds);
    const uint64_t space = requestSpace_ = importAddressSpace(size, limits.addressSpaceBytes);
    char header[sizeof size + sizeof limits.timeMilliseconds + sizeof space];
    std::memcpy(header, &size, sizeof size);
    std::memcpy(header + sizeof size, &limits.timeMilliseconds, sizeof limits.timeMilliseconds);
    std::memcpy(header + sizeof size + sizeof limits.timeMilliseconds, &space, sizeof space);
    Transfer sent = sendAll(channel_, header, sizeof header, deadline);
    if (sent == Transfer::Done)
        sent = sendDescriptor(channel_, descriptor, deadline);
    if (sent != Transfer::Done)
        return sent == Transfer::TimedOut ? Outcome::TimedOut : Outcome::Ended;
    uint8_t kind = 0;
    uint64_t length = 0;
    Transfer received = receiveAll(channel_, reinterpret_cast<char*>(&kind), sizeof kind, deadline);
    if (received == Transfer::Done)
        received = receiveAll(channel_, reinterpret_cast<char*>(&length), sizeof length, deadline);
    if (received != Transfer::Done)
        return received == Transfer::TimedOut ? Outcome::TimedOut : Outcome::Ended;
    // The importer cannot have made more than its address space holds, and the game reads the
    // scene within the same share.
    if ((kind != protocol::SCENE && kind != protocol::SCENE_BYTES && kind != protocol::REFUSED) || length > space ||
        (kind == protocol::REFUSED && length > 4096) ||
        (kind == protocol::SCENE_BYTES && (length == 0 || length > protocol::SMALL_SCENE_BYTES))) {
        reason = "the importer's answer is malformed";
        return Outcome::Ended;
    }
    if (kind == protocol::REFUSED) {
        std::string refusal(static_cast<size_t>(length), '\0');
        received = receiveAll(channel_, refusal.data(), refusal.size(), deadline);
        if (received != Transfer::Done)
            return received == Transfer::TimedOut ? Outcome::TimedOut : Outcome::Ended;
        reason = std::move(refusal);
        return Outcome::Refused;
    }
    if (kind == protocol::SCENE_BYTES) {
        received = receiveAll(channel_, answer.hold(static_cast<size_t>(length)), static_cast<size_t>(length),
                              deadline);
        if (received == Transfer::Done)
            return Outcome::Scene;
        answer.reset();
        return received == Transfer::TimedOut ? Outcome::TimedOut : Outcome::Ended;
    }
    int scene = -1;
    received = receiveDescriptor(channel_, scene, deadline);
    if (received != Transfer::Done)
        return received == Transfer::TimedOut ? Outcome::TimedOut : Outcome::Ended;
    if (scene < 0) {
        reason = "the importer's answer is malformed (not one memory file)";
        return Outcome::Ended;
    }
    // The answer counts against the model's share while it is held: one past it is refused before
    // it is mapped, for mapping faults it all in, a sparse file's holes too.
    if (length > limits.modelBytes) {
        close(scene);
        reason = ModelShare(limits.modelBytes).reason();
        return Outcome::Refused;
    }
    // The mapping keeps the file: the descriptor is not needed past it.
    const bool mapped = answer.map(scene, length, reason);
    close(scene);
    return mapped ? Outcome::Scene : Outcome::Ended;
}

bool ImporterProcess::run(int descriptor, uint64_t size, const ImportLimits& limits, ImporterAnswer& answer,
                          std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer.reset();
    // A load started once the game is ending would only start an importer to end it.
    if (gameEnding()) {
        reason = "the game is ending";
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        // An importer started with another limit, or one that has ended since, is replaced.
        if (pid_ > 0 && (addressSpace_ != limits.addressSpaceBytes || hasEnded(pid_)))
            stop(addressSpace_);
        if (pid_ <= 0 && !start(limits.addressSpaceBytes, reason))
            return false;
        const bool fresh = served_ == 0;
        std::string malformed;
        Outcome outcome;
        try {
            outcome = exchange(descriptor, size, limits, answer, malformed);
        } catch (...) {
            // An exchange cut short leaves its answer unread in the channel, where the next load
            // would take it for its own: the importer goes with it.
            stop(addressSpace_);
            throw;
        }
        switch (outcome) {
        case Outcome::Scene: ++served_; return true;
        case Outcome::Refused:
            ++served_;
            reason = std::move(malformed);
            return false;
        case Outcome::TimedOut:
            stop(addressSpace_);
            reason = gameEnding() ? "the game is ending"
                                  : "the importer took longer than " + seconds(limits.timeMilliseconds);
            return false;
        case Outcome::Ended:
            reason = stop(requestSpace_, malformed.empty() ? 2000 : 0);
            if (!malformed.empty())
                reason = malformed;
            if (fresh || attempt > 0 || gameEnding())
                return false;
            break;
        }
    }
}

} // namespace qalder::fbx
