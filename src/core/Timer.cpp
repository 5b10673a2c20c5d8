#include "core/Timer.h"

#include "core/Error.h"

#include <cstddef>

namespace qalder {

namespace {

constexpr float PeriodEpsilon = 1.1920929e-7f;
constexpr Observable::UpdateType TimerExpired = 255;

} // namespace

Timer::Timer(float period, bool loop) : period_(period), loop_(loop)
{
    // Negative periods count as well: the update loop could never use them up.
    if (loop && period < PeriodEpsilon)
        reportError(1, "Timer set to loop with period 0 -> endless loop!");
}

void Timer::update(float dt)
{
    if (stopped_)
        return;
    accumulated_ += dt;
    while (period_ <= accumulated_) {
        // Settled before the callbacks, so that a callback's stop() keeps its 0 and its
        // start() re-arms a one-shot timer.
        accumulated_ -= period_;
        if (!loop_)
            stopped_ = true;
        notify(TimerExpired);
        elapsed_.fire();
        // A callback that paused or stopped a looping timer ends the catching up.
        if (!loop_ || stopped_)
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
