#include "tests/support/ImportBytes.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace qalder::test {

bool importBytes(fbx::ImportRunner& runner, std::string_view bytes, const fbx::ImportLimits& limits,
                 fbx::ImporterAnswer& answer, std::string& reason)
{
    const int file = memfd_create("qalder-test-model", MFD_CLOEXEC);
    EXPECT_GE(file, 0);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    const bool imported = runner.run(file, bytes.size(), limits, answer, reason);
    close(file);
    return imported;
}

} // namespace qalder::test
