#pragma once

#include "core/String.h"

#include <cstdint>

namespace qalder {

/// Keeps one remote system's warnings to a bounded rate, so that a flood of hostile packets
/// cannot flood the log: a burst of lines, then one per interval. The lines held back are
/// counted, and the next line that gets through says how many there were.
class WarningLimiter
{
public:
    static constexpr uint32_t Burst = 5;
    static constexpr uint64_t IntervalMs = 1000;

    /// True when a line may be logged now (`nowMs` is a steady clock's milliseconds), with the
    /// count of those held back before added to the text; false when it is held back.
    bool allow(String& text, uint64_t nowMs);
    /// As allow, at the steady clock's present time.
    bool allow(String& text);
    /// Logs the text as a warning when allowed.
    void warn(String text);

private:
    uint32_t tokens_ = Burst;
    uint64_t refilledAt_ = 0;
    uint64_t heldBack_ = 0;
    bool started_ = false;
};

} // namespace qalder
