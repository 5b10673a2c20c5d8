#pragma once

#include <cstddef>

namespace qalder::test {

/// How many descriptors this process has open (the entries of /proc/self/fd).
size_t openDescriptors();

} // namespace qalder::test
