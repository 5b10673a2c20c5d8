#pragma once

#include "core/Event.h"
#include "core/Observable.h"

namespace qalder {

/// Fires its elapsed event each time its period has accumulated, once or in a loop. Times are
/// in milliseconds. Created stopped; updated by its Control once per frame on the game job.
class Timer : public Observable
{
public:
    /// Fatal when a looping timer's period is below 1.1920929e-7 (0 or negative): it would
    /// fire without end; fatal for any timer whose period is NaN or infinite.
    Timer(float period, bool loop);

    /// Runs from the accumulated time.
    void start() { stopped_ = false; }
    /// Holds, keeping the accumulated time.
    void pause() { stopped_ = true; }
    /// Holds and forgets the accumulated time.
    void stop()
    {
        accumulated_ = 0.0f;
        stopped_ = true;
    }
    /// Adds dt (milliseconds) while running and fires once per whole period accumulated: a
    /// looping timer catches up (at most 1000 expiries per update; more are dropped, with one
    /// warning per timer) and keeps the remainder, a one-shot timer fires once and stops.
    /// Observers hear update type 255 before each fire.
    void update(float dt);

    Event& get_elapsed() { return elapsed_; }
    /// Byte offset of the elapsed event in a Timer, for the script property.
    static int elapsedOffset();
    float getPeriod() const { return period_; }
    float getAccumulated() const { return accumulated_; }
    bool isLooping() const { return loop_; }
    bool isStopped() const { return stopped_; }

private:
    Event elapsed_;
    float period_ = 0.0f;
    float accumulated_ = 0.0f;
    bool loop_ = false;
    bool stopped_ = true;
    bool warnedDropped_ = false;
};

} // namespace qalder
