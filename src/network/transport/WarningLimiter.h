#pragma once

#include "core/String.h"

#include <cstdint>

namespace qalder {

/// Keeps warnings to a bounded rate, so that a flood of hostile packets cannot flood the log:
/// a burst of lines, then one per interval. The lines held back are counted, and the next line
/// that gets through says how many there were. One remote system's lines go through a limiter
/// of their own and then through their host's, which bounds them all together.
class WarningLimiter
{
public:
    static constexpr uint32_t Burst = 5;
    static constexpr uint64_t IntervalMs = 1000;

    /// For one remote system's lines.
    WarningLimiter() = default;
    /// `burst` lines, then one per interval; `about` says what the lines held back were about.
    WarningLimiter(uint32_t burst, uint64_t intervalMs, const char* about);

    /// True when a line may be logged now (`nowMs` is a steady clock's milliseconds), with the
    /// count of those held back before added to the text; false when it is held back.
    bool allow(String& text, uint64_t nowMs);
    /// As allow, at the steady clock's present time.
    bool allow(String& text);
    /// As allow, when `shared` allows the line too.
    bool allow(String& text, WarningLimiter& shared);
    /// Logs the text as a warning when allowed.
    void warn(String text);
    /// Logs the text as a warning when this limiter and `shared` allow it.
    void warn(String text, WarningLimiter& shared);

private:
    uint32_t burst_ = Burst;
    uint64_t intervalMs_ = IntervalMs;
    const char* about_ = "this system";
    uint32_t tokens_ = Burst;
    uint64_t refilledAt_ = 0;
    uint64_t heldBack_ = 0;
    bool started_ = false;
};

} // namespace qalder
