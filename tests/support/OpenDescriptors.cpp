#include "tests/support/OpenDescriptors.h"

#include <filesystem>

namespace qalder::test {

size_t openDescriptors()
{
    size_t count = 0;
    // The listing's own descriptor is one of them while it is read.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace qalder::test
