#include "core/GameStop.h"

#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qalder {

namespace {

std::atomic<bool> stopRequested{false};

} // namespace

void requestGameStop()
{
    if (stopRequested.exchange(true, std::memory_order_acq_rel))
        return;
    const int descriptor = gameStopDescriptor();
    if (descriptor < 0)
        return;
    // Never read: once counted, it stays readable for every later wait. A count of one cannot
    // overflow it, so the write does not fail.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
}

bool isGameStopRequested()
{
    return stopRequested.load(std::memory_order_acquire);
}

int gameStopDescriptor()
{
    static const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return descriptor;
}

} // namespace qalder
