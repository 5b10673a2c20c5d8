// TreeCpu [-s] [-C FOLDER] COMMAND...: runs the command (in FOLDER) with its output thrown away
// and prints the CPU time of its whole process tree, the wall time and its exit status. The tree
// is waited for to the last process, also those that outlive the command (the importer a game
// started ends a moment after the game), as their reaper. With -s the tree gets no transparent
// huge pages, whatever it asks (as on a system set to `never`, or one too fragmented for them).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int first = 1;
    bool smallPages = false;
    const char* folder = nullptr;
    if (first < argc && std::strcmp(argv[first], "-s") == 0) {
        smallPages = true;
        ++first;
    }
    if (first + 2 < argc && std::strcmp(argv[first], "-C") == 0) {
        folder = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: TreeCpu [-s] [-C FOLDER] COMMAND...\n");
        return 2;
    }
    // Inherited by every process of the tree, the importer included.
    if (smallPages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("TreeCpu: PR_SET_THP_DISABLE");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t command = fork();
    if (command == 0) {
        if (folder != nullptr && chdir(folder) != 0)
            _exit(127);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        execvp(argv[first], argv + first);
        _exit(127);
    }
    int status = 0;
    for (;;) {
        int ended = 0;
        const pid_t pid = wait(&ended);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            break;
        if (pid == command)
            status = ended;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    const double system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    const double wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("cpu=%.3f user=%.3f sys=%.3f wall=%.3f peak=%ldMiB status=%d\n", user + system, user, system, wall,
                usage.ru_maxrss / 1024, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
