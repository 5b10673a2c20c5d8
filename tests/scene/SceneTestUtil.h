/*
 * Helpers shared by scene tests: MaskRecorder subscribes to an Observable for both updates and
 * destruction, appends each update type to masks and sets dead once the observable is destroyed,
 * while expectNear compares two Vector3 values within a tolerance.
 */
#pragma once

#include "core/Observable.h"
#include "math/Vector3.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <vector>

namespace qalder {

/// Records the update types an Observable sends, and whether it died.
class MaskRecorder : public qObserver
{
public:
    explicit MaskRecorder(Observable* watched) : watched_(watched)
    {
        watched_->addObserver(this, NT_BOTH, &MaskRecorder::updated, &MaskRecorder::destroyed);
    }
    ~MaskRecorder()
    {
        if (watched_)
            watched_->removeObserver(this, NT_BOTH);
    }

    std::vector<int> masks;
    bool dead = false;

private:
    void updated(const void* /*source*/, Observable::UpdateType type) { masks.push_back(type); }
    void destroyed(const void* /*source*/)
    {
        dead = true;
        // Forgetting the dead observable keeps the destructor from unsubscribing from it.
        watched_ = nullptr;
    }

    Observable* watched_;
};

inline void expectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-5f)
{
    test::expectVectorNear(got, want, tolerance);
}

} // namespace qalder
