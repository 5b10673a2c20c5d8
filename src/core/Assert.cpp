#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

#if defined(QALDER_ASAN) || defined(QALDER_TSAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace qalder {

void assertFailed(const char* condition, const char* file, int line) noexcept
{
    // Straight to stderr: the failed invariant may be in the logger itself.
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
#if defined(QALDER_ASAN) || defined(QALDER_TSAN)
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

} // namespace qalder
