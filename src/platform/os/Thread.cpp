/*
 * Linux helpers for threads: naming the calling thread only while a tracer is attached, finding
 * that tracer through the TracerPid field of /proc/self/status, and counting the processors in the
 * process's affinity mask.
 */
#include "platform/os/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sched.h>

namespace qalder {

void setThreadName(const char* name)
{
    if (!isDebuggerPresent())
        return;
    char shortName[16];
    // Linux thread names hold 16 bytes with the terminator, so longer names are cut to 15; strncpy
    // leaves no terminator when it fills the buffer, so the next line sets one.
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

bool isDebuggerPresent()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

unsigned processorCount()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return 1;
    int count = CPU_COUNT(&mask);
    // An empty mask or a failed read gives 1, so callers can size work by it without a zero check.
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

} // namespace qalder
