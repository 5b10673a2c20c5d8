#include "tests/support/PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qalder::test {

PrivateXServer::PrivateXServer()
{
    // Xvfb writes the display number it took to this pipe once it listens.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end reaches Xvfb as descriptor 3, without the close-on-exec flag.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "Xvfb";
    std::string screen = "-screen";
    std::string screenNumber = "0";
    std::string size = "640x480x24";
    std::string displayFd = "-displayfd";
    std::string fd = "3";
    std::string noListen = "-nolisten";
    std::string tcp = "tcp";
    char* argv[] = {program.data(), displayFd.data(), fd.data(),  screen.data(), screenNumber.data(),
                    size.data(),    noListen.data(),  tcp.data(), nullptr};
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);

    std::string number;
    pollfd ready{ends[0], POLLIN, 0};
    char c = 0;
    // A busy machine may take a while to start a server; the number ends with a line feed.
    while (pid_ > 0 && poll(&ready, 1, 30000) > 0 && read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    if (c == '\n' && !number.empty())
        display_ = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    end();
}

void PrivateXServer::end()
{
    if (pid_ <= 0)
        return;
    // Not SIGKILL: a killed server leaves its lock file and socket behind.
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace qalder::test
