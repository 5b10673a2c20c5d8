#pragma once

#include "core/Event.h"
#include "core/Observable.h"

#include <cstdint>
#include <vector>

namespace qalder {

class TimerSchedule;

/// Fires its elapsed event each time its period has accumulated, once or in a loop. Times are
/// in milliseconds. Created stopped; updated by its Control's schedule on the game job, or
/// directly through update.
class Timer : public Observable
{
public:
    /// Fatal when a looping timer's period is below 1.1920929e-7 (0 or negative): it would
    /// fire without end; fatal for any timer whose period is NaN or infinite.
    Timer(float period, bool loop);
    /// Leaves its schedule.
    ~Timer() override;

    /// Runs from the accumulated time.
    void start();
    /// Holds, keeping the accumulated time.
    void pause();
    /// Holds and forgets the accumulated time.
    void stop();
    /// Adds dt (milliseconds) while running and fires once per whole period accumulated: a
    /// looping timer catches up (at most 1000 expiries per update; more are dropped, with one
    /// warning per timer) and keeps the remainder, a one-shot timer fires once and stops.
    /// Observers hear update type 255 before each fire.
    void update(float dt);

    /// Fired at each expiry; scripts reach it as a field.
    Event elapsed;

    Event& get_elapsed() { return elapsed; }
    float getPeriod() const { return period_; }
    /// Includes the time that passed on the schedule since the timer last ran.
    float getAccumulated() const;
    bool isLooping() const { return loop_; }
    bool isStopped() const { return stopped_; }

private:
    friend class TimerSchedule;

    static constexpr uint32_t NotQueued = ~0u;

    /// Takes the schedule's time since the timer last ran into the accumulated time.
    void catchUp();
    /// Whether the schedule's pass holds the last reference: everyone else let go of the timer.
    bool isLetGo() const;

    float period_ = 0.0f;
    float accumulated_ = 0.0f;
    bool loop_ = false;
    bool stopped_ = true;
    bool warnedDropped_ = false;
    /// Whether queueIndex_ is in the schedule's heap or among the timers started during a pass.
    bool startedDuringPass_ = false;
    /// Set while the schedule's pass holds the timer for its update.
    bool heldByPass_ = false;

    TimerSchedule* schedule_ = nullptr;
    /// The schedule's clock when the accumulated time was last brought up to it.
    double syncedAt_ = 0.0;
    uint32_t queueIndex_ = NotQueued;
    /// Position in the schedule's list of every timer it knows.
    uint32_t listIndex_ = NotQueued;
};

/// The timers of one Control: running timers wait in a heap by due time, so a pass costs
/// O(log N) per timer that fires and nothing for the others. Timers due at the same time fire
/// in address order. Game job only.
class TimerSchedule
{
public:
    TimerSchedule() = default;
    /// Its timers live on unscheduled: their update is then up to their holders.
    ~TimerSchedule();
    TimerSchedule(const TimerSchedule&) = delete;
    TimerSchedule& operator=(const TimerSchedule&) = delete;

    /// Takes a timer that has no schedule yet; it runs here once started.
    void add(Timer* timer);
    /// Advances the clock by dt milliseconds and fires every timer due by then, earliest first,
    /// each catching up in full as Timer::update does. A callback may start, stop or destroy any
    /// timer; a timer started by one waits for the next pass.
    void advance(float dt);

    uint32_t timerCount() const { return static_cast<uint32_t>(timers_.size()); }
    double now() const { return clock_; }

private:
    friend class Timer;

    void remove(Timer* timer);
    /// Queues a running timer by its due time (or for the next pass while one runs).
    void schedule(Timer* timer);
    void unschedule(Timer* timer);
    /// A running timer and the schedule's clock at which its next period is complete: kept
    /// beside the pointer, so that the heap's comparisons stay in the heap's own memory.
    struct Entry
    {
        double due;
        Timer* timer;
    };

    static bool before(const Entry& a, const Entry& b);
    void siftUp(uint32_t index);
    void siftDown(uint32_t index);
    void place(const Entry& entry, uint32_t index);

    std::vector<Timer*> timers_;
    std::vector<Entry> heap_;
    std::vector<Timer*> startedDuringPass_;
    double clock_ = 0.0;
    bool passing_ = false;
};

} // namespace qalder
