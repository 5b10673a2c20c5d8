#include "core/Timer.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <atomic>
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

Timer::~Timer()
{
    if (schedule_)
        schedule_->remove(this);
}

void Timer::catchUp()
{
    if (schedule_ && !stopped_) {
        accumulated_ += static_cast<float>(schedule_->clock_ - syncedAt_);
        syncedAt_ = schedule_->clock_;
    }
}

void Timer::start()
{
    if (!stopped_)
        return;
    stopped_ = false;
    if (schedule_) {
        syncedAt_ = schedule_->clock_;
        schedule_->schedule(this);
    }
}

void Timer::pause()
{
    catchUp();
    stopped_ = true;
    if (schedule_)
        schedule_->unschedule(this);
}

void Timer::stop()
{
    accumulated_ = 0.0f;
    stopped_ = true;
    if (schedule_)
        schedule_->unschedule(this);
}

bool Timer::isLetGo() const
{
    return heldByPass_ &&
           ReferenceBlock::strongOf(ReferenceBlock::of(this)->count.load(std::memory_order_acquire)) == 1;
}

float Timer::getAccumulated() const
{
    if (schedule_ && !stopped_)
        return accumulated_ + static_cast<float>(schedule_->clock_ - syncedAt_);
    return accumulated_;
}

void Timer::update(float dt)
{
    if (stopped_)
        return;
    // Called directly on a timer that waits in a schedule: it is due at another time now.
    struct Rekey
    {
        Timer* timer;
        ~Rekey()
        {
            TimerSchedule* schedule = timer->schedule_;
            if (schedule && timer->queueIndex_ != NotQueued && !timer->startedDuringPass_) {
                schedule->unschedule(timer);
                schedule->schedule(timer);
            }
        }
    } rekey{this};
    accumulated_ += dt;
    if (!(period_ <= accumulated_))
        return;
    if (!loop_) {
        // Settled before the callbacks, so that a callback's stop() keeps its 0 and its
        // start() re-arms the timer.
        accumulated_ -= period_;
        stopped_ = true;
        notify(TimerExpired);
        elapsed.fire();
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
        elapsed.fire();
        // A callback that paused or stopped the timer ends the catching up, and so does one
        // that dropped its last handle: a timer its script let go of fires no more.
        if (stopped_ || accumulated_ != pending || isLetGo())
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// The schedule

TimerSchedule::~TimerSchedule()
{
    for (Timer* timer : timers_) {
        timer->catchUp();
        timer->schedule_ = nullptr;
        timer->queueIndex_ = Timer::NotQueued;
        timer->listIndex_ = Timer::NotQueued;
    }
}

void TimerSchedule::add(Timer* timer)
{
    timer->schedule_ = this;
    timer->listIndex_ = static_cast<uint32_t>(timers_.size());
    timers_.push_back(timer);
    if (!timer->stopped_) {
        timer->syncedAt_ = clock_;
        schedule(timer);
    }
}

void TimerSchedule::remove(Timer* timer)
{
    unschedule(timer);
    // The last timer fills the gap: the list has no order.
    Timer* last = timers_.back();
    timers_[timer->listIndex_] = last;
    last->listIndex_ = timer->listIndex_;
    timers_.pop_back();
    timer->schedule_ = nullptr;
    timer->listIndex_ = Timer::NotQueued;
}

bool TimerSchedule::before(const Entry& a, const Entry& b)
{
    if (a.due != b.due)
        return a.due < b.due;
    return a.timer < b.timer;
}

void TimerSchedule::place(const Entry& entry, uint32_t index)
{
    heap_[index] = entry;
    entry.timer->queueIndex_ = index;
}

void TimerSchedule::siftUp(uint32_t index)
{
    const Entry entry = heap_[index];
    while (index > 0) {
        uint32_t parent = (index - 1) / 2;
        if (!before(entry, heap_[parent]))
            break;
        place(heap_[parent], index);
        index = parent;
    }
    place(entry, index);
}

void TimerSchedule::siftDown(uint32_t index)
{
    const Entry entry = heap_[index];
    const auto count = static_cast<uint32_t>(heap_.size());
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && before(heap_[child + 1], heap_[child]))
            ++child;
        if (!before(heap_[child], entry))
            break;
        place(heap_[child], index);
        index = child;
    }
    place(entry, index);
}

void TimerSchedule::schedule(Timer* timer)
{
    if (timer->queueIndex_ != Timer::NotQueued)
        return;
    if (passing_) {
        timer->startedDuringPass_ = true;
        timer->queueIndex_ = static_cast<uint32_t>(startedDuringPass_.size());
        startedDuringPass_.push_back(timer);
        return;
    }
    timer->startedDuringPass_ = false;
    const double due = timer->syncedAt_ + static_cast<double>(timer->period_) -
                       static_cast<double>(timer->accumulated_);
    timer->queueIndex_ = static_cast<uint32_t>(heap_.size());
    heap_.push_back(Entry{due, timer});
    siftUp(timer->queueIndex_);
}

void TimerSchedule::unschedule(Timer* timer)
{
    const uint32_t index = timer->queueIndex_;
    if (index == Timer::NotQueued)
        return;
    timer->queueIndex_ = Timer::NotQueued;
    if (timer->startedDuringPass_) {
        Timer* last = startedDuringPass_.back();
        startedDuringPass_.pop_back();
        // The last one may be this timer: it must not get its old place back.
        if (last != timer) {
            startedDuringPass_[index] = last;
            last->queueIndex_ = index;
        }
        return;
    }
    const Entry last = heap_.back();
    heap_.pop_back();
    if (last.timer == timer)
        return;
    place(last, index);
    // The moved timer may belong above or below the gap.
    siftUp(index);
    siftDown(last.timer->queueIndex_);
}

void TimerSchedule::advance(float dt)
{
    clock_ += static_cast<double>(dt);
    passing_ = true;
    struct EndPass
    {
        TimerSchedule* self;
        ~EndPass()
        {
            self->passing_ = false;
            // Timers started during the pass join the heap for the next one.
            std::vector<Timer*> started;
            started.swap(self->startedDuringPass_);
            for (Timer* timer : started) {
                timer->queueIndex_ = Timer::NotQueued;
                self->schedule(timer);
            }
        }
    } endPass{this};
    while (!heap_.empty() && heap_.front().due <= clock_) {
        Timer* timer = heap_.front().timer;
        unschedule(timer);
        // Held for its update: a delegate may drop the last reference to its own timer. One
        // that nobody holds yet is skipped.
        SharedPtr<Timer> held = SharedPtr<Timer>::fromBlock(ReferenceBlock::of(timer));
        // Still running and not queued again by a callback: on to its next period, also when a
        // callback raised.
        struct Requeue
        {
            TimerSchedule* self;
            Timer* timer;
            ~Requeue()
            {
                timer->heldByPass_ = false;
                if (timer->schedule_ == self && !timer->stopped_)
                    self->schedule(timer);
            }
        } requeue{this, timer};
        if (!held)
            continue;
        const auto elapsed = static_cast<float>(clock_ - timer->syncedAt_);
        timer->syncedAt_ = clock_;
        timer->heldByPass_ = true;
        timer->update(elapsed);
    }
}

} // namespace qalder
