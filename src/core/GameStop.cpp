#include "core/GameStop.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qalder {

void requestGameStop()
{
    const int descriptor = gameStopDescriptor();
    if (descriptor < 0)
        return;
    // Never read: once counted, it stays readable for every later wait. A few requests cannot
    // overflow its count, so the write does not fail.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
}

int gameStopDescriptor()
{
    static const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return descriptor;
}

} // namespace qalder
