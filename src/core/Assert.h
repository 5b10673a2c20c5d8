#pragma once

/// Q_ASSERT checks an internal invariant: on in the sanitizer builds, where a failure prints
/// the condition and where it stands, then aborts; off otherwise, where the condition is not
/// evaluated (its names still count as used). Not for bad input data, which is an error path.
#if defined(QALDER_ASAN) || defined(QALDER_TSAN)
#define QALDER_ASSERTS 1
#define Q_ASSERT(condition)                                                                                            \
    ((condition) ? static_cast<void>(0) : ::qalder::assertFailed(#condition, __FILE__, __LINE__))
#else
#define QALDER_ASSERTS 0
#define Q_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif

namespace qalder {

/// Writes "Assertion failed: condition (file:line)" with a stack trace to standard error and
/// aborts. Any thread.
[[noreturn]] void assertFailed(const char* condition, const char* file, int line) noexcept;

} // namespace qalder
