#include "platform/os/Clock.h"

#include <atomic>
#include <ctime>

namespace qalder {

namespace {

std::atomic<ClockSource> injected{nullptr};

} // namespace

uint64_t currentNanoseconds()
{
    if (ClockSource source = injected.load(std::memory_order_acquire))
        return source();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void setClockSource(ClockSource source)
{
    injected.store(source, std::memory_order_release);
}

} // namespace qalder
