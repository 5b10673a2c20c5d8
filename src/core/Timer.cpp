#include "core/Timer.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qalder {

namespace {

constexpr float PeriodEpsilon = 1.1920929e-7f;
constexpr Observable::UpdateType TimerExpired = 255;

/// Expiries one update fires at most. A frame is at most 250 ms, so every period from 0.25 ms
/// up still catches up in full; a period far below any frame time would otherwise fire
/// millions of callbacks in one frame, which no game can mean.
constexpr uint32_t MaxExpiriesPerUpdate = 1000;

} // namespace

Timer::Timer(float period, bool loop) : period_(period), loop_(loop)
{
    // Negative periods count as well: the update loop could never use them up.
    if (loop && period < PeriodEpsilon)
        reportError(1, "Timer set to loop with period 0 -> endless loop!");
    // NaN compares false with everything and infinity is never reached: neither would fire.
    if (!std::isfinite(period))
        reportError(1, "Timer period is not a finite number!");
}

void Timer::update(float dt)
{
    if (stopped_)
        return;
    accumulated_ += dt;
    if (!(period_ <= accumulated_))
        return;
    if (!loop_) {
        // Settled before the callbacks, so that a callback's stop() keeps its 0 and its
        // start() re-arms the timer.
        accumulated_ -= period_;
        stopped_ = true;
        notify(TimerExpired);
        elapsed_.fire();
        return;
    }

    // The whole periods are counted once: subtracting a tiny period from a large sum one at a
    // time may leave the sum unchanged and never end.
    double whole = std::floor(static_cast<double>(accumulated_) / period_);
    auto remainder = static_cast<float>(static_cast<double>(accumulated_) - whole * period_);
    if (!(remainder >= 0.0f && remainder < period_))
        remainder = 0.0f;
    uint32_t expiries = whole < MaxExpiriesPerUpdate ? static_cast<uint32_t>(whole) : MaxExpiriesPerUpdate;
    if (whole > MaxExpiriesPerUpdate && !warnedDropped_) {
        warnedDropped_ = true;
        String period(String("Timer: a period of ", String(period_), " ms elapsed "));
        Logger::warning(String(period, String(static_cast<float>(whole)), " times in one update: firing ",
                               String(MaxExpiriesPerUpdate), " of them"));
    }
    for (uint32_t i = 0; i < expiries; ++i) {
        // The expiries still to come stay accumulated during each callback, so that a pause
        // keeps them for the next start and a stop() forgets them.
        float pending = remainder + static_cast<float>(expiries - 1 - i) * period_;
        accumulated_ = pending;
        notify(TimerExpired);
        elapsed_.fire();
        // A callback that paused or stopped the timer ends the catching up.
        if (stopped_ || accumulated_ != pending)
            break;
    }
}

int Timer::elapsedOffset()
{
    // Timer is not standard-layout, but has no virtual base: the offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int>(offsetof(Timer, elapsed_));
#pragma GCC diagnostic pop
}

} // namespace qalder
