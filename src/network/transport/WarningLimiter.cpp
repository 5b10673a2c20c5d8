/*
 * Keeps warnings to a token bucket counted in milliseconds: allow spends a token or counts the
 * line as held back, the chained forms pass one system's lines through a shared limiter, and warn
 * logs only what allow lets through.
 */
#include "network/transport/WarningLimiter.h"

#include "core/Log.h"

#include <algorithm>
#include <chrono>

namespace qalder {

// Zero burst or interval is raised to 1, so the refill never divides by zero.
WarningLimiter::WarningLimiter(uint32_t burst, uint64_t intervalMs, const char* about)
    : burst_(std::max<uint32_t>(burst, 1)),
      intervalMs_(std::max<uint64_t>(intervalMs, 1)),
      about_(about),
      tokens_(burst_)
{
}

bool WarningLimiter::allow(String& text, uint64_t nowMs)
{
    if (!started_) {
        started_ = true;
        refilledAt_ = nowMs;
    }
    // One line earned back per interval passed, up to a full burst.
    if (nowMs > refilledAt_) {
        // E.g. burst 5, interval 1000, no tokens, refilledAt_ 0, now 2500: earned 2, tokens 2,
        // refilledAt_ 2000, keeping 500 ms toward the next token; a full bucket restarts at now.
        const uint64_t earned = (nowMs - refilledAt_) / intervalMs_;
        if (earned > 0) {
            tokens_ = static_cast<uint32_t>(std::min<uint64_t>(burst_, tokens_ + earned));
            refilledAt_ = tokens_ == burst_ ? nowMs : refilledAt_ + earned * intervalMs_;
        }
    }
    if (tokens_ == 0) {
        ++heldBack_;
        return false;
    }
    --tokens_;
    if (heldBack_ != 0) {
        text += String(" (", String(static_cast<unsigned long>(heldBack_)), " more lines about ", about_,
                       " were left out)");
        heldBack_ = 0;
    }
    return true;
}

bool WarningLimiter::allow(String& text)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return allow(text, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

bool WarningLimiter::allow(String& text, WarningLimiter& shared)
{
    // Short-circuits: the shared limiter is asked, and spends a token, only for lines this one
    // lets through.
    return allow(text) && shared.allow(text);
}

void WarningLimiter::warn(String text)
{
    if (allow(text))
        Logger::warning(text);
}

void WarningLimiter::warn(String text, WarningLimiter& shared)
{
    if (allow(text, shared))
        Logger::warning(text);
}

} // namespace qalder
